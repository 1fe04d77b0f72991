#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "UiServices.h"
#include "modCommon.h"

namespace FuzzSupport {
namespace {

class QuietUi : public UiServices {
public:
    MsgResult MessageBox(const QString &, MsgButtons buttons, MsgIcon, const QString &) override
    {
        return DefaultAnswer(buttons);
    }
    void SetStatusText(const QString &text) override { status_ = text; }
    QString StatusText() const override { return status_; }
    void SetWaitCursor(bool) override {}
    bool IsMainWindowVisible() const override { return false; }

private:
    QString status_;
};

QTemporaryDir &Scratch()
{
    // Memory-backed storage where there is one: every input is written to a file.
    static QTemporaryDir dir((QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                             QStringLiteral("/orvex-fuzz-XXXXXX"));
    return dir;
}

}  // namespace

void Init()
{
    SetUi(std::make_shared<QuietUi>());
    modCommon::CommandLineMode = true;
    Scratch();
}

QString ScratchPath(const char *name) { return Scratch().filePath(QString::fromLatin1(name)); }

bool WriteFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

}  // namespace FuzzSupport
