// window-screens OUT-DIR: shows the main window on the display of $DISPLAY in a temporary program
// folder (a demo herd number and link log), grabs what the X server shows of it, then the same for
// each dialog, and writes one PNG a window to OUT-DIR. Exit code 1 when a picture is blank (fewer
// than a handful of colours) or a window never came up.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <vector>

#include "RegistryStore.h"
#include "TarvoCom.h"
#include "TextFile.h"
#include "UiServices.h"
#include "WindowDialogs.h"
#include "frmAbout.h"
#include "frmAddAnimalsDlg.h"
#include "frmLanguageDlg.h"
#include "frmSettingsDlg.h"
#include "frmMain.h"
#include "modCommon.h"
#include "modUtils.h"

namespace {

QTextStream err(stderr);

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

// A short link log like the one a check leaves behind, so the log view has something to show.
const char kLinkLog[] =
    "Kavrel Orvex Deru DO 2.02  2026-12-16 08:14:03\r\n"
    "\r\n"
    "Checking the official identities of 128 animals\r\n"
    "  Error in line:    14 Invalid identity SE-12345-0001 of animal 1043\r\n"
    "  Error in line:    27 Identity SE-004711-0042 used twice (animals 1017, 1102)\r\n"
    "Warning in line:    31 Animal 1120 has no birth date\r\n"
    "   Note in line:    40 3 heifers without insemination\r\n"
    "\r\n"
    "2 errors, 1 warning\r\n";

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        err << "usage: window-screens OUT-DIR\n";
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    QTemporaryDir programFolder;
    modCommon::SetAppFolder(programFolder.path());
    qputenv("ORVEX_REGISTRY_DIR", programFolder.filePath(QStringLiteral("registry")).toLocal8Bit());
    QDir().mkpath(programFolder.filePath(QStringLiteral("registry")));
    modUtils::RegWriteString(QStringLiteral("5-1234"), RegRoot::LocalMachine, modCommon::ProgramRegistryKey,
                             QStringLiteral("HerdNo"));
    TextFile::WriteBytesAtomic(modTarvoCom::GetLinkLogFilePath(), QByteArray(kLinkLog));

    auto recording = std::make_shared<RecordingUiServices>();
    SetUi(recording);
    bool ok = true;
    {
        frmMain window;
        // No modal dialog of a command may wait here for a user.
        window.SetDialogs(std::make_shared<WindowDialogs>(true));
        window.Initialize();
        window.show();
        window.mnuOptionsViewLog_Click();
        window.SetStatusText(QStringLiteral("Ready"));
        ok = Capture(window, outDir + QStringLiteral("/main-window.png")) && ok;

        // The dialogs, each shown over the main window.
        using MakeDialog = std::function<std::unique_ptr<QDialog>(QWidget *)>;
        // The About box reads the version information of OrvexLink beside this tool.
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/OrvexLink");
        const std::vector<std::pair<const char *, MakeDialog>> dialogs = {
            {"about", [&](QWidget *p) { return std::make_unique<frmAbout>(p, program); }},
            {"select-language", [](QWidget *p) { return std::make_unique<frmLanguageDlg>(p); }},
            {"settings", [](QWidget *p) { return std::make_unique<frmSettingsDlg>(p); }},
            {"add-animals",
             [](QWidget *p) {
                 // As the Add animals command shows it: the steers row hidden; some kinds chosen,
                 // so that the enabled rule shows.
                 DeruDottings &s = modCommon::LinkSettings;
                 s.AddCows = s.AddHeifers = s.AddInseminatedHeifers = true;
                 s.AddCowsGroup1 = 1;
                 s.AddCowsGroup2 = 2;
                 s.AddHeifersGroup1 = 5;
                 s.AddHeifersGroup2 = 6;
                 auto dialog = std::make_unique<frmAddAnimalsDlg>(p);
                 dialog->SetMode(1);
                 return dialog;
             }},
        };
        for (const auto &[name, make] : dialogs) {
            std::unique_ptr<QDialog> dialog = make(&window);
            dialog->show();
            ok = Capture(*dialog, outDir + QStringLiteral("/") + QLatin1String(name) + QStringLiteral(".png")) && ok;
            dialog->hide();
        }
        window.hide();
    }
    SetUi(nullptr);
    return ok ? 0 : 1;
}
