// The program folder's lock keeps every two conversions in one program folder apart, whoever runs
// them and whatever their environment: bursts of overlapping starts of the real program, each
// answer compared byte for byte with the answer of a start that ran alone. Around them: a folder
// for the hand-over that another account made first, two accounts in one folder, a lock another
// process holds (the wait names it and is bounded), a program folder the user may not write, and
// the window's functions. A second account is a throwaway system account made by the test, which
// takes root; as a plain user those tests are skipped.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <grp.h>
#include <iostream>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/e2e/E2eSupport.h"
#include "common/RegistryStore.h"
#include "common/UiServices.h"
#include "common/WorkingFilesLock.h"
#include "common/modCommon.h"
#include "common/modUtils.h"
#include "national/Converter.h"
#include "national/InteractiveFunctions.h"
#include "platform/FileLock.h"

namespace {

constexpr int kSafetyNetMs = 300000;
constexpr int kBurst = 12;
// The requests of a burst, by turns: each goes through the herd system's working files, and
// each has its own answer, so an answer that met another conversion's files shows.
const char *const kRequests[] = {"request-animals.txt", "request-herd-events.txt", "request-milk-average.txt"};

// A system account of its own for one test, removed at its end; none when the test does not run
// as root.
class ThrowawayAccount {
public:
    static std::unique_ptr<ThrowawayAccount> Make()
    {
        if (::geteuid() != 0)
            return nullptr;
        static int made = 0;
        auto account = std::unique_ptr<ThrowawayAccount>(new ThrowawayAccount);
        account->name_ = QStringLiteral("orvex-t%1-%2").arg(::getpid()).arg(made++);
        // useradd waits for nobody: another test may hold the account files' lock just now.
        for (int tries = 0; tries < 100 && !account->uid_; ++tries) {
            QProcess add;
            add.start(QStringLiteral("useradd"),
                      {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--user-group"),
                       QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), account->name_});
            add.waitForFinished(60000);
            if (const passwd *entry = ::getpwnam(account->name_.toLocal8Bit().constData())) {
                account->uid_ = entry->pw_uid;
                account->gid_ = entry->pw_gid;
            } else {
                QTest::qWait(100);
            }
        }
        return account->uid_ ? std::move(account) : nullptr;
    }
    ~ThrowawayAccount()
    {
        if (uid_)
            QProcess::execute(QStringLiteral("userdel"), {name_});
    }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    ThrowawayAccount() = default;
    QString name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// The environment a start may have: a desktop session's (XDG_RUNTIME_DIR) or none (cron, su).
enum class Session { None, Desktop };

class FolderLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // A folder every account may use, as a group folder is; files made in it by a start are
        // writable by all (umask 0 in the starts), as in a group folder with umask 002.
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0777);
        // The program folder, and beside it the requests and answers (never in the program folder).
        work_ = dir_.path() + QLatin1Char('/');
        app_ = work_ + QStringLiteral("prog/");
        ASSERT_TRUE(QDir().mkpath(app_));
        ::chmod(QFile::encodeName(app_).constData(), 0777);
        // The starts' temporary folder has room for the hand-over's socket, whatever TMPDIR the
        // tests run with: a test plants in the hand-over folder there.
        ASSERT_TRUE(tempDir_->isValid());
        temp_ = tempDir_->path() + QStringLiteral("/tmp");
        ASSERT_TRUE(QDir().mkpath(temp_));
        ::chmod(QFile::encodeName(tempDir_->path()).constData(), 0755);
        ::chmod(QFile::encodeName(temp_).constData(), 01777);
        registry_ = UseFolderRegistry(app_);
        modCommon::SetAppFolder(app_);
        modCommon::LinkSettings = DeruDottings();
        holder_.emplace(WorkingFilesLock::Path(), Platform::LockFile::Kind::SharedFolder);
        for (const auto &[from, to] : {std::pair{QStringLiteral(ORVEX_LINK_EXE), QStringLiteral("OrvexLink")},
                                       std::pair{QStringLiteral(HERD_ISO_EXE), QStringLiteral("herd-iso")},
                                       std::pair{DemoHerd::DatabaseFile(), QStringLiteral("herd.db")}})
            ASSERT_TRUE(QFile::copy(from, app_ + to));
        UseStandInHerd(app_ + QStringLiteral("herd.db"), app_ + QStringLiteral("herd-iso"));
        ASSERT_TRUE(registry_->SetValue(RegRoot::LocalMachine, modCommon::ProgramRegistryKey, QStringLiteral("HerdNo"),
                                        RegStringValue(QStringLiteral("5-1234"))));
        for (const char *request : kRequests)
            WriteAll(work_ + QLatin1String(request), ReadAll(QStringLiteral(ORVEX_SAMPLES_DIR "/") + request));
    }

    void TearDown() override
    {
        for (auto &start : starts_)
            if (start->state() != QProcess::NotRunning) {
                start->kill();
                start->waitForFinished();
            }
        WorkingFilesLock::SetWaitLimit(std::chrono::minutes(15));
        SetRegistry(nullptr);
        SetUi(nullptr);
        modCommon::SetAppFolder(QString());
        qunsetenv("ORVEX_REGISTRY_DIR");
    }

    QString Answer(int i) const { return work_ + QStringLiteral("answer-%1.txt").arg(i); }
    // Each start has an in-file of its own, so that what it stored tells it from the others.
    QString Request(int i) const { return work_ + QStringLiteral("in-%1.txt").arg(i); }

    // Start i of OrvexLink in the program folder, as this test's account or the one given, without
    // a display.
    QProcess &Start(int i, Session session = Session::None, const ThrowawayAccount *account = nullptr)
    {
        if (!QFile::exists(Request(i)))
            QFile::copy(work_ + QLatin1String(kRequests[i % std::size(kRequests)]), Request(i));
        auto start = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), temp_);
        if (session == Session::Desktop)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), PrivateFolder(QStringLiteral("runtime"), account));
        if (account) {
            // Its own per-user registry, beside the machine-wide one the starts share.
            const QString registry = PrivateFolder(QStringLiteral("registry"), account);
            QFile::copy(app_ + QStringLiteral("registry/machine.reg"), registry + QStringLiteral("/machine.reg"));
            env.insert(QStringLiteral("ORVEX_REGISTRY_DIR"), registry);
            env.insert(QStringLiteral("HOME"), registry);
        }
        start->setProcessEnvironment(env);
        const uid_t uid = account ? account->uid() : ::geteuid();
        const gid_t gid = account ? account->gid() : ::getegid();
        const bool other = account != nullptr;
        start->setChildProcessModifier([uid, gid, other] {
            ::umask(0);
            if (other && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
                ::_exit(125);
        });
        start->setWorkingDirectory(app_);
        start->start(app_ + QStringLiteral("OrvexLink"),
                     {QStringLiteral("-f"), Request(i), QStringLiteral("-o"), Answer(i), QStringLiteral("-l"),
                      work_ + QStringLiteral("answer-%1.log").arg(i)});
        EXPECT_TRUE(start->waitForStarted(60000));
        starts_.push_back(std::move(start));
        errors_.emplace_back();
        return *starts_.back();
    }

    // A folder of the account's own (mode 0700), made once, beside the starts' temporary folder,
    // whose name is short: with a home folder of a long path (a long TMPDIR) the other account's
    // starts leaked in fontconfig at their end under AddressSanitizer.
    QString PrivateFolder(const QString &what, const ThrowawayAccount *account)
    {
        const uid_t uid = account ? account->uid() : ::geteuid();
        const QString folder = tempDir_->path() + QStringLiteral("/%1-%2").arg(what).arg(uid);
        if (QDir().mkpath(folder)) {
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            if (account) {
                EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), uid, account->gid()), 0);
            }
        }
        return folder;
    }

    // What each start has said on standard error so far.
    const QByteArray &Said(size_t i)
    {
        errors_[i] += starts_[i]->readAllStandardError();
        return errors_[i];
    }

    bool AllEnded()
    {
        return QTest::qWaitFor(
            [&] {
                for (size_t i = 0; i < starts_.size(); ++i) {
                    Said(i);
                    if (starts_[i]->state() != QProcess::NotRunning)
                        return false;
                }
                return true;
            },
            kSafetyNetMs);
    }

    // The answer of each request as one start alone writes it.
    void MakeReferenceAnswers()
    {
        for (int i = 0; i < int(std::size(kRequests)); ++i) {
            QProcess &alone = Start(i);
            ASSERT_TRUE(alone.waitForFinished(kSafetyNetMs));
            ASSERT_EQ(alone.exitCode(), 0) << alone.readAllStandardError().toStdString();
            reference_.push_back(ReadAll(Answer(i)));
            ASSERT_FALSE(reference_.back().isEmpty());
            QFile::remove(Answer(i));
        }
        starts_.clear();
        errors_.clear();
    }

    // Holds the program folder's lock, as another account's conversion would, before the burst
    // comes: every start that converts on its own must wait for it, so the conversions overlap
    // whatever the machine's speed. Taken before any start is launched, so that no start can
    // take it first on a loaded machine.
    void TakeTheLock() { ASSERT_EQ(holder_->TryLock(), Platform::LockFile::Attempt::Taken); }

    // Whether start i has said that its own conversion waits for this process's lock; a start
    // handed over to a waiting instance is told that it waits too, in other words.
    bool WaitsItself(size_t i)
    {
        const QByteArray &said = Said(i);
        return said.contains("held by process " + QByteArray::number(::getpid())) && said.contains(". Waiting up to ");
    }
    static constexpr char kHandedOverWaits[] = "handed over to the running instance waits for them up to";

    // Lets go of the lock once `waiting` starts have said that they wait for it.
    void LetGoOnceWaitedFor(int waiting)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                int said = 0;
                for (size_t i = 0; i < starts_.size(); ++i)
                    said += WaitsItself(i) ? 1 : 0;
                return said >= waiting;
            },
            kSafetyNetMs));
        holder_->Unlock();
    }

    // Every start ended with 0 and wrote the answer a start alone writes, byte for byte.
    void ExpectEveryAnswerRight()
    {
        ASSERT_TRUE(AllEnded());
        for (size_t i = 0; i < starts_.size(); ++i) {
            EXPECT_EQ(starts_[i]->exitCode(), 0) << "start " << i << ": " << errors_[i].toStdString();
            EXPECT_EQ(ReadAll(Answer(int(i))), reference_[i % reference_.size()]) << "start " << i;
        }
    }

    QTemporaryDir dir_;
    const std::unique_ptr<QTemporaryDir> tempDir_ = ShortTemporaryDir();
    QString app_, work_, temp_;  // the program folder, the folder of requests and answers
    FixedClock clock_;
    std::shared_ptr<FileRegistryStore> registry_;
    std::vector<std::unique_ptr<QProcess>> starts_;
    std::vector<QByteArray> errors_;
    std::vector<QByteArray> reference_;
    std::optional<Platform::LockFile> holder_;  // in the test's program folder
};

// Another account made the folder of this user's hand-over first (as root: a throwaway account's
// folder; else a link, which another account could have planted just as well). No start can hand
// over, so each converts on its own, one after the other.
TEST_F(FolderLockTest, AHandOverFolderAnotherAccountMadeFirst)
{
    ASSERT_NO_FATAL_FAILURE(MakeReferenceAnswers());
    const QString planted = temp_ + QStringLiteral("/orvex-link-") + QString::number(::geteuid());
    ASSERT_TRUE(QDir(planted).removeRecursively());  // the reference starts' own
    const auto account = ThrowawayAccount::Make();
    if (account) {
        ASSERT_TRUE(QDir().mkpath(planted));
        ::chmod(QFile::encodeName(planted).constData(), 0700);
        ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), account->uid(), account->gid()), 0);
    } else {
        ASSERT_TRUE(QFile::link(app_, planted));
    }
    WriteAll(app_ + QStringLiteral("OrvexLink.log"), {});  // written only when it exists
    ASSERT_NO_FATAL_FAILURE(TakeTheLock());
    for (int i = 0; i < kBurst; ++i)
        Start(i);
    ASSERT_NO_FATAL_FAILURE(LetGoOnceWaitedFor(kBurst));
    ASSERT_NO_FATAL_FAILURE(ExpectEveryAnswerRight());
    // Why is no failure of theirs: the program log says it, standard error does not.
    EXPECT_EQ(ReadAll(app_ + QStringLiteral("OrvexLink.log")).count("The folder " + QFile::encodeName(planted)),
              kBurst);
    for (size_t i = 0; i < starts_.size(); ++i)
        EXPECT_FALSE(errors_[i].contains(QFile::encodeName(planted))) << errors_[i].toStdString();
}

// Two accounts convert in one program folder at once: each has its own hand-over, and the
// folder's lock keeps the two first instances apart.
TEST_F(FolderLockTest, TwoAccountsInOneProgramFolder)
{
    const auto account = ThrowawayAccount::Make();
    if (!account)
        GTEST_SKIP() << "a second account takes root to make";
    ASSERT_NO_FATAL_FAILURE(MakeReferenceAnswers());
    ASSERT_NO_FATAL_FAILURE(TakeTheLock());
    for (int i = 0; i < kBurst; ++i)
        Start(i, Session::None, i % 2 ? account.get() : nullptr);
    // The first instance of each account waits; the others hand their conversions to it.
    ASSERT_NO_FATAL_FAILURE(LetGoOnceWaitedFor(2));
    ASSERT_NO_FATAL_FAILURE(ExpectEveryAnswerRight());
}

// Starts with and without a desktop session find the same running instance: while the first
// one waits for the folder's lock, every later start hands its conversion to it, whichever
// session either has.
TEST_F(FolderLockTest, StartsWithAndWithoutXdgRuntimeDirFindOneAnother)
{
    ASSERT_NO_FATAL_FAILURE(MakeReferenceAnswers());
    ASSERT_NO_FATAL_FAILURE(TakeTheLock());
    const QByteArray held = "held by process " + QByteArray::number(::getpid());
    for (int i = 0; i < kBurst; ++i) {
        Start(i, i % 2 ? Session::Desktop : Session::None);
        // It waits for the lock itself, or it has handed its conversion to a running instance,
        // which tells it at once that the conversion waits for the lock, and how long at most.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return WaitsItself(size_t(i))
                       || (Said(size_t(i)).contains(kHandedOverWaits) && Said(size_t(i)).contains(held)
                           && Said(size_t(i)).contains(QFile::encodeName(Request(i))));
            },
            kSafetyNetMs))
            << "start " << i << ": " << errors_[size_t(i)].toStdString();
    }
    holder_->Unlock();
    ASSERT_NO_FATAL_FAILURE(ExpectEveryAnswerRight());
    int firstInstances = 0;
    for (size_t i = 0; i < starts_.size(); ++i)
        firstInstances += WaitsItself(i) ? 1 : 0;
    EXPECT_EQ(firstInstances, 1);
}

// A lock no process lets go of in time: the wait names the holder, ends after its limit, and the
// conversion ends with 1 and the reason, said once, in the log file too. A window's function
// reports it in one box.
TEST_F(FolderLockTest, AWaitForTheLockNamesItsHolderAndEnds)
{
    ASSERT_EQ(holder_->TryLock(), Platform::LockFile::Attempt::Taken);
    WorkingFilesLock::SetWaitLimit(std::chrono::milliseconds(300));
    auto ui = std::make_shared<RecordingUiServices>();
    SetUi(ui);
    const QString held = QStringLiteral("held by process %1").arg(::getpid());

    QString out = Answer(0);
    bool answered = true;
    QString reason;
    modNational::ConvertSorvo(Request(0), out, work_ + QStringLiteral("answer-0.log"), QString(), &answered, &reason);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(reason.contains(held) && reason.contains(WorkingFilesLock::Path())) << reason.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(ReadAll(work_ + QStringLiteral("answer-0.log")).contains(held.toUtf8()));
    EXPECT_TRUE(ui->boxes.empty());

    EXPECT_FALSE(modNational::SendAdisFileToHerd(Request(0)));
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_TRUE(ui->boxes[0].text.startsWith(QStringLiteral("70 "))) << ui->boxes[0].text.toStdString();
    EXPECT_TRUE(ui->boxes[0].text.contains(held)) << ui->boxes[0].text.toStdString();

    // Let go: the function has the working files again.
    holder_->Unlock();
    ui->boxes.clear();
    modNational::CheckOfficialIds(clsAdisDataLines(), 14);
    EXPECT_TRUE(ui->boxes.empty());
}

// A program folder the user may not write, where no lock file is yet: the run ends with 1 and
// says once why, on standard error and in its log file.
TEST_F(FolderLockTest, AProgramFolderTheUserMayNotWrite)
{
    const auto account = ThrowawayAccount::Make();
    if (!account && ::geteuid() == 0)
        GTEST_SKIP() << "root writes every folder, and no second account could be made";
    QFile::remove(WorkingFilesLock::Path());
    ASSERT_TRUE(QFile::copy(work_ + QLatin1String(kRequests[0]), Request(0)));
    ::chmod(QFile::encodeName(app_).constData(), 0555);
    QProcess &start = Start(0, Session::None, account.get());
    ASSERT_TRUE(AllEnded());
    ::chmod(QFile::encodeName(app_).constData(), 0777);
    EXPECT_EQ(start.exitCode(), 1);
    const QByteArray said = errors_[0];
    EXPECT_EQ(said.count("OrvexLink.lock"), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("cannot be locked")) << said.toStdString();
    EXPECT_FALSE(QFile::exists(Answer(0)));
}

// The lock file removed while a conversion uses the working files (here by the herd system's
// exchange itself): the conversion stops, ends with 1 and says why, and writes no answer.
TEST_F(FolderLockTest, AConversionWhoseLockFileIsRemovedWritesNoAnswer)
{
    const QString iso = app_ + QStringLiteral("removing-iso");
    WriteAll(iso, QStringLiteral("#!/bin/sh\nrm -f '%1'\nexec '%2' \"$@\"\n")
                      .arg(WorkingFilesLock::Path(), app_ + QStringLiteral("herd-iso"))
                      .toUtf8());
    ::chmod(QFile::encodeName(iso).constData(), 0755);
    UseStandInHerd(app_ + QStringLiteral("herd.db"), iso);
    QProcess &start = Start(0);
    ASSERT_TRUE(AllEnded());
    EXPECT_EQ(start.exitCode(), 1);
    EXPECT_TRUE(errors_[0].contains("was removed or replaced while they were in use")) << errors_[0].toStdString();
    EXPECT_FALSE(QFile::exists(Answer(0)));
    EXPECT_TRUE(ReadAll(work_ + QStringLiteral("answer-0.log")).contains("was removed or replaced"));
}

// Starts 0.1 s apart, of two accounts where they can be made, while the lock file and the
// hand-over files are removed every few milliseconds throughout: a start may fail, with 1 and
// its reason and no answer, but never writes a wrong answer.
TEST_F(FolderLockTest, ABurstWhileTheLockFileIsRemovedThroughoutWritesNoWrongAnswer)
{
    ASSERT_NO_FATAL_FAILURE(MakeReferenceAnswers());
    const auto account = ThrowawayAccount::Make();
    std::atomic<bool> stop{false};
    const QByteArray lockFile = QFile::encodeName(WorkingFilesLock::Path());
    const QString temp = temp_;
    std::thread remover([&stop, lockFile, temp] {
        while (!stop) {
            ::unlink(lockFile.constData());
            for (const QString &folder : QDir(temp).entryList({QStringLiteral("orvex-link-*")}, QDir::Dirs))
                for (const QString &file : QDir(temp + QLatin1Char('/') + folder).entryList(QDir::Files | QDir::System))
                    ::unlink(QFile::encodeName(temp + QLatin1Char('/') + folder + QLatin1Char('/') + file).constData());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    constexpr int kStarts = 20;
    for (int i = 0; i < kStarts; ++i) {
        Start(i, Session::None, i % 2 && account ? account.get() : nullptr);
        QTest::qWait(100);
    }
    const bool ended = AllEnded();
    stop = true;
    remover.join();
    ASSERT_TRUE(ended);
    int answered = 0;
    for (size_t i = 0; i < starts_.size(); ++i) {
        if (starts_[i]->exitCode() == 0) {
            ++answered;
            EXPECT_EQ(ReadAll(Answer(int(i))), reference_[i % reference_.size()]) << "start " << i;
        } else {
            EXPECT_EQ(starts_[i]->exitCode(), 1) << "start " << i;
            EXPECT_FALSE(QFile::exists(Answer(int(i)))) << "start " << i;
            EXPECT_FALSE(errors_[i].trimmed().isEmpty()) << "start " << i;
        }
    }
    std::cout << answered << " of " << kStarts << " starts answered, the others ended with 1\n";
}

// An account that may only read the program folder holds a lock on the lock file an earlier
// version made readable by all (by flock, then by an fcntl read lock, through a descriptor for
// reading): the owner's conversion is not held up, and the lock file it leaves cannot even be
// opened by that account.
TEST_F(FolderLockTest, AnAccountThatMayOnlyReadTheProgramFolderBlocksNobody)
{
    const auto owner = ThrowawayAccount::Make();
    const auto reader = ThrowawayAccount::Make();
    if (!owner || !reader)
        GTEST_SKIP() << "two more accounts take root to make";
    ASSERT_NO_FATAL_FAILURE(MakeReferenceAnswers());
    holder_.reset();
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(owner->uid()).arg(owner->gid()), app_}),
        0);
    ::chmod(QFile::encodeName(app_).constData(), 0755);
    ::chmod(QFile::encodeName(temp_).constData(), 01777);
    const QByteArray lockFile = QFile::encodeName(WorkingFilesLock::Path());
    // 0: the reader holds its lock; 3: it could not open or lock the file.
    auto holdAsReader = [&](bool byFcntl) {
        auto process = std::make_unique<QProcess>();
        const uid_t uid = reader->uid();
        const gid_t gid = reader->gid();
        process->setChildProcessModifier([uid, gid, byFcntl, lockFile] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(125);
            const int fd = ::open(lockFile.constData(), O_RDONLY);
            struct flock range {};
            range.l_type = F_RDLCK;
            range.l_whence = SEEK_SET;
            if (fd < 0 || (byFcntl ? ::fcntl(fd, F_SETLK, &range) : ::flock(fd, LOCK_EX | LOCK_NB)) != 0)
                ::_exit(3);
        });
        process->start(QStringLiteral("sleep"), {QStringLiteral("600")});
        EXPECT_TRUE(process->waitForStarted(60000));
        return process;
    };
    for (const bool byFcntl : {false, true}) {
        SCOPED_TRACE(byFcntl ? "fcntl" : "flock");
        QFile::remove(WorkingFilesLock::Path());
        WriteAll(WorkingFilesLock::Path(), QByteArray());
        ASSERT_EQ(::chown(lockFile.constData(), owner->uid(), owner->gid()), 0);
        ::chmod(lockFile.constData(), 0644);
        auto holding = holdAsReader(byFcntl);
        // The reader's lock, as this process sees it: the file cannot be locked for writing.
        auto readerHolds = [&] {
            const int fd = ::open(lockFile.constData(), O_RDWR | O_CLOEXEC);
            struct flock range {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            const bool held = fd >= 0
                              && (byFcntl ? ::fcntl(fd, F_GETLK, &range) == 0 && range.l_type != F_UNLCK
                                          : ::flock(fd, LOCK_EX | LOCK_NB) != 0);
            ::close(fd);
            return held;
        };
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return readerHolds() || holding->state() == QProcess::NotRunning; }, kSafetyNetMs));
        ASSERT_EQ(holding->state(), QProcess::Running) << "the reader could not lock the file";
        const int i = byFcntl ? 1 : 0;
        QProcess &start = Start(i, Session::None, owner.get());
        ASSERT_TRUE(AllEnded());
        EXPECT_EQ(start.exitCode(), 0) << errors_[size_t(i)].toStdString();
        EXPECT_EQ(ReadAll(Answer(i)), reference_[size_t(i)]);
        auto shut = holdAsReader(byFcntl);
        ASSERT_TRUE(shut->waitForFinished(60000));
        EXPECT_EQ(shut->exitCode(), 3) << "the reader locked the new lock file";
        holding->kill();
        holding->waitForFinished();
    }
}

}  // namespace
