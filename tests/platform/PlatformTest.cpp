// What callers rely on from the platform layer, beyond what the tests of its callers show: a file
// lock excludes a second holder until it is released, the instance folder is private only when
// nobody else may enter it, and a replaced file gets a new stamp even within the clock's
// resolution.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/FileLock.h"
#include "platform/FileStamp.h"
#include "platform/InstanceChannel.h"

namespace {

void WriteFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = QDateTime())
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    ASSERT_TRUE(file.flush());  // a later flush would set the modification time again
    if (modified.isValid()) {
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

TEST(FileItselfLockTest, ExcludesASecondHolderUntilReleased)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("user.reg"));
    WriteFile(path, "x");

    auto first = std::make_unique<Platform::FileItselfLock>(path);
    ASSERT_TRUE(first->Locked(0));
    Platform::FileItselfLock second(path);
    EXPECT_FALSE(second.Locked(0));
    first.reset();
    EXPECT_TRUE(second.Locked(0));

    // A file that cannot be opened is never reported locked.
    EXPECT_FALSE(Platform::FileItselfLock(dir.filePath(QStringLiteral("missing"))).Locked(0));
}

TEST(InstanceChannelTest, AFolderIsPrivateOnlyWhenNobodyElseMayReadOrWriteIt)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("instances"));
    ASSERT_TRUE(QDir().mkpath(folder));
    constexpr auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const struct {
        QFileDevice::Permissions permissions;
        bool isPrivate;
    } cases[] = {
        {owner, true},
        {owner | QFileDevice::ExeGroup | QFileDevice::ExeOther, true},  // enter, but neither list nor plant
        {owner | QFileDevice::ReadGroup | QFileDevice::ExeGroup, false},
        {owner | QFileDevice::WriteOther | QFileDevice::ExeOther, false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(QFile::setPermissions(folder, c.permissions));
        EXPECT_EQ(Platform::FolderPrivateToUser(folder), c.isPrivate) << int(c.permissions);
    }
    QFile::setPermissions(folder, owner);
    EXPECT_EQ(Platform::LocalServerAddress(folder, QStringLiteral("orvex-link-1")),
              folder + QStringLiteral("/orvex-link-1"));
}

TEST(FileStampTest, OnlyFilesHaveStampsAndAReplacedFileGetsANewOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("link.ini"));
    EXPECT_FALSE(Platform::StampOf(path));
    EXPECT_FALSE(Platform::StampOf(dir.path()));

    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1765000000000);
    WriteFile(path, "[A]\r\n", modified);
    const auto before = Platform::StampOf(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 5);
    EXPECT_EQ(Platform::StampOf(path), before);

    // Replaced by a file of the same size and modification time, as an atomic replace within the
    // clock's resolution leaves it.
    const QString next = dir.filePath(QStringLiteral("link.ini.new"));
    WriteFile(next, "[B]\r\n", modified);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(next, path));
    const auto after = Platform::StampOf(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size, before->size);
    EXPECT_EQ(after->modified, before->modified);
    EXPECT_NE(after, before);
}

}  // namespace
