/*
 * Builds and drives the main window. The menus and toolbar are made from the tables below with
 * empty captions, which SetCaptions later fills by the same names, and UpdateControls enables them
 * from the busy flag and the link log. Initialize must run after construction: it loads the
 * language, creates the shared dictionaries, restores the stored placement and starts a one-shot
 * timer that may open the settings. RunBusy and UsingWorkingFiles bracket the commands' work, and
 * boxes that only inform are held while working files are in use and shown afterwards.
 * MainWindowUiServices sends each message box to the screen, the held list or the headless
 * services.
 */
#include "app/frmMain.h"
#include "app/Twips.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include "herdlink/HerdDataDict.h"
#include "national/InteractiveFunctions.h"
#include "national/NationalDataDict.h"
#include "common/OrvexError.h"
#include "common/RegistryStore.h"
#include "common/SatelliteResources.h"
#include "app/QtTranslations.h"
#include "common/StringTable.h"
#include "herdlink/TarvoCom.h"
#include "common/TextFile.h"
#include "app/WindowDialogs.h"
#include "adis/clsAdisDataDict.h"
#include "adis/clsAdisDataFile.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

using modCommon::ResText;

namespace {

// Registry value under the program key that names the satellite file; the language dialog reads
// and writes the same value.
const QString kSatelliteValue = QStringLiteral("SatelliteDLL");
// The window's size without a stored placement, in twips.
constexpr int32_t kDefaultWidth = 10572;
constexpr int32_t kDefaultHeight = 7140;

// The menu items with the ids of their captions, in menu order; an empty name is a separator.
struct MenuEntry {
    const char *name;
    int textId;
};
// The names are the keys of menuItems_. CreateMenus registers them, and SetCaptions,
// UpdateControls, the handler table and kToolbar look them up, so each name used there must appear
// here. A textId of 0 makes a separator.
const MenuEntry kFileMenu[] = {
    {"mnuFilePrint", TextId::MenuPrint}, {"mnuFileSep3", 0}, {"mnuFileExit", TextId::MenuExit}};
const MenuEntry kFunctionMenu[] = {{"mnuFunctionInitialize", TextId::MenuInitialize},
                                   {"mnuFunctionCheck", TextId::MenuCheck},
                                   {"mnuFunctionSep1", 0},
                                   {"mnuFunctionSendAdisData", TextId::MenuSendAdisData},
                                   {"mnuFunctionAddAnimals", TextId::MenuAddAnimals}};
const MenuEntry kOptionsMenu[] = {{"mnuOptionsSettings", TextId::MenuSettings},
                                  {"mnuOptionsSelectLanguage", TextId::MenuSelectLanguage},
                                  {"mnuOptionsSep1", 0},
                                  {"mnuOptionsViewLog", TextId::MenuViewLog}};
const MenuEntry kHelpMenu[] = {{"mnuHelpAbout", TextId::MenuAbout}};

// The toolbar buttons in their order: key, picture of the image list, caption id, and the menu
// item whose enabling the button follows.
struct ToolbarEntry {
    const char *key;
    const char *picture;
    int textId;
    const char *menuItem;
};
// Each picture is loaded as the resource ":/toolbar/<picture>.svg". UpdateControls gives each
// button the enabled state of its menuItem, which must name an entry of the menu tables.
const ToolbarEntry kToolbar[] = {
    {"Exit", "Exit", TextId::Exit, "mnuFileExit"},
    {"Print", "Print", TextId::Print, "mnuFilePrint"},
    {"Initialize", "SendTarvo", TextId::Initialize, "mnuFunctionInitialize"},
    {"Check", "CheckTarvo", TextId::Check, "mnuFunctionCheck"},
    {"Settings", "Settings", TextId::Settings, "mnuOptionsSettings"},
    {"ViewLog", "DocSingle", TextId::ViewLog, "mnuOptionsViewLog"},
};

// An etched line: a shadow line with a highlight line one pixel below it.
QFrame *EtchedLine(QWidget *parent)
{
    // A sunken one-pixel line inside a frame fixed at two pixels high draws the shadow and
    // highlight pair.
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setLineWidth(1);
    line->setFixedHeight(2);
    return line;
}

}  // namespace

QFont frmMain::LogViewFont()
{
    // Lucida Console where it is installed, else the platform's fixed-pitch font, whose columns
    // line up whatever fonts the machine has; 9.75 points, normal weight.
    QFont font = QFontDatabase::families().contains(QStringLiteral("Lucida Console"))
                     ? QFont(QStringLiteral("Lucida Console"))
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(9.75);
    font.setWeight(QFont::Normal);
    return font;
}

// Captions stay empty and the timer idle until Initialize runs; the functions default to the
// national conversion's interactive routines.
frmMain::frmMain(QWidget *parent)
        : QMainWindow(parent),
          functions{modNational::CheckHerdAnimalIds, modNational::InitializeHerdLookups,
                    modNational::SendAdisFileToHerd, modNational::AddAnimalsFromNationalFile},
          dialogs_(std::make_shared<WindowDialogs>())
{
    Q_INIT_RESOURCE(toolbar);
    setWindowTitle(modUtils::AppTitle());
    CreateMenus();
    CreateClientArea();
    CreateStatusBar();
    // One millisecond, single-shot: it is started at the end of Initialize, so OnInitializeTimer
    // runs once the event loop takes over.
    tmrInitialize_.setInterval(1);
    tmrInitialize_.setSingleShot(true);
    connect(&tmrInitialize_, &QTimer::timeout, this, &frmMain::OnInitializeTimer);
}

frmMain::~frmMain() = default;

void frmMain::CreateMenus()
{
    // Each menu gets an empty title and empty items for SetCaptions to fill. Separators are
    // registered by name too, and the returned menu action is what carries the title.
    auto addMenu = [this](const char *name, auto &entries) {
        QMenu *menu = menuBar()->addMenu(QString());
        menu->setObjectName(QLatin1String(name));
        for (const MenuEntry &entry : entries) {
            QAction *action = entry.textId == 0 ? menu->addSeparator() : menu->addAction(QString());
            action->setObjectName(QLatin1String(entry.name));
            menuItems_[QLatin1String(entry.name)] = action;
        }
        return menu->menuAction();
    };
    mnuFile_ = addMenu("mnuFile", kFileMenu);
    mnuFunction_ = addMenu("mnuFunction", kFunctionMenu);
    mnuOptions_ = addMenu("mnuOptions", kOptionsMenu);
    mnuHelp_ = addMenu("mnuHelp", kHelpMenu);
    // Made checkable so that its check can mirror viewLogChecked_ in UpdateControls.
    MenuItem(QStringLiteral("mnuOptionsViewLog"))->setCheckable(true);

    // Only the named commands are connected; separators trigger nothing.
    const std::pair<const char *, void (frmMain::*)()> handlers[] = {
        {"mnuFilePrint", &frmMain::mnuFilePrint_Click},
        {"mnuFileExit", &frmMain::mnuFileExit_Click},
        {"mnuFunctionInitialize", &frmMain::mnuFunctionInitialize_Click},
        {"mnuFunctionCheck", &frmMain::mnuFunctionCheck_Click},
        {"mnuFunctionSendAdisData", &frmMain::mnuFunctionSendAdisData_Click},
        {"mnuFunctionAddAnimals", &frmMain::mnuFunctionAddAnimals_Click},
        {"mnuOptionsSettings", &frmMain::mnuOptionsSettings_Click},
        {"mnuOptionsSelectLanguage", &frmMain::mnuOptionsSelectLanguage_Click},
        {"mnuOptionsViewLog", &frmMain::mnuOptionsViewLog_Click},
        {"mnuHelpAbout", &frmMain::mnuHelpAbout_Click},
    };
    for (const auto &[name, handler] : handlers)
        connect(MenuItem(QLatin1String(name)), &QAction::triggered, this, handler);
}

void frmMain::CreateClientArea()
{
    auto *client = new QWidget(this);
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Lines 0 and 1 above the toolbar, lines 2 and 3 under it, then 30 twips of room.
    layout->addWidget(EtchedLine(client));
    tbrToolbar_ = new QToolBar(client);
    tbrToolbar_->setObjectName(QStringLiteral("tbrToolbar"));
    tbrToolbar_->setMovable(false);
    tbrToolbar_->setFloatable(false);
    tbrToolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbrToolbar_->setIconSize(QSize(24, 24));
    // Buttons get their captions in SetCaptions. Each registers under its key, which its click
    // lambda captures by value and passes to tbrToolbar_ButtonClick.
    for (const ToolbarEntry &entry : kToolbar) {
        const QString key = QLatin1String(entry.key);
        QAction *button = tbrToolbar_->addAction(
            QIcon(QStringLiteral(":/toolbar/") + QLatin1String(entry.picture) + QStringLiteral(".svg")), QString());
        button->setObjectName(key);
        button->setData(key);
        toolbarButtons_[key] = button;
        connect(button, &QAction::triggered, this, [this, key] { tbrToolbar_ButtonClick(key); });
    }
    ToolbarButton(QStringLiteral("ViewLog"))->setCheckable(true);
    layout->addWidget(tbrToolbar_);
    layout->addWidget(EtchedLine(client));
    layout->addSpacing(2);

    // Two pages share the client area: the empty filler shown by default, and the read-only,
    // unwrapped log view that ShowLogView switches to.
    clientStack_ = new QStackedWidget(client);
    picFiller_ = new QWidget(clientStack_);
    picFiller_->setObjectName(QStringLiteral("picFiller"));
    rtbLogfile_ = new QTextEdit(clientStack_);
    rtbLogfile_->setObjectName(QStringLiteral("rtbLogfile"));
    rtbLogfile_->setReadOnly(true);
    rtbLogfile_->setLineWrapMode(QTextEdit::NoWrap);
    rtbLogfile_->setAcceptRichText(false);
    rtbLogfile_->setFont(LogViewFont());
    clientStack_->addWidget(picFiller_);
    clientStack_->addWidget(rtbLogfile_);
    clientStack_->setCurrentWidget(picFiller_);
    layout->addWidget(clientStack_, 1);
    setCentralWidget(client);
}

void frmMain::CreateStatusBar()
{
    statusPanel_ = new QLabel(this);
    statusPanel_->setObjectName(QStringLiteral("Status"));
    herdNoPanel_ = new QLabel(this);
    herdNoPanel_->setObjectName(QStringLiteral("HerdNo"));
    // Wide enough for fourteen '0' digits in the window's font, whatever text the herd number has.
    herdNoPanel_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
    statusBar()->addWidget(statusPanel_, 1);
    statusBar()->addPermanentWidget(herdNoPanel_);
}

QAction *frmMain::MenuItem(const QString &name) const
{
    const auto it = menuItems_.find(name);
    // Returns null for a name not registered. The callers in this file use the result without a
    // check, so they only pass names from the tables.
    return it == menuItems_.end() ? nullptr : it->second;
}

QAction *frmMain::ToolbarButton(const QString &key) const
{
    const auto it = toolbarButtons_.find(key);
    return it == toolbarButtons_.end() ? nullptr : it->second;
}

void frmMain::SetDialogs(std::shared_ptr<WindowDialogs> dialogs) { dialogs_ = std::move(dialogs); }

void frmMain::SetStatusText(const QString &text) { statusPanel_->setText(text); }

QString frmMain::StatusText() const { return statusPanel_->text(); }

// A stored empty value becomes "Swedish.dll" and is written back. "English.dll" keeps the built-in
// texts, and any other name is loaded into modCommon::SatelliteResources. With no stored value,
// SatelliteResources is left as it was.
void frmMain::LoadLanguageSatellite()
{
    QString name;
    // No value: the built-in English texts.
    if (modUtils::RegReadString(name, RegRoot::CurrentUser, modCommon::ProgramRegistryKey, kSatelliteValue)) {
        if (name.isEmpty()) {
            name = QStringLiteral("Swedish.dll");
            modUtils::RegWriteString(name, RegRoot::CurrentUser, modCommon::ProgramRegistryKey, kSatelliteValue);
        }
        if (name != QLatin1String("English.dll"))
            modCommon::SatelliteResources = modUtils::LoadSatelliteDll(name, 2, true);
    }
    // Qt's own dialogs speak the satellite's language too, where the system has Qt's translations.
    const auto &satellite = modCommon::SatelliteResources;
    // Without a satellite, no locale is passed on.
    QtTranslations::Use(satellite ? QtTranslations::LocaleOfLanguage(satellite->GetLanguageName()) : std::nullopt);
}

// Each dictionary is replaced by a new object. With its rebuild flag it is built and saved;
// otherwise it is loaded from its file, and only a failed load builds it, without saving. The
// national one is built for edition index 0, and AddNationalNotSupportedItems runs in both cases.
// The answer and data files are fresh objects, and LogTexts starts empty.
void frmMain::CreateDictionaries(bool rebuildHerdDict, bool rebuildNationalDict)
{
    modCommon::HerdDataDict = std::make_shared<clsAdisDataDict>();
    if (rebuildHerdDict) {
        modTarvoCom::BuildHerdDataDict(modTarvoCom::kHerdEdition);
        modCommon::HerdDataDict->Save(modCommon::GetHerdDictFilePath());
    } else if (!modCommon::HerdDataDict->Load(modCommon::GetHerdDictFilePath())) {
        modTarvoCom::BuildHerdDataDict(modTarvoCom::kHerdEdition);
    }

    modCommon::HerdAnswerFile = std::make_shared<clsAdisDataFile>();
    // Index 0 the current national edition, index 1 the older one.
    modCommon::NationalDictVersions = QStringList{modNational::kNationalEdition, modNational::kOlderNationalEdition};

    modCommon::NationalDataDict = std::make_shared<clsAdisDataDict>();
    if (rebuildNationalDict) {
        modNational::BuildNationalDataDict(modCommon::NationalDictVersions.at(0));
        modCommon::NationalDataDict->Save(modTarvoCom::GetNationalDictFilePath());
    } else if (!modCommon::NationalDataDict->Load(modTarvoCom::GetNationalDictFilePath())) {
        modNational::BuildNationalDataDict(modCommon::NationalDictVersions.at(0));
    }
    modNational::AddNationalNotSupportedItems();

    modCommon::NationalDataFile = std::make_shared<clsAdisDataFile>();
    modCommon::LogTexts.clear();
}

// Captions come from the same tables that CreateMenus and CreateClientArea used, looked up by name
// and key; separators, with textId 0, are skipped.
void frmMain::SetCaptions()
{
    mnuFile_->setText(ResText(TextId::MenuFile));
    mnuFunction_->setText(ResText(TextId::MenuFunction));
    mnuOptions_->setText(ResText(TextId::MenuOptions));
    mnuHelp_->setText(ResText(TextId::MenuHelp));
    auto setMenuTexts = [this](const auto &entries) {
        for (const MenuEntry &entry : entries)
            if (entry.textId != 0)
                MenuItem(QLatin1String(entry.name))->setText(ResText(entry.textId));
    };
    setMenuTexts(kFileMenu);
    setMenuTexts(kFunctionMenu);
    setMenuTexts(kOptionsMenu);
    setMenuTexts(kHelpMenu);
    for (const ToolbarEntry &entry : kToolbar)
        ToolbarButton(QLatin1String(entry.key))->setText(ResText(entry.textId));
    herdNoPanel_->setToolTip(ResText(TextId::HerdNumberLabel));
}

// Placement is kept in twips and converted with the window's twips per pixel. Example at 15 twips
// per pixel on a 1920x1080 screen with nothing stored: left = (28800 - 10572) / 2 = 9114 and top =
// (16200 - 7140) / 2 = 4530. The window then moves to 608, 302, and its outer size becomes 705x476
// pixels.
void frmMain::RestorePlacement()
{
    const double tx = Twips::PerPixelX(this);
    const double ty = Twips::PerPixelY(this);
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    // When there is no screen at all, 1024x768 pixels is assumed for centring.
    const QSize screenSize = s ? s->geometry().size() : QSize(1024, 768);
    const QString &key = modCommon::ProgramRegistryKey;

    int32_t width = kDefaultWidth;
    int32_t height = kDefaultHeight;
    int32_t left = qRound((tx * screenSize.width() - width) / 2.0);
    int32_t top = qRound((ty * screenSize.height() - height) / 2.0);
    // The centred defaults are set before these reads, which supply the stored values.
    modUtils::RegReadDword(left, RegRoot::CurrentUser, key, QStringLiteral("Left"));
    modUtils::RegReadDword(top, RegRoot::CurrentUser, key, QStringLiteral("Top"));
    modUtils::RegReadDword(width, RegRoot::CurrentUser, key, QStringLiteral("Width"));
    modUtils::RegReadDword(height, RegRoot::CurrentUser, key, QStringLiteral("Height"));
    move(qRound(left / tx), qRound(top / ty));
    // The size is the window's outer one, frame included; the frame is known once the window is
    // shown (ApplyOuterSize), and until then the size is taken for the client area.
    outerSize_ = QSize(qMax(1, qRound(width / tx)), qMax(1, qRound(height / ty)));
    ApplyOuterSize();
    // The Normal fields start as the restored twips, so StorePlacement has them even if the window
    // never moves while in the normal state.
    NormalLeft = left;
    NormalTop = top;
    NormalWidth = width;
    NormalHeight = height;

    int32_t state = 0;
    // 1 minimizes and 2 maximizes; any other value, or none, keeps the normal state.
    // StorePlacement only ever writes 0 or 2.
    if (modUtils::RegReadDword(state, RegRoot::CurrentUser, key, QStringLiteral("WindowState"))) {
        if (state == 1)
            setWindowState(Qt::WindowMinimized);
        else if (state == 2)
            setWindowState(Qt::WindowMaximized);
    }
}

// Example: a frame geometry of 721x515 around a 705x476 window gives 16x39.
QSize frmMain::FrameExtra() const { return frameGeometry().size() - size(); }

void frmMain::ApplyOuterSize()
{
    // An invalid outerSize_ means no restored size is pending.
    if (!outerSize_.isValid())
        return;
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;  // applied when the window is back in the normal state
    const QSize extra = FrameExtra();
    // Example: a pending outer size of 705x476 with a frame adding 16x39 resizes to 689x437. The
    // minimum of one keeps the size valid when the frame is larger.
    resize(qMax(1, outerSize_.width() - extra.width()), qMax(1, outerSize_.height() - extra.height()));
    // Once the window is on screen its frame is known and the size final; before, it may still come.
    if (isVisible() && windowHandle() && windowHandle()->isExposed())
        outerSize_ = QSize();
}

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The window system reports the frame after the window is mapped.
    QTimer::singleShot(0, this, [this] { ApplyOuterSize(); });
}

// Example at 15 twips per pixel: a window at 608, 302 with an outer size of 705x476 stores 9120,
// 4530, 10575 and 7140 twips. Rounding to whole pixels is why 9114 restored becomes 9120 stored.
void frmMain::WindowPosChanging()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // Position and size of the whole window, frame included, as they are restored.
    const double tx = Twips::PerPixelX(this);
    const double ty = Twips::PerPixelY(this);
    const QSize outer = size() + FrameExtra();
    NormalLeft = qRound(pos().x() * tx);
    NormalTop = qRound(pos().y() * ty);
    NormalWidth = qRound(outer.width() * tx);
    NormalHeight = qRound(outer.height() * ty);
}

void frmMain::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // The pending size is applied before the placement is recorded, so the recorded size is the
    // adjusted one.
    ApplyOuterSize();
    WindowPosChanging();
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    WindowPosChanging();
}

void frmMain::StorePlacement()
{
    // A minimized window counts as normal (also one minimized from the maximized state) and keeps
    // its last normal placement.
    const int32_t state = !isMinimized() && isMaximized() ? 2 : 0;
    // The Normal fields are refreshed only in the normal state; otherwise the last ones recorded
    // by WindowPosChanging are written.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        WindowPosChanging();
    const QString &key = modCommon::ProgramRegistryKey;
    modUtils::RegWriteDword(state, RegRoot::CurrentUser, key, QStringLiteral("WindowState"));
    modUtils::RegWriteDword(NormalLeft, RegRoot::CurrentUser, key, QStringLiteral("Left"));
    modUtils::RegWriteDword(NormalTop, RegRoot::CurrentUser, key, QStringLiteral("Top"));
    modUtils::RegWriteDword(NormalWidth, RegRoot::CurrentUser, key, QStringLiteral("Width"));
    modUtils::RegWriteDword(NormalHeight, RegRoot::CurrentUser, key, QStringLiteral("Height"));
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // A running function (or conversion) would lose its window and its settings midway: the
    // close is refused until it has ended.
    if (busy_) {
        event->ignore();
        return;
    }
    // A hidden window, as in a headless run, stores neither placement nor settings.
    if (isVisible()) {
        StorePlacement();
        modCommon::SaveSettings();
    }
    event->accept();
}

// The satellite is loaded before SetCaptions fills the captions, and the dictionaries are created
// before any command can use them. busy_ is cleared before UpdateControls so that the commands
// start enabled. The session line is "New session " followed by 76 dashes.
void frmMain::Initialize(const StartOptions &start)
{
    LoadLanguageSatellite();
    CreateDictionaries(start.rebuildHerdDict, start.rebuildNationalDict);
    SetCaptions();
    RestorePlacement();

    modCommon::LoadSettings();
    // The status bar's herd number comes from the settings just loaded.
    modCommon::CurrentHerdNo = modCommon::LinkSettings.HerdNo;
    busy_ = false;
    LoadLinkLog();
    UpdateControls();

    modUtils::WriteProgramLog(QStringLiteral("New session ") + QString(76, QLatin1Char('-')));
    tmrInitialize_.start();
}

// A missing or unreadable log leaves the view's text as it was; otherwise the bytes are decoded as
// Windows-1252 and replace it.
bool frmMain::LoadLinkLog()
{
    QByteArray bytes;
    if (!modUtils::FileExists(modTarvoCom::GetLinkLogFilePath())
        || !TextFile::ReadBytes(modTarvoCom::GetLinkLogFilePath(), bytes))
        return false;
    rtbLogfile_->setPlainText(TextFile::DecodeWindows1252(bytes));
    return true;
}

bool frmMain::LogViewShown() const { return clientStack_->currentWidget() == rtbLogfile_; }

void frmMain::ShowLogView(bool show)
{
    clientStack_->setCurrentWidget(show ? static_cast<QWidget *>(rtbLogfile_) : picFiller_);
}

void frmMain::UpdateControls()
{
    // Without a link log the view is hidden and unchecked, so View log and Print both end up
    // disabled.
    const bool linkLogExists = modUtils::FileExists(modTarvoCom::GetLinkLogFilePath());
    if (!linkLogExists) {
        ShowLogView(false);
        viewLogChecked_ = false;
    }
    const bool idle = !busy_;
    // These commands follow the busy flag alone. View log also needs the link log, and Print needs
    // the view checked.
    for (const char *name : {"mnuFileExit", "mnuFunctionInitialize", "mnuFunctionCheck", "mnuFunctionSendAdisData",
                             "mnuFunctionAddAnimals", "mnuOptionsSettings", "mnuOptionsSelectLanguage"})
        MenuItem(QLatin1String(name))->setEnabled(idle);
    QAction *viewLog = MenuItem(QStringLiteral("mnuOptionsViewLog"));
    viewLog->setEnabled(idle && linkLogExists);
    viewLog->setChecked(viewLogChecked_);
    MenuItem(QStringLiteral("mnuFilePrint"))->setEnabled(idle && viewLogChecked_);
    // Toolbar buttons copy the enabled state of their menu items, so the menu items must be set
    // first.
    for (const ToolbarEntry &entry : kToolbar)
        ToolbarButton(QLatin1String(entry.key))->setEnabled(MenuItem(QLatin1String(entry.menuItem))->isEnabled());
    ToolbarButton(QStringLiteral("ViewLog"))->setChecked(viewLogChecked_);
    herdNoPanel_->setText(modCommon::CurrentHerdNo);
}

void frmMain::RunBusy(const std::function<void()> &work)
{
    // Put back as it was on every way out, the unexpected ones included: a conversion handed over
    // may run inside a box of a function, which is still busy when it has ended.
    struct BusyScope {
        frmMain &window;
        const bool was;
        explicit BusyScope(frmMain &w) : window(w), was(w.busy_)
        {
            window.busy_ = true;
            window.UpdateControls();
        }
        ~BusyScope()
        {
            window.busy_ = was;
            window.UpdateControls();
            if (window.OnIdle)
                window.OnIdle();
        }
    };
    BusyScope scope(*this);
    // Anything work throws is reported here and goes no further: a std::exception gives its own
    // report, and anything else an Unexpected error.
    try {
        work();
    } catch (const std::exception &e) {
        modUtils::ReportFailure(ErrorReport(e));
    } catch (...) {
        modUtils::ReportFailure(OrvexError(ErrorNumber::Unexpected, QStringLiteral("Unexpected failure")).report());
    }
    // Held boxes show while the flag is still set. The scope ends only after this call, then
    // restores the flag, updates the controls and calls OnIdle.
    ShowHeldBoxes();
}

// A counter rather than a flag, so nested calls work, and OnIdle runs only when the outermost one
// ends. The inner block lowers the count before ShowHeldBoxes, which shows nothing while the count
// is above zero. An exception from function still lowers the count through the destructor, then
// passes to the caller without the held boxes being shown.
void frmMain::UsingWorkingFiles(const std::function<void()> &function)
{
    struct InUse {
        frmMain &window;
        explicit InUse(frmMain &w) : window(w) { ++window.workingFilesInUse_; }
        ~InUse()
        {
            if (--window.workingFilesInUse_ == 0 && window.OnIdle)
                window.OnIdle();
        }
    };
    {
        InUse inUse(*this);
        function();
    }
    ShowHeldBoxes();
}

// Only OK-only boxes are held, only while working files are in use, and never in command-line
// mode; for any other box the caller shows it at once.
bool frmMain::HoldBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    // A box of a conversion handed over is never held: it closes itself.
    if (workingFilesInUse_ == 0 || buttons != MsgButtons::OK || modCommon::CommandLineMode)
        return false;
    heldBoxes_.push_back({text, icon, title});
    return true;
}

// Boxes are shown first in, first out. A nested call that ends while an outer one still uses the
// working files shows nothing, so the outermost end shows them all.
void frmMain::ShowHeldBoxes()
{
    if (workingFilesInUse_ > 0)
        return;
    while (!heldBoxes_.empty()) {
        // Each box is copied before the erase, which would invalidate a reference, and is taken
        // from the front as it is shown.
        const HeldBox box = heldBoxes_.front();
        heldBoxes_.erase(heldBoxes_.begin());
        Ui().MessageBox(box.text, MsgButtons::OK, box.icon, box.title);
    }
}

void frmMain::OnInitializeTimer()
{
    tmrInitialize_.stop();
    // Failures here are ignored; without a display the settings dialog counts as cancelled. A
    // command-line run never waits on it: it converts with the settings it has.
    if (modCommon::CommandLineMode)
        return;
    try {
        // An empty herd number means there are no settings yet, so the settings dialog opens once
        // at start.
        if (modCommon::LinkSettings.HerdNo.isEmpty())
            mnuOptionsSettings_Click();
    } catch (...) {
    }
}

// Both ids go through ResText. The box has only OK, so it may be held.
void frmMain::Box(int textId, MsgIcon icon, int titleId)
{
    Ui().MessageBox(ResText(textId), MsgButtons::OK, icon, ResText(titleId));
}

// Without a display the headless services answer. An OK-only box may be held, and then OK is
// returned at once without the box being shown.
MsgResult MainWindowUiServices::MessageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    if (noDisplay_)
        return headless_.MessageBox(text, buttons, icon, title);
    if (window_.HoldBox(text, buttons, icon, title))
        return MsgResult::OK;

    // The box is parented to the window only while the window is visible, so a hidden window does
    // not own it.
    QMessageBox box(window_.isVisible() ? &window_ : nullptr);
    box.setText(text);
    box.setWindowTitle(title);
    switch (icon) {
    case MsgIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Exclamation:
        // Exclamation maps to Qt's Warning icon; None leaves the box without an icon.
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::None:
        break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        MsgResult result;
    };
    // Each choice pairs a Qt button with the answer it returns; the same list builds the buttons
    // and decodes the result.
    std::vector<Choice> choices;
    switch (buttons) {
    case MsgButtons::OK:
        choices = {{QMessageBox::Ok, MsgResult::OK}};
        break;
    case MsgButtons::OKCancel:
        choices = {{QMessageBox::Ok, MsgResult::OK}, {QMessageBox::Cancel, MsgResult::Cancel}};
        break;
    case MsgButtons::AbortRetryIgnore:
        choices = {{QMessageBox::Abort, MsgResult::Abort},
                   {QMessageBox::Retry, MsgResult::Retry},
                   {QMessageBox::Ignore, MsgResult::Ignore}};
        break;
    case MsgButtons::YesNoCancel:
        choices = {{QMessageBox::Yes, MsgResult::Yes},
                   {QMessageBox::No, MsgResult::No},
                   {QMessageBox::Cancel, MsgResult::Cancel}};
        break;
    case MsgButtons::YesNo:
        choices = {{QMessageBox::Yes, MsgResult::Yes}, {QMessageBox::No, MsgResult::No}};
        break;
    case MsgButtons::RetryCancel:
        choices = {{QMessageBox::Retry, MsgResult::Retry}, {QMessageBox::Cancel, MsgResult::Cancel}};
        break;
    }
    QMessageBox::StandardButtons standard;
    for (const Choice &c : choices)
        standard |= c.button;
    box.setStandardButtons(standard);
    // A command-line run may have nobody at the screen: its box shows, for a person at the PC, but
    // closes itself with the answer that ends the wait (the conversion's log file keeps its text).
    if (modCommon::CommandLineMode)
        QTimer::singleShot(commandLineBoxTimeout_, &box, [&box] { box.done(QMessageBox::NoButton); });
    // Closing with NoButton matches no choice, so the answer falls to DefaultAnswer, as does any
    // other unmatched return. Example: a YesNo box left alone until the timeout returns
    // DefaultAnswer(MsgButtons::YesNo).
    const int pressed = box.exec();
    for (const Choice &c : choices)
        if (pressed == c.button)
            return c.result;
    return DefaultAnswer(buttons);
}

// Without a display the cursor is left alone. Qt keeps override cursors as a stack, so each call
// with on must be matched by one with off.
void MainWindowUiServices::SetWaitCursor(bool on)
{
    if (noDisplay_)
        return;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
