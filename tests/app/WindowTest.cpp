// The main window on the offscreen platform: the enabling of the commands while idle and busy, the
// boxes of each command (answered by the recording UI services), the dialogs the commands open,
// printing to a PDF file, the placement stored and restored, and the start-up timer.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <optional>

#include "tests/common/CommonFixture.h"
#include "common/StringTable.h"
#include "herdlink/TarvoCom.h"
#include "app/WindowDialogs.h"
#include "adis/clsAdisDataDict.h"
#include "app/frmMain.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

namespace {

// Answers the window's dialogs: a chosen file or a cancel, the printer set to a PDF file, and the
// program's dialogs shown as a user would answer them (the real dialog, its buttons pressed).
class ScriptedDialogs : public WindowDialogs {
public:
    // Counts every call and keeps the filters and the preselected index of the last call. With no
    // file set it answers as a cancelled choice and leaves path untouched; otherwise it hands back
    // the set file.
    bool GetOpenFileName(QWidget *, const QStringList &filters, int selectedFilter, QString &path) override
    {
        ++openFileCalls;
        seenFilters = filters;
        seenSelected = selectedFilter;
        if (!file)
            return false;
        path = *file;
        return true;
    }
    // An empty pdfPath answers as a cancelled printer dialog. Otherwise the printer writes a PDF
    // to that path, which the print test reads back with pdftotext.
    bool SetUpPrinter(QWidget *, QPrinter &printer) override
    {
        if (pdfPath.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        return true;
    }
    // Records the dialog's class name and returns without running an event loop. If press names a
    // button, that child QPushButton is clicked, which answers the dialog. If the button is
    // absent, the ASSERT fails the test and ends only this method.
    void ShowModal(QDialog &dialog) override
    {
        shown.append(QString::fromLatin1(dialog.metaObject()->className()));
        if (const char *button = press) {
            auto *b = dialog.findChild<QPushButton *>(QLatin1String(button));
            ASSERT_NE(b, nullptr) << button;
            b->click();
        }
    }

    // Left unset, every open-file request is cancelled.
    std::optional<QString> file;
    QStringList seenFilters;
    // Stays -1 until GetOpenFileName is called.
    int seenSelected = -1;
    int openFileCalls = 0;
    QString pdfPath;
    QStringList shown;
    // Cancel is pressed unless a test names another button, or nullptr to press none.
    const char *press = "cmdCancel";
};

// These are the seven menu items that are enabled while idle and disabled while a function runs.
constexpr int kFunctionItems = 7;
const char *const kIdleItems[kFunctionItems] = {
    "mnuFileExit",           "mnuFunctionInitialize", "mnuFunctionCheck",        "mnuFunctionSendAdisData",
    "mnuFunctionAddAnimals", "mnuOptionsSettings",    "mnuOptionsSelectLanguage"};

class WindowTest : public CommonFixture {
protected:
    // Every test starts with herd number 5-1234 stored under LocalMachine;
    // CaptionsToolbarAndStatusPanels expects to see it in the HerdNo label.
    void SetUp() override
    {
        CommonFixture::SetUp();
        ResetWindowState();
        SetHerdNo(QStringLiteral("5-1234"));
    }

    void TearDown() override
    {
        // Destroys the window before the base fixture's TearDown runs.
        window.reset();
        CommonFixture::TearDown();
    }

    void SetHerdNo(const QString &herdNo)
    {
        // A failing ASSERT here ends only this helper; the calling test goes on.
        ASSERT_TRUE(store->SetValue(RegRoot::LocalMachine, modCommon::ProgramRegistryKey, QStringLiteral("HerdNo"),
                                    RegStringValue(herdNo)));
    }

    frmMain &Open()
    {
        // Assigning a new window destroys any earlier one. Each Open also creates a fresh
        // ScriptedDialogs, so a test must set file, press or pdfPath after calling Open.
        window = std::make_unique<frmMain>();
        dialogs = std::make_shared<ScriptedDialogs>();
        // The scripted dialogs are handed over before Initialize runs.
        window->SetDialogs(dialogs);
        window->Initialize();
        return *window;
    }

    void WriteLinkLog(const QByteArray &text) { Write(modTarvoCom::GetLinkLogFilePath(), text); }

    // Both helpers look the item up by object name; a name the window does not have would
    // dereference a null pointer.
    bool Enabled(const char *item) const { return window->MenuItem(QLatin1String(item))->isEnabled(); }
    bool ButtonEnabled(const char *key) const { return window->ToolbarButton(QLatin1String(key))->isEnabled(); }

    // Text and title are TextId numbers, resolved through GetResString when the boxes are
    // compared.
    struct BoxSeen {
        int text;
        MsgIcon icon;
        int title;
    };
    void ExpectBoxes(const std::vector<BoxSeen> &expected, const std::string &where) const
    {
        // The count is asserted first, so the loop never indexes past the recorded boxes. Every
        // expected box must also have the OK button alone.
        ASSERT_EQ(ui->boxes.size(), expected.size()) << where;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(ui->boxes[i].text, modUtils::GetResString(expected[i].text, nullptr)) << where;
            EXPECT_EQ(ui->boxes[i].icon, expected[i].icon) << where;
            EXPECT_EQ(ui->boxes[i].title, modUtils::GetResString(expected[i].title, nullptr)) << where;
            EXPECT_EQ(ui->boxes[i].buttons, MsgButtons::OK) << where;
        }
    }

    std::unique_ptr<frmMain> window;
    std::shared_ptr<ScriptedDialogs> dialogs;
};

// Only the error log has an "Error in line" entry; tests look for its "Invalid identity" to tell
// which log the view shows. The clean log holds a warning alone.
const QByteArray kErrorLog = "Check\r\n  Error in line:    14 Invalid identity\r\nWarning in line:    31 x\r\n";
const QByteArray kCleanLog = "Check\r\nWarning in line:    31 Animal without birth date\r\n";

TEST_F(WindowTest, CommandsAreEnabledWhenIdleAndDisabledWhileBusyAboutExcepted)
{
    // A link log exists from the start, so View log is enabled while Print stays off.
    WriteLinkLog(kCleanLog);
    frmMain &w = Open();
    for (const char *item : kIdleItems)
        EXPECT_TRUE(Enabled(item)) << item;
    EXPECT_TRUE(Enabled("mnuOptionsViewLog"));
    EXPECT_FALSE(Enabled("mnuFilePrint")) << "Print only while the log view is shown";
    EXPECT_FALSE(w.LogViewShown());

    // The toolbar key shows the log view and checks both the menu item and the toolbar button.
    w.tbrToolbar_ButtonClick(QStringLiteral("ViewLog"));
    EXPECT_TRUE(w.LogViewShown());
    EXPECT_TRUE(w.MenuItem(QStringLiteral("mnuOptionsViewLog"))->isChecked());
    EXPECT_TRUE(w.ToolbarButton(QStringLiteral("ViewLog"))->isChecked());
    EXPECT_TRUE(Enabled("mnuFilePrint"));
    EXPECT_TRUE(ButtonEnabled("Print"));
    // Carriage returns are removed from the expected text because the view's plain text has none.
    EXPECT_EQ(w.LogView()->toPlainText().trimmed(), QString::fromLatin1(kCleanLog).remove(QLatin1Char('\r')).trimmed());

    bool ran = false;
    // RunBusy calls the lambda before it returns, so ran is set. Inside it, Busy() is true and all
    // commands are off. About and the four top-level menus stay enabled.
    w.RunBusy([&] {
        ran = true;
        EXPECT_TRUE(w.Busy());
        for (const char *item : kIdleItems)
            EXPECT_FALSE(Enabled(item)) << item;
        EXPECT_FALSE(Enabled("mnuOptionsViewLog"));
        EXPECT_FALSE(Enabled("mnuFilePrint"));
        for (const char *key : {"Exit", "Print", "Initialize", "Check", "Settings", "ViewLog"})
            EXPECT_FALSE(ButtonEnabled(key)) << key;
        EXPECT_TRUE(Enabled("mnuHelpAbout"));
        for (const char *menu : {"mnuFile", "mnuFunction", "mnuOptions", "mnuHelp"})
            EXPECT_TRUE(w.findChild<QMenu *>(QLatin1String(menu))->menuAction()->isEnabled()) << menu;
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(w.Busy());
    for (const char *item : kIdleItems)
        EXPECT_TRUE(Enabled(item)) << item;
    // Print is back on after the busy run because the link log is still there.
    EXPECT_TRUE(Enabled("mnuFilePrint"));

    // Without the link log the view hides, View log and Print turn off.
    QFile::remove(modTarvoCom::GetLinkLogFilePath());
    // Even an empty busy run rechecks the link log when it ends.
    w.RunBusy([] {});
    EXPECT_FALSE(w.LogViewShown());
    EXPECT_FALSE(Enabled("mnuOptionsViewLog"));
    EXPECT_FALSE(Enabled("mnuFilePrint"));
    EXPECT_FALSE(ButtonEnabled("ViewLog"));
}

TEST_F(WindowTest, CaptionsToolbarAndStatusPanels)
{
    frmMain &w = Open();
    // The caption and the menu texts come from the English string table.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Orvex Deru DO"));
    EXPECT_EQ(w.MenuItem(QStringLiteral("mnuFunctionSendAdisData"))->text(), QStringLiteral("&Send ADIS Data..."));
    EXPECT_EQ(w.findChild<QMenu *>(QStringLiteral("mnuFunction"))->title(), QStringLiteral("F&unction"));
    QStringList keys, captions;
    // The toolbar actions must come in this order, and each must carry an icon.
    for (QAction *a : w.findChild<QToolBar *>(QStringLiteral("tbrToolbar"))->actions()) {
        keys << a->objectName();
        captions << a->text();
        EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
    }
    EXPECT_EQ(keys, (QStringList{"Exit", "Print", "Initialize", "Check", "Settings", "ViewLog"}));
    EXPECT_EQ(captions, (QStringList{"Exit", "Print", "Initialize", "Check", "Settings", "View Log"}));
    EXPECT_EQ(w.findChild<QLabel *>(QStringLiteral("HerdNo"))->text(), QStringLiteral("5-1234"));
    EXPECT_EQ(w.findChild<QLabel *>(QStringLiteral("HerdNo"))->toolTip(), QStringLiteral("Herd number:"));
    // A fixed-pitch font, whatever fonts the machine has: the log's columns line up. Qt's own
    // fixed-pitch flag is not asked, since it is false for some monospace fonts (Noto Mono).
    const QFont font = w.LogView()->font();
    // The log view's font is 9.75 points.
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.75);
    const QFontMetricsF metrics(font);
    // Ten wide, narrow, digit and blank-led characters each take the same advance as ten 'i's;
    // that holds only when every glyph has one width.
    for (const char *text : {"WWWWWWWWWW", "..........", "0123456789", "  Error in"})
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1String(text)),
                         metrics.horizontalAdvance(QStringLiteral("iiiiiiiiii")))
            << text << " in " << QFontInfo(font).family().toStdString();

    // A button key that is no command does nothing; compared exactly.
    w.tbrToolbar_ButtonClick(QStringLiteral("viewlog"));
    // SendAdisData is a menu command but not a toolbar key, so it opens no dialog.
    w.tbrToolbar_ButtonClick(QStringLiteral("SendAdisData"));
    EXPECT_FALSE(w.LogViewShown());
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

// Every box of the commands, with the outcome of the function and the link log it leaves.
TEST_F(WindowTest, BoxesOfTheCommands)
{
    enum class Log { None, Clean, Errors };
    struct Case {
        const char *name;
        void (frmMain::*command)();
        std::vector<bool> lookups;  // results of the lookup initialisations, in call order
        bool function;              // result of Check, Send ADIS data or Add animals
        Log log;                    // the link log the function leaves
        std::vector<BoxSeen> boxes;
        bool viewShown;
    };
    const MsgIcon excl = MsgIcon::Exclamation;
    const MsgIcon info = MsgIcon::Information;
    // Initialize runs two lookup rounds, and only the last round's result counts: {true, false}
    // fails while {false, true} succeeds. Add animals runs one round, and a failure stops it
    // before its function. A success that leaves an error log shows two boxes, Transferred and
    // then Errors found. A failed send with a clean log, or a failed check with no log, shows no
    // box at all.
    const std::vector<Case> cases = {
        {"initialize fails",
         &frmMain::mnuFunctionInitialize_Click,
         {false, false},
         true,
         Log::None,
         {{TextId::InitializationFailed, excl, TextId::Error}},
         false},
        {"initialize second round fails",
         &frmMain::mnuFunctionInitialize_Click,
         {true, false},
         true,
         Log::None,
         {{TextId::InitializationFailed, excl, TextId::Error}},
         false},
        {"initialize succeeds", &frmMain::mnuFunctionInitialize_Click, {false, true}, true, Log::None, {}, false},
        {"check passes",
         &frmMain::mnuFunctionCheck_Click,
         {},
         true,
         Log::None,
         {{TextId::AllIdsCorrect, info, TextId::Information}},
         false},
        {"check fails with a link log",
         &frmMain::mnuFunctionCheck_Click,
         {},
         false,
         Log::Errors,
         {{TextId::ErrorsFound, excl, TextId::Error}},
         true},
        {"check fails without a link log", &frmMain::mnuFunctionCheck_Click, {}, false, Log::None, {}, false},
        {"send succeeds",
         &frmMain::mnuFunctionSendAdisData_Click,
         {},
         true,
         Log::Clean,
         {{TextId::DataTransferred, info, TextId::Information}},
         false},
        {"send succeeds, log with errors",
         &frmMain::mnuFunctionSendAdisData_Click,
         {},
         true,
         Log::Errors,
         {{TextId::DataTransferred, info, TextId::Information}, {TextId::ErrorsFound, excl, TextId::Error}},
         true},
        {"send fails, log with errors",
         &frmMain::mnuFunctionSendAdisData_Click,
         {},
         false,
         Log::Errors,
         {{TextId::ErrorsFound, excl, TextId::Error}},
         true},
        {"send fails, clean log", &frmMain::mnuFunctionSendAdisData_Click, {}, false, Log::Clean, {}, false},
        {"add: initialisation fails",
         &frmMain::mnuFunctionAddAnimals_Click,
         {false},
         true,
         Log::None,
         {{TextId::InitializationFailed, excl, TextId::Error}},
         false},
        {"add succeeds",
         &frmMain::mnuFunctionAddAnimals_Click,
         {true},
         true,
         Log::Clean,
         {{TextId::DataTransferred, info, TextId::Information}},
         false},
        {"add succeeds, log with errors",
         &frmMain::mnuFunctionAddAnimals_Click,
         {true},
         true,
         Log::Errors,
         {{TextId::DataTransferred, info, TextId::Information}, {TextId::ErrorsFound, excl, TextId::Error}},
         true},
        {"add fails, log with errors",
         &frmMain::mnuFunctionAddAnimals_Click,
         {true},
         false,
         Log::Errors,
         {{TextId::ErrorsFound, excl, TextId::Error}},
         true},
    };
    for (const Case &c : cases) {
        // Each case starts with no link log, no recorded boxes and a new window.
        QFile::remove(modTarvoCom::GetLinkLogFilePath());
        ui->boxes.clear();
        frmMain &w = Open();
        // Set after Open, which replaces the dialogs. Pressing cmdOk lets the add-animals dialog
        // go on to the function.
        dialogs->file = Path("national.dat");
        dialogs->press = "cmdOk";
        std::vector<bool> lookups = c.lookups;
        bool busyInside = false;
        QString pathSeen;
        // Notes whether the window is busy when the function runs, leaves the log the case names,
        // and returns the case's result.
        auto leaveLog = [&] {
            busyInside = w.Busy();
            if (c.log != Log::None)
                WriteLinkLog(c.log == Log::Errors ? kErrorLog : kCleanLog);
            return c.function;
        };
        // Answers the lookup results in call order. Once the list is used up it answers false. The
        // check below then fails if a round did not run, and a round too many would return false.
        w.functions.initializeHerdLookups = [&] {
            busyInside = w.Busy();
            const bool result = !lookups.empty() && lookups.front();
            if (!lookups.empty())
                lookups.erase(lookups.begin());
            return result;
        };
        w.functions.checkHerdAnimalIds = [&](QObject *) { return leaveLog(); };
        w.functions.sendAdisFileToHerd = [&](const QString &path) {
            pathSeen = path;
            return leaveLog();
        };
        w.functions.addAnimalsFromNationalFile = [&](const QString &path) {
            pathSeen = path;
            return leaveLog();
        };
        // A known status text lets the test see whether the command cleared it.
        w.SetStatusText(QStringLiteral("Sending data ..."));

        (w.*c.command)();
        ExpectBoxes(c.boxes, c.name);
        EXPECT_TRUE(busyInside) << c.name;
        EXPECT_FALSE(w.Busy()) << c.name;
        EXPECT_TRUE(lookups.empty()) << c.name << ": every lookup initialisation ran";
        EXPECT_EQ(w.LogViewShown(), c.viewShown) << c.name;
        EXPECT_EQ(w.MenuItem(QStringLiteral("mnuOptionsViewLog"))->isChecked(), c.viewShown) << c.name;
        // Send always receives the chosen file. Add animals receives it only when its lookup round
        // succeeded.
        if (c.command == &frmMain::mnuFunctionSendAdisData_Click
            || (c.command == &frmMain::mnuFunctionAddAnimals_Click && c.lookups.front())) {
            EXPECT_EQ(pathSeen, Path("national.dat")) << c.name;
        }
        // The status text is cleared after a success of Send ADIS data or Add animals, before
        // Send ADIS data's link log, and before Check's "Errors found!".
        const bool send = c.command == &frmMain::mnuFunctionSendAdisData_Click;
        const bool add = c.command == &frmMain::mnuFunctionAddAnimals_Click;
        const bool check = c.command == &frmMain::mnuFunctionCheck_Click;
        // Worked cases: "send fails, clean log" is send with log Clean, so the text is cleared.
        // "check passes" has a true function, so "Sending data ..." stays. "add: initialisation
        // fails" has lookups.front() false, so the text also stays.
        const bool cleared = (send && (c.function || c.log != Log::None)) || (add && c.lookups.front() && c.function)
                             || (check && !c.function && c.log != Log::None);
        EXPECT_EQ(w.StatusText(), cleared ? QString() : QStringLiteral("Sending data ...")) << c.name;
        // An error log must reach the view whether or not the view is shown.
        if (c.log == Log::Errors) {
            EXPECT_TRUE(w.LogView()->toPlainText().contains(QStringLiteral("Invalid identity"))) << c.name;
        }
    }
}

// A function shows only a link log that it wrote in this run. A log left from before (an earlier
// function's errors) that the function could neither delete nor write again is never shown as its
// outcome; Check and Add animals, which write one, say that it could not be written. Send ADIS
// data writes none: an earlier log is no concern of its own.
TEST_F(WindowTest, FunctionsShowOnlyALinkLogTheyWrote)
{
    // The message carries the link log's path with native separators.
    const QString unwritten = QStringLiteral("The link log could not be written: ")
                              + QDir::toNativeSeparators(modTarvoCom::GetLinkLogFilePath());
    const QString errorsFound = QStringLiteral("Errors found!");
    const QString transferred = QStringLiteral("Data successfully transfered!");
    struct Case {
        const char *name;
        void (frmMain::*command)();
        bool function;  // the function's result
        bool writes;    // the function writes the link log anew (with kErrorLog)
        QStringList boxes;
        bool viewShown;
    };
    // In "check leaves" and "add fails, leaves", Errors found and the unwritten message share one
    // box, separated by a blank line. "add succeeds, leaves" gives two boxes, Transferred and then
    // the unwritten message. In every row the view shows only the log the function itself wrote.
    const Case cases[] = {
        {"check writes", &frmMain::mnuFunctionCheck_Click, false, true, {errorsFound}, true},
        {"check leaves", &frmMain::mnuFunctionCheck_Click, false, false, {errorsFound + "\r\n\r\n" + unwritten}, false},
        {"send succeeds", &frmMain::mnuFunctionSendAdisData_Click, true, false, {transferred}, false},
        {"send fails", &frmMain::mnuFunctionSendAdisData_Click, false, false, {}, false},
        {"add writes", &frmMain::mnuFunctionAddAnimals_Click, false, true, {errorsFound}, true},
        {"add succeeds, leaves", &frmMain::mnuFunctionAddAnimals_Click, true, false, {transferred, unwritten}, false},
        {"add fails, leaves",
         &frmMain::mnuFunctionAddAnimals_Click,
         false,
         false,
         {errorsFound + "\r\n\r\n" + unwritten},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with an unrelated earlier log on disk.
        WriteLinkLog("Add animals of another day\r\n  Error in line:     3 Unrelated\r\n");
        ui->boxes.clear();
        frmMain &w = Open();
        dialogs->file = Path("chosen.dat");
        dialogs->press = "cmdOk";
        auto run = [&] {
            if (c.writes) {
                // The old file is removed first, so the log is written anew rather than left in
                // place.
                QFile::remove(modTarvoCom::GetLinkLogFilePath());
                WriteLinkLog(kErrorLog);
            }
            return c.function;
        };
        // The lookups always succeed, so Add animals reaches its function.
        w.functions.initializeHerdLookups = [] { return true; };
        w.functions.checkHerdAnimalIds = [&](QObject *) { return run(); };
        w.functions.sendAdisFileToHerd = [&](const QString &) { return run(); };
        w.functions.addAnimalsFromNationalFile = [&](const QString &) { return run(); };
        (w.*c.command)();
        QStringList texts;
        for (const auto &box : ui->boxes) {
            texts << box.text;
            // Only the transfer box carries the information icon; every other box carries the
            // exclamation icon.
            EXPECT_EQ(box.icon, box.text == transferred ? MsgIcon::Information : MsgIcon::Exclamation);
        }
        EXPECT_EQ(texts, c.boxes);
        EXPECT_EQ(w.LogViewShown(), c.viewShown);
        // The view holds "Invalid identity" exactly when the function wrote kErrorLog.
        EXPECT_EQ(w.LogView()->toPlainText().contains(QStringLiteral("Invalid identity")), c.writes);
        // The earlier unrelated log must never appear in a shown view.
        EXPECT_FALSE(w.LogViewShown() && w.LogView()->toPlainText().contains(QStringLiteral("Unrelated")));
        window.reset();
    }
}

// With Swedish chosen, Qt's own dialogs (the open-file dialog, the buttons of every dialog box)
// speak Swedish from the system's translations of Qt; with English chosen, English again.
TEST_F(WindowTest, QtsOwnDialogsSpeakTheChosenLanguage)
{
    // The test needs Qt's Swedish catalogue in Qt's translations directory.
    ASSERT_TRUE(QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qt_sv.qm")))
        << "Qt's translations are missing: scripts/install-deps installs qt6-translations-l10n";
    ASSERT_TRUE(QDir().mkpath(Path("Language")));
    // The program's Swedish.lng is copied into the Language folder under the test directory.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_LANGUAGE_DIR "/Swedish.lng"), Path("Language/Swedish.lng")));
    struct Case {
        const char *satellite;
        const char *cancel;
        const char *fileName;
    };
    // Swedish runs first, so the English row also checks that a later language choice switches
    // Qt's texts back.
    for (const Case &c : {Case{"Swedish.dll", "Avbryt", "Fil&namn:"}, Case{"English.dll", "Cancel", "File &name:"}}) {
        SCOPED_TRACE(c.satellite);
        // The language is taken from SatelliteDLL under CurrentUser.
        ASSERT_TRUE(store->SetValue(RegRoot::CurrentUser, modCommon::ProgramRegistryKey, QStringLiteral("SatelliteDLL"),
                                    RegStringValue(QLatin1String(c.satellite))));
        // Cleared before each Open, so the resources of the previous row are not the ones in use.
        modCommon::SatelliteResources = nullptr;
        Open();
        // A button box created after Open shows Qt's Cancel text in the chosen language.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QLatin1String(c.cancel));
        QFileDialog dialog(window.get());
        // Asks for Qt's own file dialog instead of the native one, whose named children
        // fileNameLabel and buttonBox are looked up next.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const auto *label = dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QLatin1String(c.fileName));
        const auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), QLatin1String(c.cancel));
    }
}

TEST_F(WindowTest, InitializeRunsBothEditionsAlsoForADictionaryLoadedWithoutTheTrailingBlank)
{
    frmMain &w = Open();
    QStringList editions;
    // Records the national dictionary's edition at each lookup round.
    w.functions.initializeHerdLookups = [&] {
        editions << modCommon::NationalDataDict->ManufacturerVersion();
        return true;
    };
    // As loaded from "sorvo_dd.ini": the INI value comes back without its blank.
    modCommon::NationalDataDict->SetManufacturerVersion(QStringLiteral("SORVO22"));
    w.mnuFunctionInitialize_Click();
    // Two rounds run, SORVO19 and then SORVO22, each with a trailing blank. The dictionary is left
    // on "SORVO22 ", with no box shown.
    EXPECT_EQ(editions, (QStringList{"SORVO19 ", "SORVO22 "}));
    EXPECT_EQ(modCommon::NationalDataDict->ManufacturerVersion(), QStringLiteral("SORVO22 "));
    EXPECT_TRUE(ui->boxes.empty());
    EXPECT_FALSE(ui->waitCursor) << "the normal pointer is back";

    // A dictionary of the older edition runs no round.
    editions.clear();
    // With the older edition set, no lookup round runs and Initialization failed is shown.
    modCommon::NationalDataDict->SetManufacturerVersion(QStringLiteral("SORVO19 "));
    w.mnuFunctionInitialize_Click();
    EXPECT_TRUE(editions.isEmpty());
    ExpectBoxes({{TextId::InitializationFailed, MsgIcon::Exclamation, TextId::Error}}, "older edition");
}

TEST_F(WindowTest, AnUnexpectedFailureIsReportedOnceAndTheWindowIsIdleAgain)
{
    frmMain &w = Open();
    // The exception passes out of the function the command calls.
    w.functions.checkHerdAnimalIds = [](QObject *) -> bool { throw std::runtime_error("disk on fire"); };
    w.mnuFunctionCheck_Click();
    // The command shows exactly one critical box, whose text ends with the exception's message.
    // The window is idle again and Check is enabled.
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_EQ(ui->boxes[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(ui->boxes[0].text.endsWith(QStringLiteral("disk on fire"))) << ui->boxes[0].text.toStdString();
    EXPECT_FALSE(w.Busy());
    EXPECT_TRUE(Enabled("mnuFunctionCheck"));
}

TEST_F(WindowTest, TheWindowCannotBeClosedWhileAFunctionRuns)
{
    frmMain &w = Open();
    w.show();
    // Shown and exposed, so close() goes through the window's close handling.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.functions.checkHerdAnimalIds = [&](QObject *) {
        // Closing while the function runs is refused and the window stays visible; once the
        // command returns, close succeeds.
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        return true;
    };
    w.mnuFunctionCheck_Click();
    EXPECT_TRUE(w.close());
}

TEST_F(WindowTest, CancelledDialogsChangeNothing)
{
    frmMain &w = Open();
    int calls = 0;
    // The comma operator counts the call and then returns true.
    w.functions.initializeHerdLookups = [&] { return ++calls, true; };
    w.functions.sendAdisFileToHerd = [&](const QString &) { return ++calls, true; };
    w.functions.addAnimalsFromNationalFile = [&](const QString &) { return ++calls, true; };

    // The open-file dialog: all files and ADIS files, the second preselected; cancelled.
    w.mnuFunctionSendAdisData_Click();
    w.mnuFunctionAddAnimals_Click();
    EXPECT_EQ(dialogs->openFileCalls, 2);
    // The filters recorded are those of the last call, Add animals.
    ASSERT_EQ(dialogs->seenFilters.size(), 2);
    EXPECT_TRUE(dialogs->seenFilters[0].startsWith(QStringLiteral("All Files (")));
    EXPECT_EQ(dialogs->seenFilters[1], QStringLiteral("ADIS Files (*.dat)"));
    // Index 1 is "ADIS Files (*.dat)", the preselected filter.
    EXPECT_EQ(dialogs->seenSelected, 1);
    EXPECT_TRUE(dialogs->shown.isEmpty()) << "no dialog after a cancelled file choice";

    // Cancel in the add-animals dialog: no settings saved, no function.
    dialogs->file = Path("national.dat");
    dialogs->press = "cmdCancel";
    w.mnuFunctionAddAnimals_Click();
    EXPECT_EQ(dialogs->shown, QStringList{"frmAddAnimalsDlg"});
    // Cancel writes no link INI file.
    EXPECT_FALSE(QFile::exists(modCommon::GetLinkIniPath()));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(ui->boxes.empty());

    // OK: the settings are saved before the functions run.
    dialogs->press = "cmdOk";
    // When the first function runs, the INI file is already on disk.
    w.functions.initializeHerdLookups = [&] {
        EXPECT_TRUE(QFile::exists(modCommon::GetLinkIniPath()));
        return ++calls, true;
    };
    w.mnuFunctionAddAnimals_Click();
    // Two calls: one lookup round and the add-animals function.
    EXPECT_EQ(calls, 2);
}

TEST_F(WindowTest, SettingsLanguageAndAboutOpenTheirDialogs)
{
    frmMain &w = Open();
    // With no button pressed, each dialog is only recorded.
    dialogs->press = nullptr;
    w.mnuOptionsSelectLanguage_Click();
    w.mnuHelpAbout_Click();
    EXPECT_EQ(dialogs->shown, (QStringList{"frmLanguageDlg", "frmAbout"}));

    // The settings dialog's OK saves a new herd number; the window takes it over.
    struct TypingDialogs : ScriptedDialogs {
        // Types a herd number into txtHerdNo and then presses the button the base class names.
        void ShowModal(QDialog &dialog) override
        {
            dialog.findChild<QLineEdit *>(QStringLiteral("txtHerdNo"))->setText(QStringLiteral("7-777"));
            ScriptedDialogs::ShowModal(dialog);
        }
    };
    auto settingsDialogs = std::make_shared<TypingDialogs>();
    settingsDialogs->press = "cmdOk";
    // The dialogs can be swapped on a window that is already open.
    w.SetDialogs(settingsDialogs);
    w.tbrToolbar_ButtonClick(QStringLiteral("Settings"));
    EXPECT_EQ(settingsDialogs->shown, QStringList{"frmSettingsDlg"});
    // After OK, both CurrentHerdNo and the HerdNo status label hold the typed number.
    EXPECT_EQ(modCommon::CurrentHerdNo, QStringLiteral("7-777"));
    EXPECT_EQ(w.findChild<QLabel *>(QStringLiteral("HerdNo"))->text(), QStringLiteral("7-777"));
}

TEST_F(WindowTest, AnEmptyHerdNumberOpensTheSettingsOnceAfterStart)
{
    SetHerdNo(QString());
    frmMain &w = Open();
    dialogs->press = nullptr;
    // The settings dialog waits for the event loop; Open alone shows nothing.
    EXPECT_TRUE(dialogs->shown.isEmpty()) << "not before the thread processes events";
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->shown.isEmpty(); }, 60000));
    EXPECT_EQ(dialogs->shown, QStringList{"frmSettingsDlg"});
    // Processing further events opens no second settings dialog.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs->shown.size(), 1);
}

// A command-line run never waits on the settings dialog: it converts with the settings it has.
TEST_F(WindowTest, TheStartUpTimerOpensNoSettingsInACommandLineRun)
{
    SetHerdNo(QString());
    Open();
    dialogs->press = nullptr;
    // Set after Open but before any event is processed, so the start-up timer sees command-line
    // mode.
    modCommon::CommandLineMode = true;
    // The destructor clears the flag when the test ends, even when an ASSERT returns early.
    struct Reset {
        ~Reset() { modCommon::CommandLineMode = false; }
    } reset;
    // A timer of the same interval started after the window's fires after it.
    bool later = false;
    QTimer::singleShot(1, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 60000));
    // The window's timer has fired by now, and no settings dialog was shown.
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

// The dialogs open with their centre on the main window's centre, the first one too.
TEST_F(WindowTest, DialogsAreCentredOnTheMainWindow)
{
    frmMain &w = Open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The window is moved after it is shown; the dialogs must follow the new place.
    w.move(40, 30);
    for (int i = 0; i < 2; ++i) {
        QDialog dialog(&w);
        dialog.resize(200, 100);
        WindowDialogs::CentreOverParent(dialog);
        // A 200 x 100 dialog has its centre at pos + (100, 50), which must equal the centre of the
        // window's frame.
        EXPECT_EQ(dialog.pos() + QPoint(100, 50), w.frameGeometry().center()) << i;
    }
}

TEST_F(WindowTest, PrintWritesTheWholeLogAndDropsOnlyTheSelection)
{
    WriteLinkLog("Identity check of herd 5-1234\r\n  Error in line:    14 Invalid identity SE-12345-0001\r\n"
                 "Warning in line:    31 Animal 1120 has no birth date\r\n");
    frmMain &w = Open();
    w.mnuOptionsViewLog_Click();
    const QString before = w.LogView()->toPlainText();
    QTextCursor cursor = w.LogView()->textCursor();
    // Selects characters 3 to 20 of the log.
    cursor.setPosition(3);
    cursor.setPosition(20, QTextCursor::KeepAnchor);
    w.LogView()->setTextCursor(cursor);
    ASSERT_TRUE(w.LogView()->textCursor().hasSelection());

    dialogs->pdfPath = Path("log.pdf");
    w.tbrToolbar_ButtonClick(QStringLiteral("Print"));
    // Printing drops the selection, but the text stays the same.
    EXPECT_FALSE(w.LogView()->textCursor().hasSelection());
    EXPECT_EQ(w.LogView()->toPlainText(), before);

    QProcess pdftotext;
    // -layout keeps the horizontal spacing, so the aligned columns must appear exactly as written;
    // "-" sends the text to standard output.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Path("log.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(60000)) << "pdftotext (poppler-utils) must be installed";
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    for (const char *line : {"Identity check of herd 5-1234", "Error in line:    14 Invalid identity SE-12345-0001",
                             "Warning in line:    31 Animal 1120 has no birth date"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();

    // A cancelled printer dialog prints nothing and says nothing.
    QFile::remove(Path("log.pdf"));
    dialogs->pdfPath.clear();
    w.mnuFilePrint_Click();
    EXPECT_FALSE(QFile::exists(Path("log.pdf")));
    EXPECT_TRUE(ui->boxes.empty());
}

TEST_F(WindowTest, PlacementIsStoredAndRestoredNormalMinimizedMaximized)
{
    auto dword = [&](const char *name) {
        // Starts at -1, so a value that was never set is easy to tell apart.
        int32_t value = -1;
        modUtils::RegReadDword(value, RegRoot::CurrentUser, modCommon::ProgramRegistryKey, QLatin1String(name));
        return value;
    };
    {
        // Without a stored placement: centred, 10572 x 7140 twips of outer size, frame included.
        frmMain &w = Open();
        // Twips per pixel, 1440 per inch divided by dots per inch. At 96 dpi this is 15, so 10572
        // x 7140 twips give 705 x 476 pixels.
        const double tx = 1440.0 / w.screen()->logicalDotsPerInchX();
        const double ty = 1440.0 / w.screen()->logicalDotsPerInchY();
        const QSize outer(qRound(10572 / tx), qRound(7140 / ty));
        const QRect screen = w.screen()->geometry();
        // With no stored placement, the window is centred on its screen to within one pixel.
        EXPECT_NEAR(w.pos().x(), (screen.width() - 10572 / tx) / 2, 1.0);
        EXPECT_NEAR(w.pos().y(), (screen.height() - 7140 / ty) / 2, 1.0);

        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Once the frame is known the whole window, frame included, has the size.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.frameGeometry().size() == outer; }, 60000))
            << w.frameGeometry().width() << "x" << w.frameGeometry().height();
        // The client size is the outer size minus the frame's margins.
        EXPECT_EQ(w.size(), outer - (w.frameGeometry().size() - w.geometry().size()));
        w.move(60, 45);
        w.resize(500, 400);
        const QSize stored = w.frameGeometry().size();
        EXPECT_TRUE(w.close());
        // The placement is stored in twips with state 0. At 96 dpi, Left is 60 * 15 = 900.
        EXPECT_EQ(dword("WindowState"), 0);
        EXPECT_EQ(dword("Left"), qRound(60 * tx));
        EXPECT_EQ(dword("Top"), qRound(45 * ty));
        EXPECT_EQ(dword("Width"), qRound(stored.width() * tx));
        EXPECT_EQ(dword("Height"), qRound(stored.height() * ty));
    }
    // This normal placement must survive each of the closes below.
    const QList<int32_t> normal{dword("Left"), dword("Top"), dword("Width"), dword("Height")};
    // Stored values come back as they went: the same outer size, the same client area.
    auto restoredAsStored = [&](frmMain &w) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The restored window has the 500 x 400 client area and the position it was closed with.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.size() == QSize(500, 400); }, 60000))
            << w.width() << "x" << w.height();
        EXPECT_EQ(w.pos(), QPoint(60, 45));
    };
    {
        // Restored; then closed while minimized: state 0 and the last normal placement.
        frmMain &w = Open();
        w.show();
        restoredAsStored(w);
        w.showMinimized();
        EXPECT_TRUE(w.close());
        // A window closed while minimized stores state 0 and leaves the normal placement as it
        // was.
        EXPECT_EQ(dword("WindowState"), 0);
        EXPECT_EQ((QList<int32_t>{dword("Left"), dword("Top"), dword("Width"), dword("Height")}), normal);
    }
    {
        // Closed while maximized: state 2, the normal placement from before, and opens maximized.
        frmMain &w = Open();
        EXPECT_FALSE(w.isMinimized());
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.showMaximized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMaximized(); }, 60000));
        EXPECT_TRUE(w.close());
        // Closing while maximized stores state 2 but keeps the normal placement from before.
        EXPECT_EQ(dword("WindowState"), 2);
        EXPECT_EQ((QList<int32_t>{dword("Left"), dword("Top"), dword("Width"), dword("Height")}), normal);
    }
    {
        // Opened maximized, then minimized and closed: a minimized window counts as normal.
        frmMain &w = Open();
        // State 2 makes the next window open maximized.
        EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.setWindowState(w.windowState() | Qt::WindowMinimized);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMinimized(); }, 60000));
        EXPECT_TRUE(w.close());
        // A maximized window that is then minimized is stored as normal, state 0.
        EXPECT_EQ(dword("WindowState"), 0);
        EXPECT_EQ((QList<int32_t>{dword("Left"), dword("Top"), dword("Width"), dword("Height")}), normal);
    }
    {
        frmMain &w = Open();
        // After state 0 the window opens without the maximized state.
        EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
        w.show();
        restoredAsStored(w);
        EXPECT_TRUE(w.close());
        EXPECT_EQ((QList<int32_t>{dword("Left"), dword("Top"), dword("Width"), dword("Height")}), normal);
    }
    // A window that was never shown (a headless run) stores nothing.
    ASSERT_TRUE(
        store->SetValue(RegRoot::CurrentUser, modCommon::ProgramRegistryKey, QStringLiteral("Left"), RegDwordValue(1)));
    {
        frmMain &w = Open();
        w.close();
    }
    EXPECT_EQ(dword("Left"), 1);
}

}  // namespace
