// window-screens OUT-DIR: the program's main window at work on the display of $DISPLAY, and each
// of its dialogs as its command opens it; grabs what the X server shows and writes one PNG a
// window to OUT-DIR. Exit code 1 when a picture is blank (fewer than a handful of colours), a
// window never came up, or the work did not do what the picture is to show.
//
// Nothing on screen is set by this tool. It makes a program folder as an installation has it: a
// demo herd made by herd-demo (beside this tool), the stand-in's ISO application herd-iso, the
// herd number in the registry, the language files; two animals of the herd carry identities
// mistyped as a farmer may have typed them. Then the main window runs a real Check through its
// toolbar button: herd-iso answers from the herd database, the check writes its link log and the
// window shows its box and the log as it does for a farmer. The dialogs are opened by their
// commands and show what they load. The clock is fixed, so pictures taken again differ only
// where the program changed.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "common/Clock.h"
#include "common/RegistryStore.h"
#include "herdlink/TarvoCom.h"
#include "common/UiServices.h"
#include "app/WindowDialogs.h"
#include "app/frmAbout.h"
#include "app/frmMain.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

namespace {

QTextStream err(stderr);

// The moment of the pictures: the day after the demo herd's last day.
constexpr const char *kMoment = "2026-12-16T08:14:03";

// Lets the event loop run until the window is exposed and has painted, then a little longer so
// that the X server holds the finished picture.
bool WaitUntilShown(QWidget &widget)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (widget.windowHandle() && widget.windowHandle()->isExposed())
            break;
    }
    if (!widget.windowHandle() || !widget.windowHandle()->isExposed())
        return false;
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents();
    return true;
}

// A picture is blank when it has (nearly) one colour only.
int CountColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 64)
                return int(colours.size());
        }
    return int(colours.size());
}

bool Capture(QWidget &widget, const QString &path)
{
    if (!WaitUntilShown(widget)) {
        err << "window-screens: " << path << ": the window never came up\n";
        return false;
    }
    // What the X server shows of the window, not a rendering by the widget itself.
    const QImage image = widget.screen()->grabWindow(widget.winId()).toImage();
    const int colours = CountColours(image);
    if (image.isNull() || colours < 8) {
        err << "window-screens: " << path << " is blank (" << colours << " colours)\n";
        return false;
    }
    if (!image.save(path)) {
        err << "window-screens: cannot write " << path << "\n";
        return false;
    }
    err << "window-screens: " << path << " " << image.width() << "x" << image.height() << ", " << colours
        << (colours > 64 ? "+" : "") << " colours\n";
    return true;
}

// The program's dialogs as their commands show them: placed as the program places them, grabbed,
// then closed as Cancel closes them. The open-file dialog of Add animals answers with a file.
class CapturingDialogs : public WindowDialogs {
public:
    CapturingDialogs(QString outDir, QString chosenFile)
            : outDir_(std::move(outDir)),
              chosenFile_(std::move(chosenFile))
    {
    }

    bool GetOpenFileName(QWidget *, const QStringList &, int, QString &path) override
    {
        path = chosenFile_;
        return true;
    }
    bool SetUpPrinter(QWidget *, QPrinter &) override { return false; }
    void ShowModal(QDialog &dialog) override
    {
        CentreOverParent(dialog);
        dialog.show();
        ok = Capture(dialog, outDir_ + QLatin1Char('/') + nextName + QStringLiteral(".png")) && ok;
        dialog.reject();
        ++shown;
    }

    QString nextName;
    int shown = 0;
    bool ok = true;

private:
    QString outDir_;
    QString chosenFile_;
};

bool RunTool(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        err << "window-screens: " << program << " failed\n";
        return false;
    }
    return true;
}

// Two identities as a farmer may have mistyped them in the herd system: one digit short, and the
// identity of another animal typed again, in small letters.
bool MistypeTwoIdentities(const QString &database)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("screens"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("UPDATE Animal_Data SET AnimalGUID = substr(AnimalGUID, 1, 13) "
                                       "WHERE AnimalNumber = 17"))
                 && q.exec(QStringLiteral("UPDATE Animal_Data SET AnimalGUID = (SELECT lower(AnimalGUID) FROM "
                                          "Animal_Data WHERE AnimalNumber = 5) WHERE AnimalNumber = 23"))
                 && q.numRowsAffected() == 1;
            if (!ok)
                err << "window-screens: the demo herd could not be changed: " << q.lastError().text() << "\n";
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("screens"));
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv(Clock::FixedTimeVariable, kMoment);
    Clock::FixFromEnvironment();
    QApplication app(argc, argv);
    if (argc < 2) {
        err << "usage: window-screens OUT-DIR\n";
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    const QString bin = QCoreApplication::applicationDirPath();

    // The program folder: OrvexLink's registry, the demo herd and its ISO application, the
    // language files.
    QTemporaryDir programFolder;
    const QString folder = programFolder.path() + QLatin1Char('/');
    modCommon::SetAppFolder(programFolder.path());
    modCommon::SetAppName(QStringLiteral("OrvexLink"));
    qputenv("ORVEX_REGISTRY_DIR", (folder + QStringLiteral("registry")).toLocal8Bit());
    QDir().mkpath(folder + QStringLiteral("registry"));
    QDir().mkpath(folder + QStringLiteral("Language"));
    for (const QString &name : QDir(bin + QStringLiteral("/Language")).entryList(QDir::Files))
        QFile::copy(bin + QStringLiteral("/Language/") + name, folder + QStringLiteral("Language/") + name);
    QFile::copy(bin + QStringLiteral("/herd-iso"), folder + QStringLiteral("herd-iso"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!RunTool(bin + QStringLiteral("/herd-demo"),
                 {QStringLiteral("--database"), folder + QStringLiteral("herd.db"), QStringLiteral("--animals"),
                  QStringLiteral("100"), QStringLiteral("--days"), QStringLiteral("30"), QStringLiteral("--end-date"),
                  QStringLiteral("2026-12-15"), QStringLiteral("--iso-application"),
                  folder + QStringLiteral("herd-iso")},
                 env)
        || !MistypeTwoIdentities(folder + QStringLiteral("herd.db")))
        return 1;
    modUtils::RegWriteString(QStringLiteral("5-1234"), RegRoot::LocalMachine, modCommon::ProgramRegistryKey,
                             QStringLiteral("HerdNo"));
    // The kinds of animal the farmer chose to add last time, as the settings file keeps them.
    DeruDottings &s = modCommon::LinkSettings;
    s.HerdNo = QStringLiteral("5-1234");
    s.AddCows = s.AddHeifers = s.AddInseminatedHeifers = true;
    s.AddCowsGroup1 = 1;
    s.AddCowsGroup2 = 2;
    s.AddHeifersGroup1 = 5;
    s.AddHeifersGroup2 = 6;
    modCommon::SaveSettings();

    bool ok = true;
    {
        frmMain window;
        auto dialogs = std::make_shared<CapturingDialogs>(outDir, folder + QStringLiteral("national.dat"));
        window.SetDialogs(dialogs);
        SetUi(std::make_shared<MainWindowUiServices>(window, false));
        window.Initialize();
        window.show();
        ok = WaitUntilShown(window) && ok;

        // Check, as the farmer clicks it. Its box is grabbed and answered with OK.
        QString boxText;
        QTimer boxWatch;
        QObject::connect(&boxWatch, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !boxText.isEmpty())
                return;
            boxText = box->text();
            ok = Capture(*box, outDir + QStringLiteral("/check-errors-found.png")) && ok;
            box->accept();
        });
        boxWatch.start(50);
        window.ToolbarButton(QStringLiteral("Check"))->trigger();
        boxWatch.stop();
        if (boxText != QStringLiteral("Errors found!") || !window.LogViewShown()
            || !window.LogView()->toPlainText().contains(QStringLiteral("Duplicate"))) {
            err << "window-screens: the check did not find the two mistyped identities (box \"" << boxText << "\")\n";
            ok = false;
        }
        ok = Capture(window, outDir + QStringLiteral("/main-window.png")) && ok;

        // The dialogs, each opened by its command.
        dialogs->nextName = QStringLiteral("settings");
        window.ToolbarButton(QStringLiteral("Settings"))->trigger();
        dialogs->nextName = QStringLiteral("select-language");
        window.MenuItem(QStringLiteral("mnuOptionsSelectLanguage"))->trigger();
        dialogs->nextName = QStringLiteral("add-animals");
        window.MenuItem(QStringLiteral("mnuFunctionAddAnimals"))->trigger();
        // The About box reads the version information of the program it runs in; this tool has
        // OrvexLink's own read, the program beside it.
        dialogs->nextName = QStringLiteral("about");
        frmAbout about(&window, bin + QStringLiteral("/OrvexLink"));
        dialogs->ShowModal(about);
        if (dialogs->shown != 4) {
            err << "window-screens: " << dialogs->shown << " of 4 dialogs came up\n";
            ok = false;
        }
        ok = dialogs->ok && ok;
        window.hide();
        SetUi(nullptr);
    }
    return ok ? 0 : 1;
}
