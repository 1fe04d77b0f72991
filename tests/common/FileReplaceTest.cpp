// Replacing files in a folder that refuses new files: the temporary file of an atomic replace
// (and the lock file of a locked rewrite) cannot be made there, but the files themselves may be
// written, so they are rewritten in place. And links at the names of replaced files.
#include "tests/common/CommonFixture.h"
#include "common/ProfileFile.h"
#include "common/TextFile.h"
#include "common/modUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FolderHandle.h"

namespace {

bool FolderTakesNewFiles(const QString &folder)
{
    QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.remove();
    return true;
}

}  // namespace

class FileReplaceTest : public CommonFixture {
protected:
    void TearDown() override
    {
        if (immutable_)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder_});
        QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        CommonFixture::TearDown();
    }

    // Makes the folder refuse new files: no write right, or, for a user whom rights do not stop,
    // the immutable attribute (existing files stay writable).
    bool CloseFolder()
    {
        QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (!FolderTakesNewFiles(folder_))
            return true;
        immutable_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder_}) == 0;
        return immutable_ && !FolderTakesNewFiles(folder_);
    }

    QString folder_;
    bool immutable_ = false;
};

TEST_F(FileReplaceTest, FilesAreRewrittenInPlaceWhereTheFolderRefusesNewFiles)
{
    folder_ = Path("closed");
    ASSERT_TRUE(QDir().mkpath(folder_));
    const QString text = folder_ + QStringLiteral("/answer.txt");
    const QString ini = folder_ + QStringLiteral("/link.ini");
    Write(text, "old answer, longer than the new one\r\n");
    Write(ini, "[Settings]\r\nHerdNo=1-1\r\n");
    Write(folder_ + QStringLiteral("/user.reg"), "Windows Registry Editor Version 5.00\r\n");
    SetRegistry(std::make_shared<FileRegistryStore>(Path("machine.reg"), folder_ + QStringLiteral("/user.reg")));
    if (!CloseFolder())
        GTEST_SKIP() << "cannot make a folder that refuses new files here";

    QString error;
    EXPECT_TRUE(TextFile::WriteWindows1252Atomic(text, QStringLiteral("new\r\n"), &error)) << error.toStdString();
    EXPECT_EQ(Read(text), "new\r\n");

    // Content that cannot be made leaves the old file as it was.
    bool produced = true;
    EXPECT_FALSE(TextFile::WriteStreamAtomic(
        text,
        [](const TextFile::StreamWriter &write) {
            write("partial", 7);
            return false;
        },
        &produced));
    EXPECT_FALSE(produced);
    EXPECT_EQ(Read(text), "new\r\n");

    EXPECT_TRUE(
        modUtils::IniWriteString(QStringLiteral("7-2"), QStringLiteral("Settings"), QStringLiteral("HerdNo"), ini));
    EXPECT_EQ(Read(ini), "[Settings]\r\nHerdNo=7-2\r\n");

    const QString key = QStringLiteral("Software\\Kavrel\\Orvex Deru DO");
    EXPECT_TRUE(
        modUtils::RegWriteString(QStringLiteral("in.txt"), RegRoot::CurrentUser, key, QStringLiteral("IsoCLInFile")));
    QString value;
    EXPECT_TRUE(modUtils::RegReadString(value, RegRoot::CurrentUser, key, QStringLiteral("IsoCLInFile")));
    EXPECT_EQ(value, QStringLiteral("in.txt"));

    // A file that is missing still cannot be made there.
    EXPECT_FALSE(TextFile::WriteWindows1252Atomic(folder_ + QStringLiteral("/new.txt"), QStringLiteral("x")));
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files).size(), 3);
}

// Links at the name of a file that is replaced: the program folder's files are never written
// through one (another account of a shared program folder may have planted it); elsewhere the
// owner's own link is followed, but not one that another account planted in a folder others may
// write. A checked target is written where it was checked, whatever its path names later.
TEST_F(FileReplaceTest, WritesFollowOnlyTheLinksTheyMayAndACheckedTargetStaysWhereItWasChecked)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    const auto expectVictimUnchanged = [&] {
        EXPECT_EQ(Read(victim), "keep");
        EXPECT_FALSE(QFileInfo(victim).isSymLink());
    };
    Write(victim, "keep");

    // A working file and the program log of the program folder.
    ASSERT_TRUE(QFile::link(victim, Path("~isoin.dat")));
    EXPECT_TRUE(TextFile::WriteBytesAtomic(Path("~isoin.dat"), "request"));
    EXPECT_FALSE(QFileInfo(Path("~isoin.dat")).isSymLink());
    EXPECT_EQ(Read(Path("~isoin.dat")), "request");
    ASSERT_TRUE(QFile::link(victim, Path("OrvexLink.log")));
    modUtils::WriteProgramLog(QStringLiteral("a line"));
    expectVictimUnchanged();

    // The owner's own link outside the program folder: followed.
    const QString settings = outside.filePath(QStringLiteral("settings.reg"));
    Write(outside.filePath(QStringLiteral("real.reg")), "old");
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("real.reg")), settings));
    EXPECT_TRUE(TextFile::WriteBytesAtomic(settings, "new"));
    EXPECT_TRUE(QFileInfo(settings).isSymLink());
    EXPECT_EQ(Read(outside.filePath(QStringLiteral("real.reg"))), "new");

    // A link planted at a checked target after the check is replaced, not followed.
    const QString answer = outside.filePath(QStringLiteral("answer.txt"));
    {
        TextFile::CheckedTarget target(answer);
        target.Hold();
        ASSERT_TRUE(QFile::link(victim, answer));
        EXPECT_TRUE(TextFile::WriteBytesAtomic(answer, "answer"));
    }
    expectVictimUnchanged();
    EXPECT_FALSE(QFileInfo(answer).isSymLink());
    EXPECT_EQ(Read(answer), "answer");

    // A NUL would cut the name: nothing is written.
    EXPECT_FALSE(TextFile::WriteBytesAtomic(Path("sorvo_dd.ini") + QChar(0) + QStringLiteral("x"), "answer"));
    EXPECT_FALSE(QFileInfo::exists(Path("sorvo_dd.ini")));
    EXPECT_FALSE(Platform::FolderHandle::Open(outside.path())->FoldsCase());

    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another account takes root";
    const QString drop = outside.filePath(QStringLiteral("drop"));
    ASSERT_TRUE(QDir().mkpath(drop));
    ASSERT_EQ(::chmod(QFile::encodeName(drop).constData(), 01777), 0);
    const QString planted = drop + QStringLiteral("/answer.txt");
    ASSERT_TRUE(QFile::link(victim, planted));
    ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), 64101, 64101), 0);
    EXPECT_EQ(
        Platform::ResolveForWriting(planted).refusal,
        QStringLiteral("%1 is a link of another account in the folder %2, which others may write").arg(planted, drop));
    EXPECT_FALSE(TextFile::WriteBytesAtomic(planted, "answer"));
    expectVictimUnchanged();
}
