#include "app/frmAddAnimalsDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "common/StringTable.h"
#include "common/UiServices.h"
#include "adis/modADIS.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

using modCommon::ResText;

namespace {

constexpr int MinGroup = 1;
constexpr int MaxGroup = 199;

// The outer height of the window exceeds its client area by this much in the dialog's design
// (4176 outer for the 3720 client area of mode 0); the mode heights are outer heights.
constexpr int NonClientHeight = 4176 - 3720;

struct ModeHeights {
    int frame;
    int dialog;  // outer height
};
constexpr ModeHeights Heights[] = {{3492, 4176}, {3012, 3696}, {2532, 3204}};

}  // namespace

std::array<std::pair<QCheckBox *, bool DeruDottings::*>, 6> frmAddAnimalsDlg::SwitchBoxes() const
{
    return {{{chkCows, &DeruDottings::AddCows},
             {chkHeifers, &DeruDottings::AddHeifers},
             {chkInseminatedHeifers, &DeruDottings::AddInseminatedHeifers},
             {chkPregnantHeifers, &DeruDottings::AddPregnantHeifers},
             {chkBulls, &DeruDottings::AddBulls},
             {chkSteers, &DeruDottings::AddSteers}}};
}

frmAddAnimalsDlg::frmAddAnimalsDlg(QWidget *parent) : ModalDialog(parent)
{
    setWindowTitle(ResText(TextId::AddAnimalsTitle));
    SetClientSizeTwips(6600, 3720);

    fraAddAnimals = new QGroupBox(this);
    fraAddAnimals->setObjectName(QStringLiteral("fraAddAnimals"));
    Place(fraAddAnimals, 120, 120, 4935, 3492);

    auto addLabel = [this](const char *name, int text, int left, int top, int width) {
        auto *label = new QLabel(ResText(text), fraAddAnimals);
        label->setObjectName(QString::fromLatin1(name));
        Place(label, left, top, width, 255);
        return label;
    };

    lblGroup = addLabel("lblGroup", TextId::Group, 3840, 240, 855);
    chkCows = AddCheckBox("chkCows", TextId::Cows, 240, 510, 1335);
    lblLactation1 = addLabel("lblLactation1", TextId::Lactation1, 1800, 525, 1815);
    cboCowsGroup1 = AddGroupList("cboCowsGroup1", 3840, 480);
    lblLactation2 = addLabel("lblLactation2", TextId::Lactation2AndLater, 1800, 885, 1815);
    cboCowsGroup2 = AddGroupList("cboCowsGroup2", 3840, 840);
    chkHeifers = AddCheckBox("chkHeifers", TextId::Heifers, 240, 1350, 1335);
    cboHeifersGroup1 = AddGroupList("cboHeifersGroup1", 3840, 1320);
    chkInseminatedHeifers = AddCheckBox("chkInseminatedHeifers", TextId::Inseminated, 1800, 1710, 1815);
    cboHeifersGroup2 = AddGroupList("cboHeifersGroup2", 3840, 1680);
    chkPregnantHeifers = AddCheckBox("chkPregnantHeifers", TextId::Pregnant, 1800, 2070, 1815);
    cboHeifersGroup3 = AddGroupList("cboHeifersGroup3", 3840, 2040);
    chkBulls = AddCheckBox("chkBulls", TextId::Bulls, 240, 2550, 1335);
    cboBullsGroup = AddGroupList("cboBullsGroup", 3840, 2520);
    chkSteers = AddCheckBox("chkSteers", TextId::Steers, 240, 3030, 1335);
    cboSteersGroup = AddGroupList("cboSteersGroup", 3840, 3000);
    CreateOkCancel(5280);

    groupLists_ = {cboCowsGroup1,    cboCowsGroup2, cboHeifersGroup1, cboHeifersGroup2,
                   cboHeifersGroup3, cboBullsGroup, cboSteersGroup};

    // Tab order from top to bottom.
    const QWidget *order[] = {chkCows,          cboCowsGroup1,
                              cboCowsGroup2,    chkHeifers,
                              cboHeifersGroup1, chkInseminatedHeifers,
                              cboHeifersGroup2, chkPregnantHeifers,
                              cboHeifersGroup3, chkBulls,
                              cboBullsGroup,    chkSteers,
                              cboSteersGroup,   cmdOk,
                              cmdCancel};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(const_cast<QWidget *>(order[i - 1]), const_cast<QWidget *>(order[i]));
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &frmAddAnimalsDlg::OnFocusChanged);

    // Every box starts unchecked and enabled; the rule runs when a box changes its value, so
    // loading applies it once for each switch that is on and not at all when every one is off.
    for (const auto &[box, setting] : SwitchBoxes())
        connect(box, &QCheckBox::toggled, this, &frmAddAnimalsDlg::EnableGroupControls);

    const DeruDottings &s = modCommon::LinkSettings;
    for (const auto &[box, setting] : SwitchBoxes())
        box->setChecked(s.*setting);
    for (size_t i = 0; i < groupLists_.size(); ++i) {
        groupLists_[i]->setEditText(QString::number(s.*kGroupSettings[i]));
        connect(groupLists_[i], &QComboBox::editTextChanged, this,
                [this, list = groupLists_[i]] { editedLists_.insert(list); });
    }
}

frmAddAnimalsDlg::~frmAddAnimalsDlg()
{
    // Controls losing the focus while they are destroyed must not reach a half-destroyed dialog.
    disconnect(qApp, nullptr, this, nullptr);
}

QCheckBox *frmAddAnimalsDlg::AddCheckBox(const char *name, int text, int left, int top, int width)
{
    auto *box = new QCheckBox(ResText(text), fraAddAnimals);
    box->setObjectName(QString::fromLatin1(name));
    Place(box, left, top, width, 255);
    return box;
}

QComboBox *frmAddAnimalsDlg::AddGroupList(const char *name, int left, int top)
{
    auto *list = new QComboBox(fraAddAnimals);
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(true);
    // Typed text is a value, never a new entry of the list.
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setCompleter(nullptr);
    for (int n = MinGroup; n <= MaxGroup; ++n)
        list->addItem(QString::number(n));
    Place(list, left, top, 855, 315);
    return list;
}

void frmAddAnimalsDlg::SetMode(int mode)
{
    if (mode < 0 || mode >= int(std::size(Heights)))
        return;
    chkBulls->setHidden(mode >= 2);
    cboBullsGroup->setHidden(mode >= 2);
    chkSteers->setHidden(mode >= 1);
    cboSteersGroup->setHidden(mode >= 1);
    Place(fraAddAnimals, 120, 120, 4935, Heights[mode].frame);
    SetClientSizeTwips(6600, Heights[mode].dialog - NonClientHeight);
}

void frmAddAnimalsDlg::EnableGroupControls()
{
    const bool heifers = chkHeifers->isChecked();
    chkInseminatedHeifers->setEnabled(heifers);
    chkPregnantHeifers->setEnabled(heifers);
    cboCowsGroup1->setEnabled(chkCows->isChecked());
    cboCowsGroup2->setEnabled(chkCows->isChecked());
    cboHeifersGroup1->setEnabled(heifers);
    cboHeifersGroup2->setEnabled(heifers && chkInseminatedHeifers->isChecked());
    cboHeifersGroup3->setEnabled(heifers && chkPregnantHeifers->isChecked());
    cboBullsGroup->setEnabled(chkBulls->isChecked());
    cboSteersGroup->setEnabled(chkSteers->isChecked());
}

std::optional<int32_t> frmAddAnimalsDlg::GroupNumber(const QString &text)
{
    const auto number = modADIS::NumericValue(text);
    if (!number)
        return std::nullopt;
    const double rounded = modADIS::RoundHalfEven(*number);
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX))
        return std::nullopt;
    return int32_t(rounded);
}

bool frmAddAnimalsDlg::ValidateGroupList(QComboBox *list)
{
    const auto number = GroupNumber(list->currentText());
    if (number && *number >= MinGroup && *number <= MaxGroup)
        return true;
    Ui().MessageBox(modUtils::FormatStr(ResText(TextId::ValueOutOfRange), {MinGroup, MaxGroup}), MsgButtons::OK,
                    MsgIcon::Information, ResText(TextId::Information));
    list->setFocus(Qt::OtherFocusReason);
    return false;
}

QComboBox *frmAddAnimalsDlg::FocusedGroupList() const
{
    QWidget *control = ControlOf(QApplication::focusWidget());
    for (QComboBox *list : groupLists_)
        if (control == list)
            return list;
    return nullptr;
}

QWidget *frmAddAnimalsDlg::ControlOf(QObject *object) const
{
    for (QObject *o = object; o; o = o->parent()) {
        if (o->parent() == fraAddAnimals || o->parent() == this)
            return o->isWidgetType() ? static_cast<QWidget *>(o) : nullptr;
    }
    return nullptr;
}

bool frmAddAnimalsDlg::ValidateFocusMove(QWidget *fromList, QWidget *target)
{
    QComboBox *list = nullptr;
    for (QComboBox *l : groupLists_)
        if (fromList == l)
            list = l;
    if (!list || !target || target == list || target == cmdCancel || validating_)
        return true;
    validating_ = true;
    const bool ok = ValidateGroupList(list);
    validating_ = false;
    return ok;
}

void frmAddAnimalsDlg::OnFocusChanged(QWidget *old, QWidget *now)
{
    // Tab, Backtab and clicks: the focus has already moved when this runs, so a refusing list
    // takes it back; the click that moved it is then dropped in eventFilter.
    QWidget *target = ControlOf(now);
    if (ValidateFocusMove(ControlOf(old), target))
        return;
    // The click (or wheel turn) that moved the focus is delivered right after this returns; a
    // move by the keyboard has none, so the mark goes once the current event is done.
    refusedClickTarget_ = target;
    QTimer::singleShot(0, this, [this] { refusedClickTarget_ = nullptr; });
}

bool frmAddAnimalsDlg::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Shortcut: {
        // An access key validates the focused list before its control takes the focus and acts.
        QWidget *target = ControlOf(watched);
        if (target && target->isEnabled() && (target->focusPolicy() & Qt::TabFocus)
            && !ValidateFocusMove(FocusedGroupList(), target))
            return true;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (refusedClickTarget_ && ControlOf(watched) == refusedClickTarget_)
            return true;
        break;
    default:
        break;
    }
    return ModalDialog::eventFilter(watched, event);
}

void frmAddAnimalsDlg::OnOk()
{
    // OK validates like leaving a list does, also when it is taken with the Enter key and the
    // focus never leaves the list: the focused list and every list edited since loading.
    QComboBox *focused = FocusedGroupList();
    for (QComboBox *list : groupLists_) {
        if ((list == focused || editedLists_.contains(list)) && !ValidateGroupList(list))
            return;
    }

    Tag = QStringLiteral("1");
    DeruDottings &s = modCommon::LinkSettings;
    for (const auto &[box, setting] : SwitchBoxes())
        s.*setting = box->isChecked();
    for (size_t i = 0; i < groupLists_.size(); ++i) {
        if (const auto number = GroupNumber(groupLists_[i]->currentText()))
            s.*kGroupSettings[i] = *number;
    }
    accept();
}
