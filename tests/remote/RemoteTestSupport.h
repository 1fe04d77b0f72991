#pragma once
// A real share for a test: Samba on 127.0.0.1 (SambaServer), a local folder with its own registry
// (machine.reg, user.reg) pointing the runner at the share, and helpers that start the real
// OrvexIsoRemote and the other side (share-peer) as processes.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

#include "common/RegistryStore.h"
#include "remote/RemoteSettings.h"
#include "tests/remote/SambaServer.h"

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Writes a file beside its place and renames it there, so it appears whole.
inline bool PutWhole(const QString &path, const QByteArray &bytes)
{
    const QString partial = path + QStringLiteral(".writing");
    QFile f(partial);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    QFile::remove(path);
    return QFile::rename(partial, path);
}

// Sets a file's modification time.
inline bool SetModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

// What share-peer --echo answers to a request: an ADIS-shaped file that holds it.
inline QByteArray EchoAnswer(const QByteArray &request) { return "VH answer to\r\n" + request + "\r\nZN\r\n"; }

// Waits until the condition holds, looking every few milliseconds; false after the safety timeout.
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The other side, played by the test on the share's folder from a thread of its own: as soon as
// the in-file is there (looked for every millisecond; a safety timeout of many seconds), it runs
// `onInFile`, which takes the in-file and answers.
class HerdSide {
public:
    HerdSide(const QString &inOnShare, std::function<void()> onInFile)
            : thread_([this, inOnShare, onInFile = std::move(onInFile)] {
                  const QDeadlineTimer deadline(120000);
                  while (!QFileInfo::exists(inOnShare)) {
                      if (deadline.hasExpired())
                          return;
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
                  sawInFile_ = true;
                  onInFile();
              })
    {
    }
    ~HerdSide() { Join(); }
    HerdSide(const HerdSide &) = delete;
    HerdSide &operator=(const HerdSide &) = delete;
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool SawInFile() const { return sawInFile_; }

private:
    std::atomic<bool> sawInFile_{false};
    std::thread thread_;
};

class RemoteShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = SambaServer::Unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(local_.isValid());
        ASSERT_TRUE(samba_.Start()) << samba_.Error().toStdString();
        QDir(local_.path()).mkpath(QStringLiteral("registry"));
        QDir(local_.path()).mkpath(QStringLiteral("peer"));
        registry_ = std::make_shared<FileRegistryStore>(Local("registry/machine.reg"), Local("registry/user.reg"));
        SetRemoteValue(QStringLiteral("RemoteName"), samba_.UncPath());
        SetRemoteValue(QStringLiteral("Password"), SambaServer::SharePassword());
    }

    void TearDown() override
    {
        if (peer_.state() != QProcess::NotRunning) {
            peer_.kill();
            peer_.waitForFinished(10000);
        }
    }

    QString Local(const char *name) const { return local_.filePath(QString::fromUtf8(name)); }
    QString OnShare(const char *name) const { return QDir(samba_.ShareFolder()).filePath(QString::fromUtf8(name)); }
    // The files on the share, by name.
    QStringList ShareFiles() const { return QDir(samba_.ShareFolder()).entryList(QDir::Files | QDir::Hidden); }

    void SetRemoteValue(const QString &name, const QString &text)
    {
        ASSERT_TRUE(registry_->SetValue(RegRoot::LocalMachine, kRemoteConnectionKey, name, RegStringValue(text)));
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVEX_REGISTRY_DIR"), Local("registry"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Under the leak checker, its list of the third-party suppressions it used is no message of
        // the programs.
        if (env.contains(QStringLiteral("LSAN_OPTIONS")))
            env.insert(QStringLiteral("LSAN_OPTIONS"),
                       env.value(QStringLiteral("LSAN_OPTIONS")) + QStringLiteral(":print_suppressions=0"));
        return env;
    }

    // The other side; extra options as share-peer takes them.
    void StartPeer(const QStringList &options)
    {
        peer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer_.setProcessEnvironment(Environment());
        peer_.start(QStringLiteral(SHARE_PEER_EXE),
                    QStringList{QStringLiteral("--share"), samba_.ShareFolder(), QStringLiteral("--work"),
                                Local("peer"), QStringLiteral("--timeout-ms"), QStringLiteral("60000")}
                        + options);
        ASSERT_TRUE(peer_.waitForStarted(30000));
    }

    int PeerExitCode()
    {
        if (peer_.state() != QProcess::NotRunning) {
            EXPECT_TRUE(peer_.waitForFinished(120000)) << "share-peer did not end";
        }
        return peer_.exitCode();
    }

    // Takes the in-file away from the share, keeping it as `to`.
    static bool Take(const QString &inOnShare, const QString &to)
    {
        QFile::remove(to);
        return QFile::rename(inOnShare, to);
    }

    // Starts the real runner without waiting for it.
    std::unique_ptr<QProcess> StartRunner(const QStringList &args)
    {
        auto runner = std::make_unique<QProcess>();
        runner->setProcessEnvironment(Environment());
        runner->setWorkingDirectory(local_.path());
        runner->start(QStringLiteral(ORVEX_ISO_REMOTE_EXE), args);
        EXPECT_TRUE(runner->waitForStarted(30000));
        return runner;
    }
    // Waits for a runner StartRunner started; its standard error, or nothing when it did not end.
    static std::optional<QString> EndOf(QProcess &runner)
    {
        if (!runner.waitForFinished(120000)) {
            runner.kill();
            runner.waitForFinished(10000);
            return std::nullopt;
        }
        return QString::fromLocal8Bit(runner.readAllStandardError());
    }

    // Runs the real runner on a machine without a display (or in `env`), doing `meanwhile` once
    // it has started; answers its exit code.
    int RunRunner(const QStringList &args, const std::function<void()> &meanwhile = {},
                  const std::optional<QProcessEnvironment> &env = std::nullopt)
    {
        QProcess runner;
        runner.setProcessEnvironment(env.value_or(Environment()));
        runner.setWorkingDirectory(local_.path());
        runner.start(QStringLiteral(ORVEX_ISO_REMOTE_EXE), args);
        if (meanwhile)
            meanwhile();
        const bool ended = runner.waitForFinished(120000);
        EXPECT_TRUE(ended) << "OrvexIsoRemote did not end";
        if (!ended) {
            runner.kill();
            runner.waitForFinished(10000);
        }
        stderr_ = QString::fromLocal8Bit(runner.readAllStandardError());
        return ended && runner.exitStatus() == QProcess::NormalExit ? runner.exitCode() : -1;
    }

    QTemporaryDir local_;
    SambaServer samba_;
    QProcess peer_;
    QString stderr_;
    std::shared_ptr<FileRegistryStore> registry_;
};
