// Replacing files in a folder that refuses new files: the temporary file of an atomic replace
// (and the lock file of a locked rewrite) cannot be made there, but the files themselves may be
// written, so they are rewritten in place.
#include "tests/common/CommonFixture.h"
#include "common/ProfileFile.h"
#include "common/TextFile.h"
#include "common/modUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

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
