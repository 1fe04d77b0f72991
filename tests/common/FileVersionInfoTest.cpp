// The version block (its byte layout, the walk over it) and CFileVersionInfo on real program
// files: OrvexLink, which carries its block, this test program, which carries none, a file
// that is not a program, a missing file, and copies of a program given a block of our own.
#include "common/FileVersionInfo.h"
#include "common/VersionResource.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Gives two translations and an empty FileDescription for the tests to probe. If the template
// fails to parse, the test is marked failed and an empty resource is returned instead of throwing
// from value().
VersionResource SampleResource()
{
    QString error;
    std::optional<VersionResource> r = ParseVersionTemplate(QStringLiteral("Fixed.FileVersion=1.0.1.0\n"
                                                                           "Fixed.ProductVersion=1.2.3.4\n"
                                                                           "Translation=0409 04b0, 0407 04e4\n"
                                                                           "CompanyName=Kavrel\n"
                                                                           "FileDescription=\n"
                                                                           "ProductName=Orvex ISO Remote\n"
                                                                           "ProductVersion=1.01\n"
                                                                           "LegalCopyright=Copyright \u00a9 Kavrel\n"),
                                                            &error);
    EXPECT_TRUE(r) << error.toStdString();
    return r.value_or(VersionResource());
}

QString Text(QByteArrayView block, const char16_t *path)
{
    const std::optional<QByteArrayView> v = QueryVersionValue(block, path);
    return v ? VersionText(*v) : QStringLiteral("<none>");
}

// A copy of a program (this test) whose version section holds the given bytes.
QString ProgramWithSection(const QTemporaryDir &dir, const QByteArray &section)
{
    const QString blockFile = dir.filePath(QStringLiteral("block.bin"));
    QFile f(blockFile);
    // Every failure, here or in objcopy, gives an empty path, which the callers assert against.
    if (!f.open(QIODevice::WriteOnly) || f.write(section) != section.size())
        return QString();
    f.close();
    const QString program = dir.filePath(QStringLiteral("program"));
    // Each call in one folder reuses the same output name, so the copy made by an earlier call is
    // removed first.
    QFile::remove(program);
    QProcess objcopy;
    // objcopy adds the block under VersionSectionName to a copy of the running test program,
    // leaving the original untouched.
    objcopy.start(QStringLiteral("objcopy"), {QStringLiteral("--add-section"),
                                              QStringLiteral("%1=%2").arg(QLatin1String(VersionSectionName), blockFile),
                                              QCoreApplication::applicationFilePath(), program});
    // A run that takes longer than a minute, or one that exits non-zero, gives no program.
    if (!objcopy.waitForFinished(60000) || objcopy.exitCode() != 0)
        return QString();
    return program;
}

}  // namespace

TEST(VersionBlockTest, LayoutOfTheWindowsVersionResource)
{
    const QByteArray block = BuildVersionBlock(SampleResource());
    // The root header fills bytes 0 to 6, and the 15-character key in UTF-16 fills bytes 6 to 36.
    // Its NUL at 36 and padding to the 4-byte boundary bring the fixed record to offset 40. The
    // 52-byte record then ends at 92.
    ASSERT_GE(block.size(), 92);
    const auto w16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(block.constData() + at); };
    const auto w32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(block.constData() + at); };
    EXPECT_EQ(w16(0), block.size());  // wLength of the root: the whole block
    EXPECT_EQ(w16(2), 52);            // wValueLength: the fixed record
    EXPECT_EQ(w16(4), 0);             // binary
    // The key follows the three 16-bit header words, so it starts at offset 6.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(block.constData() + 6), 15),
              QStringLiteral("VS_VERSION_INFO"));
    EXPECT_EQ(w16(36), 0);            // the key's NUL, then padding to offset 40
    EXPECT_EQ(w32(40), 0xFEEF04BDu);  // signature
    EXPECT_EQ(w32(44), 0x00010000u);  // structure version
    EXPECT_EQ(w32(48), 0x00010000u);  // file version 1.0 ...
    EXPECT_EQ(w32(52), 0x00010000u);  // ... .1.0
    EXPECT_EQ(w32(56), 0x00010002u);  // product version 1.2 ...
    EXPECT_EQ(w32(60), 0x00030004u);  // ... .3.4
    EXPECT_EQ(w32(76), 1u);           // file type: application
    // The first child, "StringFileInfo", starts right after the record at offset 92.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(block.constData() + 98), 14),
              QStringLiteral("StringFileInfo"));
    // This is the child's header: its wLength at 92, wValueLength at 94 and wType at 96. Its key
    // therefore starts at 98.
    EXPECT_EQ(w16(94), 0);
    EXPECT_EQ(w16(96), 1);  // text node
}

TEST(VersionBlockTest, QueriesWalkTheBlockIgnoringLetterCase)
{
    const QByteArray block = BuildVersionBlock(SampleResource());
    // A path part matches a key without regard to letter case. The translation 0409 04b0 names the
    // string table 040904b0.
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904b0\\ProductName"), QStringLiteral("Orvex ISO Remote"));
    EXPECT_EQ(Text(block, u"\\stringfileinfo\\040904B0\\PRODUCTVERSION"), QStringLiteral("1.01"));
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904b0\\LegalCopyRight"), QStringLiteral("Copyright \u00a9 Kavrel"));
    // An empty value is left out; the strings belong to the first translation only.
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904b0\\FileDescription"), QStringLiteral("<none>"));
    // No table is built for the second translation 0407 04e4, so even a value held by the first
    // table is not found under it.
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040704e4\\CompanyName"), QStringLiteral("<none>"));
    const std::optional<QByteArrayView> translations = QueryVersionValue(block, u"\\VarFileInfo\\Translation");
    ASSERT_TRUE(translations);
    // There are two translations of four bytes each, the language word first. Read as one
    // little-endian 32-bit value, the code page therefore lands in the high half.
    ASSERT_EQ(translations->size(), 8);
    EXPECT_EQ(qFromLittleEndian<quint32>(translations->data()), 0x04b00409u);
    EXPECT_EQ(qFromLittleEndian<quint32>(translations->data() + 4), 0x04e40407u);
    // The path "\\" names the root's own value, which is the fixed record. It must read back as
    // the fixed fields the template gave.
    const std::optional<QByteArrayView> fixed = QueryVersionValue(block, u"\\");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(ReadFixedFileInfo(*fixed), SampleResource().fixed);
}

TEST(VersionBlockTest, DamagedBlocksGiveNoAnswer)
{
    const QByteArray block = BuildVersionBlock(SampleResource());
    // Every cut of the block: the root's length no longer fits, so nothing is found.
    for (qsizetype size = 0; size < block.size(); ++size)
        EXPECT_FALSE(QueryVersionValue(QByteArrayView(block).first(size), u"\\StringFileInfo\\040904b0\\ProductName"))
            << size;
    // A child claiming more than its parent holds, and a key without its NUL.
    QByteArray longChild = block;
    // Offset 92 holds the first child's wLength. Claiming more than the root holds makes the walk
    // into StringFileInfo fail, while the root's own value stays readable.
    qToLittleEndian<quint16>(0x7FFF, longChild.data() + 92);
    EXPECT_FALSE(QueryVersionValue(longChild, u"\\StringFileInfo\\040904b0\\ProductName"));
    EXPECT_TRUE(QueryVersionValue(longChild, u"\\"));
    // The block claims 8 bytes and its key starts at offset 6, leaving no room for the key's NUL
    // within its length.
    QByteArray tiny(8, '\0');
    qToLittleEndian<quint16>(8, tiny.data());
    tiny[6] = 'V';
    EXPECT_FALSE(QueryVersionValue(tiny, u"\\"));
    // Two FF bytes read as a length of 0xFFFF, which is more than the 64 bytes given.
    EXPECT_FALSE(QueryVersionValue(QByteArray(64, '\xff'), u"\\"));
}

TEST(VersionBlockTest, TemplateErrorsAreNamed)
{
    QString error;
    // The file version has two parts, not four. The error names both the line and the form that
    // was expected.
    EXPECT_FALSE(ParseVersionTemplate(QStringLiteral("Fixed.FileVersion=1.0\nTranslation=0409 04b0\n"), &error));
    EXPECT_EQ(error, QStringLiteral("line 1: expected a.b.c.d"));
    EXPECT_FALSE(ParseVersionTemplate(QStringLiteral("CompanyName=Kavrel\n"), &error));
    // Language and code page written without four hex digits each are refused.
    EXPECT_FALSE(ParseVersionTemplate(QStringLiteral("Translation=409 4b0\n"), &error));
}

TEST(FileVersionInfoTest, OrvexLinkCarriesItsVersion)
{
    CFileVersionInfo info;
    // ORVEX_LINK_EXE is the path of the built program, given by the build.
    ASSERT_TRUE(info.Load(QStringLiteral(ORVEX_LINK_EXE)));
    EXPECT_EQ(info.GetValue(CFileVersionInfo::CompanyName), QStringLiteral("Kavrel"));
    EXPECT_EQ(info.GetValue(CFileVersionInfo::ProductName), QStringLiteral("Orvex Deru DO"));
    EXPECT_EQ(info.GetValue(CFileVersionInfo::InternalName), QStringLiteral("OrvexLink"));
    EXPECT_EQ(info.GetValue(CFileVersionInfo::OriginalFilename), QStringLiteral("OrvexLink.exe"));
    EXPECT_EQ(info.GetValue(CFileVersionInfo::LegalCopyright), QStringLiteral("Copyright (C) Kavrel"));
    // A value may also be asked for by its name, which is matched without regard to case.
    EXPECT_EQ(info.GetValue(u"legalcopyright"), info.GetValue(CFileVersionInfo::LegalCopyright));
    EXPECT_FALSE(info.GetValue(CFileVersionInfo::ProductVersion).isEmpty());
    EXPECT_EQ(info.GetValue(CFileVersionInfo::Comments), QString());
    // Indices outside the named values give an empty text rather than a failure.
    EXPECT_EQ(info.GetValue(12), QString());
    EXPECT_EQ(info.GetValue(-1), QString());
    // The first translation comes back packed as in the list: language 0409 low, code page 04b0
    // high.
    EXPECT_EQ(info.Translation(), 0x04b00409u);
    EXPECT_EQ(info.FixedInfo().signature, FixedFileInfo::Signature);
    EXPECT_EQ(info.FilePath(), QStringLiteral(ORVEX_LINK_EXE));
}

TEST(FileVersionInfoTest, FilesWithoutVersionInformationLeaveItReset)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a program\n");
    f.close();
    // These are the test program itself, which has no block, a text file, a missing file, an empty
    // path, and a folder.
    for (const QString &path : {QCoreApplication::applicationFilePath(), text, dir.filePath(QStringLiteral("missing")),
                                QString(), dir.path()}) {
        CFileVersionInfo info;
        // Loading a good file first shows that a failing Load clears what was read before, not
        // just that nothing was read.
        ASSERT_TRUE(info.Load(QStringLiteral(ORVEX_LINK_EXE)));
        // A second Load first drops what the first one read.
        EXPECT_FALSE(info.Load(path)) << path.toStdString();
        EXPECT_FALSE(info.IsLoaded());
        EXPECT_EQ(info.FilePath(), QString());
        EXPECT_EQ(info.Translation(), 0u);
        EXPECT_EQ(info.FixedInfo(), FixedFileInfo());
        EXPECT_EQ(info.GetValue(CFileVersionInfo::ProductName), QString());
    }
}

TEST(FileVersionInfoTest, SectionOfAnotherProgramIsReadAndChecked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = ProgramWithSection(dir, BuildVersionBlock(SampleResource()));
    ASSERT_FALSE(good.isEmpty()) << "objcopy failed";
    CFileVersionInfo info;
    ASSERT_TRUE(info.Load(good));
    EXPECT_EQ(info.GetValue(CFileVersionInfo::ProductName), QStringLiteral("Orvex ISO Remote"));
    EXPECT_EQ(info.GetValue(CFileVersionInfo::ProductVersion), QStringLiteral("1.01"));
    // An empty string value is left out of the block, so the file reads as if it had none.
    EXPECT_EQ(info.GetValue(CFileVersionInfo::FileDescription), QString());

    // A block without a translation list is not version information.
    VersionResource noTranslation = SampleResource();
    noTranslation.translations.clear();
    const QString bad = ProgramWithSection(dir, BuildVersionBlock(noTranslation));
    ASSERT_FALSE(bad.isEmpty());
    // The good file is still loaded in info at this point, so this also checks that the failure
    // resets it.
    EXPECT_FALSE(info.Load(bad));
    EXPECT_FALSE(info.IsLoaded());

    // The root's wLength reads as 0x7F7F, far more than the 200 bytes, so no block is found.
    const QString garbage = ProgramWithSection(dir, QByteArray(200, '\x7f'));
    ASSERT_FALSE(garbage.isEmpty());
    EXPECT_FALSE(info.Load(garbage));
}
