#pragma once
// The add-animals dialog: which kinds of animals a national file adds and the herd group of each
// kind. Loading reads the thirteen add-animals settings; OK writes them back in memory only (the
// caller saves them). Mode chooses which of the two lowest rows (bulls, steers) are shown.
#include <QSet>
#include <array>
#include <utility>

#include "app/ModalDialog.h"
#include "common/modCommon.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

class frmAddAnimalsDlg : public ModalDialog {
    Q_OBJECT
public:
    explicit frmAddAnimalsDlg(QWidget *parent = nullptr);
    ~frmAddAnimalsDlg() override;

    // 0: bulls and steers shown; 1: steers hidden; 2: both hidden. Any other value changes nothing.
    void SetMode(int mode);

    // The enabled rule: each group list, and the inseminated and pregnant boxes, are enabled
    // exactly when the boxes they depend on are checked. Never changes a check mark.
    void EnableGroupControls();

    // A group list's text read as a number and taken to the nearest whole number (half to even);
    // nothing when the text is not a number.
    static std::optional<int32_t> GroupNumber(const QString &text);

protected:
    void OnOk() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QComboBox *AddGroupList(const char *name, int left, int top);
    QCheckBox *AddCheckBox(const char *name, int text, int left, int top, int width);
    // The group list that holds the focus, if any.
    QComboBox *FocusedGroupList() const;
    // The dialog's control (direct child of the frame or of the dialog) that holds the widget.
    QWidget *ControlOf(QObject *object) const;
    // The validation of a list when the focus leaves it: true when it holds 1 to 199; otherwise
    // the range box, the focus back in the list, and false.
    bool ValidateGroupList(QComboBox *list);
    // Validates the list the focus leaves when it goes to another control that validates (every
    // control but cmdCancel). False when the move must not happen.
    bool ValidateFocusMove(QWidget *fromList, QWidget *target);
    void OnFocusChanged(QWidget *old, QWidget *now);

    QGroupBox *fraAddAnimals = nullptr;
    QLabel *lblGroup = nullptr;
    QCheckBox *chkCows = nullptr;
    QLabel *lblLactation1 = nullptr;
    QComboBox *cboCowsGroup1 = nullptr;
    QLabel *lblLactation2 = nullptr;
    QComboBox *cboCowsGroup2 = nullptr;
    QCheckBox *chkHeifers = nullptr;
    QComboBox *cboHeifersGroup1 = nullptr;
    QCheckBox *chkInseminatedHeifers = nullptr;
    QComboBox *cboHeifersGroup2 = nullptr;
    QCheckBox *chkPregnantHeifers = nullptr;
    QComboBox *cboHeifersGroup3 = nullptr;
    QCheckBox *chkBulls = nullptr;
    QComboBox *cboBullsGroup = nullptr;
    QCheckBox *chkSteers = nullptr;
    QComboBox *cboSteersGroup = nullptr;

    // The switches and the group lists with the setting each shows, in one order for loading and
    // for OK.
    std::array<std::pair<QCheckBox *, bool DeruDottings::*>, 6> SwitchBoxes() const;
    static constexpr std::array<int32_t DeruDottings::*, 7> kGroupSettings{
        &DeruDottings::AddCowsGroup1,    &DeruDottings::AddCowsGroup2,    &DeruDottings::AddHeifersGroup1,
        &DeruDottings::AddHeifersGroup2, &DeruDottings::AddHeifersGroup3, &DeruDottings::AddBullsGroup,
        &DeruDottings::AddSteersGroup};
    std::array<QComboBox *, 7> groupLists_{};
    // Lists whose text the user changed since loading. OK validates these and the focused one;
    // a list left as loaded keeps its value, also one outside 1 to 199.
    QSet<QComboBox *> editedLists_;
    // While a list is validated, the focus moves it causes are not validated again.
    bool validating_ = false;
    // The control whose click moved the focus out of a list that refused; its press is dropped.
    QWidget *refusedClickTarget_ = nullptr;
};
