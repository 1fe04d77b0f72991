// The fuzz targets' seed inputs (and any input a fuzz run found crashing, once added to the
// corpus) replayed in the normal build: the reader, the writer and the dictionary loader must
// answer each with a result, never with a crash or a stray exception.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/adis/AdisTestSupport.h"
#include "common/OrvexError.h"
#include "common/modCommon.h"

namespace {

QString CorpusDir(const char *target)
{
    return QDir(QStringLiteral(ORVEX_TEST_DATA_DIR "/../../../fuzz/corpus/")).filePath(QString::fromLatin1(target));
}

QStringList CorpusFiles(const char *target)
{
    const QDir dir(CorpusDir(target));
    QStringList files;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

struct CommandLineScope {
    bool old = modCommon::CommandLineMode;
    CommandLineScope() { modCommon::CommandLineMode = true; }
    ~CommandLineScope() { modCommon::CommandLineMode = old; }
};

}  // namespace

TEST(FuzzRegression, EveryReaderInputReadsAndWritesBackWithoutFault)
{
    AdisTest::UiScope ui;
    CommandLineScope commandLine;
    QTemporaryDir temp;
    const QString out = temp.filePath(QStringLiteral("out.adi"));
    auto dict = std::make_shared<clsAdisDataDict>();
    ASSERT_TRUE(dict->Load(CorpusDir("adis_dict") + QStringLiteral("/national-like.ini")));
    const QStringList files = CorpusFiles("adis_read");
    ASSERT_FALSE(files.isEmpty());
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        QStringList log;
        clsAdisDataFile file;
        bool read = false;
        ASSERT_NO_THROW(read = file.Read(path, &log, dict));
        if (!read)
            continue;
        ASSERT_NO_THROW(file.WriteData(nullptr, out));
        // The way the link reads a herd answer: the file's own requests give the keys.
        if (file.RequestEvents()->Count() > 0) {
            clsAdisDataFile answer;
            ASSERT_NO_THROW(answer.Read(path, &log, dict, file.RequestEvents(), {.checkEventNo = false}));
            ASSERT_NO_THROW(answer.WriteData(file.RequestEvents(), out));
        }
    }
    EXPECT_TRUE(ui.ui->boxes.empty());
}

TEST(FuzzRegression, EveryDictionaryInputLoadsOrRaisesTheLibraryError)
{
    AdisTest::UiScope ui;
    QTemporaryDir temp;
    const QString saved = temp.filePath(QStringLiteral("saved.ini"));
    const QStringList files = CorpusFiles("adis_dict");
    ASSERT_FALSE(files.isEmpty());
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        clsAdisDataDict dict;
        try {
            if (dict.Load(path)) {
                dict.Save(saved);
                clsAdisDataDict again;
                again.Load(saved);
            }
        } catch (const OrvexError &) {
            // A missing or duplicate entry may be passed on as the library's error.
        } catch (const std::exception &e) {
            ADD_FAILURE() << "unexpected exception: " << e.what();
        }
    }
}
