// remote-screens OUT-DIR: shows the remote runner's dialog on the display of $DISPLAY against a
// real Samba share started here, grabs what the X server shows of it while it waits for the
// answer, after a refused connection, and of its About box, and writes one PNG each to OUT-DIR.
// Exit code 1 when a picture is blank or a window never came up.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "remote/AboutDlg.h"
#include "remote/ExchangeMarker.h"
#include "common/FileVersionInfo.h"
#include "remote/IsoRemoteDlg.h"
#include "common/RegistryStore.h"
#include "tests/remote/SambaServer.h"

namespace {

QTextStream err(stderr);

// Runs the event loop while waiting, so the dialog's timers and the share client's work go on;
// gives up after thirty seconds.
bool WaitFor(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool Capture(QWidget &widget, const QString &path)
{
    // A window that is not exposed cannot be grabbed from the screen.
    if (!WaitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); })) {
        err << "remote-screens: " << path << ": the window never came up\n";
        return false;
    }
    // Ten rounds of event processing let the window finish painting before the grab.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage image = widget.screen()->grabWindow(widget.winId()).toImage();
    // Fewer than eight distinct colours in the whole picture count as blank, as does a null image.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    if (image.isNull() || colours.size() < 8) {
        err << "remote-screens: " << path << " is blank\n";
        return false;
    }
    if (!image.save(path)) {
        err << "remote-screens: cannot write " << path << "\n";
        return false;
    }
    err << "remote-screens: " << path << " " << image.width() << "x" << image.height() << "\n";
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_DriveNetIcon));  // as the runner does
    if (argc < 2) {
        err << "usage: remote-screens OUT-DIR\n";
        return 2;
    }
    // The output folder is created if missing.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(QStringLiteral("."));
    SambaServer samba;
    if (!samba.Start()) {
        err << "remote-screens: " << samba.Error() << "\n";
        return 1;
    }
    QTemporaryDir local;
    auto registry = std::make_shared<FileRegistryStore>(local.filePath(QStringLiteral("machine.reg")),
                                                        local.filePath(QStringLiteral("user.reg")));
    // The registry is installed globally before any dialog or share client is built, and cleared
    // again at the end.
    SetRegistry(registry);
    const auto set = [&](const char *name, const QString &text) {
        registry->SetValue(RegRoot::LocalMachine, kRemoteConnectionKey, QString::fromLatin1(name),
                           RegStringValue(text));
    };
    set("RemoteName", samba.UncPath());
    set("Password", SambaServer::SharePassword());
    // The request file holds three bytes, "#" and a line end; any other write count ends the
    // program with 1.
    const QString request = local.filePath(QStringLiteral("~isoin.dat"));
    QFile file(request);
    if (!file.open(QIODevice::WriteOnly) || file.write("#\r\n") != 3)
        return 1;
    file.close();
    bool ok = true;

    {
        // Another office computer's exchange has the share: the runner waits for its turn.
        ExchangeMarker other = ExchangeMarker::Own(600);
        other.computer = QStringLiteral("OFFICE-2");
        // The marker is written on the share under the name ExchangeMarker gives for the in-file,
        // naming another computer, so the dialog finds the share taken.
        QFile marker(QDir(samba.ShareFolder()).filePath(ExchangeMarker::FileName(QStringLiteral("isoin.dat"))));
        if (!marker.open(QIODevice::WriteOnly) || marker.write(other.ToBytes()) < 0)
            return 1;
        marker.close();
        CIsoRemoteDlg dialog(QStringLiteral("-f ") + request, CreateShareClient(), local.path(), false);
        dialog.show();
        // The picture is taken only once the turn text shows and the bar has reached at least 40.
        ok &= WaitFor([&] {
            return dialog.StatusText() == QString::fromLatin1(CIsoRemoteDlg::TextTurn) && dialog.Progress() >= 40;
        });
        ok &= Capture(dialog, out.filePath(QStringLiteral("remote-runner-turn.png")));
        dialog.reject();
        // Removing the marker afterwards keeps the next dialog from seeing the share taken.
        marker.remove();
    }
    {
        // Nobody answers: the runner waits, its bar sweeping.
        CIsoRemoteDlg dialog(QStringLiteral("-f ") + request, CreateShareClient(), local.path(), false);
        dialog.show();
        ok &= WaitFor([&] {
            return dialog.StatusText() == QString::fromLatin1(CIsoRemoteDlg::TextWaiting) && dialog.Progress() >= 40;
        });
        ok &= Capture(dialog, out.filePath(QStringLiteral("remote-runner-waiting.png")));
        dialog.reject();
    }
    {
        set("Password", QStringLiteral("not the password"));
        CIsoRemoteDlg dialog(QStringLiteral("-f ") + request, CreateShareClient(), local.path(), false);
        dialog.show();
        ok &= WaitFor([&] { return dialog.OkVisible(); });
        ok &= Capture(dialog, out.filePath(QStringLiteral("remote-runner-connection-error.png")));
        dialog.reject();
    }
    {
        CFileVersionInfo info;
        // The version details are read from the runner's executable in this program's own folder.
        info.Load(QCoreApplication::applicationDirPath() + QStringLiteral("/OrvexIsoRemote"));
        CAboutDlg about(info);
        about.show();
        ok &= Capture(about, out.filePath(QStringLiteral("remote-runner-about.png")));
    }
    SetRegistry(nullptr);
    // Each Capture result is combined with &=, so every picture is still attempted and one failure
    // makes the exit code 1.
    return ok ? 0 : 1;
}
