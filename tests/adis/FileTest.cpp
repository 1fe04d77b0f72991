// The file reader, the writers, the dictionary's INI file and the severity scan.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <new>
#include <optional>

#include "tests/support/FixedClock.h"
#include "tests/adis/AdisTestSupport.h"
#include "common/modCommon.h"

using namespace AdisTest;

namespace {

// The header definition line each written data file starts with: the DH head, then the header
// items of eleven characters each, as DD number, width and resolution. Files built by hand below
// put it first so the reader finds a header.
const QString kHeaderDef = QStringLiteral("DH990001000000000800090000208000900003080009000040600090000624000900008080")
                           + "00900009080" + "00900012080";

// Lines of the bytes (CR LF ends), for readable failures.
QStringList Lines(const QByteArray &bytes) { return QString::fromLatin1(bytes).split(QStringLiteral("\r\n")); }

// Sets modCommon::CommandLineMode for one scope and restores the earlier value on leaving. With it
// on, the reader puts file errors into the log list instead of raising a box.
struct CommandLineScope {
    explicit CommandLineScope(bool on) : old(modCommon::CommandLineMode) { modCommon::CommandLineMode = on; }
    ~CommandLineScope() { modCommon::CommandLineMode = old; }
    bool old;
};

}  // namespace

// valid.adi read with the shared dictionary: the file keeps the very dictionary object passed in,
// and the header texts keep their padding.
TEST(AdisReader, ReadsValidFileWithHeaderAndBlocks)
{
    clsAdisDataFile file;
    QStringList log;
    const auto dict = MakeDictionary();
    ASSERT_TRUE(file.Read(DataPath("valid.adi"), &log, dict));
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    EXPECT_EQ(file.DataDict(), dict);
    EXPECT_EQ(file.Version(), QStringLiteral("2000"));
    EXPECT_EQ(file.Sender(), QStringLiteral("Kavrel Orvex Deru DO    "));
    EXPECT_EQ(file.SenderVersion(), QStringLiteral("202"));
    EXPECT_EQ(file.NationalVersion(), QStringLiteral("NAT1    "));
    EXPECT_EQ(file.ManufacturerVersion(), QStringLiteral("SORVO22 "));
    EXPECT_EQ(file.ProcessComputerType(), QString());

    const auto &blocks = *file.DataEvents();
    ASSERT_EQ(blocks.Count(), 3);
    // Blocks are keyed by the six-digit event number. Lines of a keyed event are keyed by their
    // key-item text with its padding, here the eight-character 50045 text.
    const auto first = blocks.Item("000001");
    ASSERT_EQ(first->DataLines()->Count(), 2);
    const auto cd = first->DataLines()->Item(QStringLiteral("CD\u00e9     "));
    ASSERT_TRUE(cd);
    // The CD line holds a null 50082 and an empty 50001, the two kinds the writer spells as ? and
    // |.
    EXPECT_TRUE(cd->ItemValues()->Item("50082")->Value().IsNull());
    EXPECT_TRUE(cd->ItemValues()->Item("50001")->Value().IsEmpty());
    EXPECT_EQ(first->DataLines()->Item(1)->ItemValues()->Item("50001")->Value(), Value(QDate(2023, 1, 15)));
    EXPECT_EQ(blocks.Item("000002")->DataLines()->Count(), 2);  // no key items: both lines kept
    // Event 3 has two key items, so its line key joins their texts with #, in the dictionary's key
    // order: 50082 first, then the padded 50045 text.
    EXPECT_EQ(blocks.Item("000003")->DataLines()->Item("2#XY      ")->ItemValues()->Item("50002")->Value(),
              Value(QTime(13, 5, 9)));
}

// Each message line is the right-aligned kind (Note, Warning or Error), the line number
// right-aligned in five places, then the text. The read still succeeds and keeps what passed.
TEST(AdisReader, MessageLines)
{
    clsAdisDataFile file;
    QStringList log;
    ASSERT_TRUE(file.Read(DataPath("messages.adi"), &log, MakeDictionary()));
    const QStringList expected = {
        "   Note in line:     4 Not supported Event number <9>",
        "  Error in line:     6 Syntax error. Can't read the D-line. Line skipped.",
        "  Error in line:     7 Error in preceding D-line. V-line skipped!",
        "Warning in line:     8 Unknown DD-number <50077>",
        "   Note in line:     8 Not supported DD-number <50099>",
        "   Note in line:    10 Key item is not unique, line skipped.",
        "  Error in line:    11 String length in D- and V-lines don't match.",
        "   Note in line:    12 Not supported Event number <5>",
        "  Error in line:    13 Error in SN line. This line and successive RN-line skipped.",
        "  Error in line:    15 Syntax error. Can't read the R-line, line skipped.",
        "  Error in line:    18 Syntax error. Can't read the R-line, line skipped.",
        "  Error in line:    18 No legal RN-line follow the SN-line. SN- and RN-lines skipped",
    };
    EXPECT_EQ(log, expected);
    // Requests in broken SN and RN pairs are dropped. Of the data only one block with one line
    // survives, and the unknown DD number 50077 is still kept with its text value.
    EXPECT_EQ(file.RequestEvents()->Count(), 0);
    ASSERT_EQ(file.DataEvents()->Count(), 1);
    const auto block = file.DataEvents()->Item(1);
    EXPECT_EQ(block->CollectionKey, QStringLiteral("000001"));
    EXPECT_EQ(block->DataLines()->Count(), 1);
    EXPECT_EQ(block->DataLines()->Item(1)->ItemValues()->Item("50077")->Value(), Value(QStringLiteral("abc")));

    // Without a list nothing is recorded, and the result is the same.
    clsAdisDataFile quiet;
    EXPECT_TRUE(quiet.Read(DataPath("messages.adi"), nullptr, MakeDictionary()));
}

// R lines build request events. A repeated event number goes under its key with #1, #2 and so on,
// counted by SubItems on the first key, and the repeats follow the other events in the list.
TEST(AdisReader, RequestsSubIndexesSearchRangesAndAnswerPath)
{
    clsAdisDataFile file;
    QStringList log;
    ASSERT_TRUE(file.Read(DataPath("requests.adi"), &log, MakeDictionary()));
    EXPECT_EQ(log, QStringList{"Warning in line:     9 Unknown DD-number <50077>"});
    // The answer path is taken from the file itself.
    EXPECT_EQ(file.OutFilePath(), QStringLiteral("/tmp/answer.adi"));
    const auto &requests = *file.RequestEvents();
    QStringList keys;
    for (size_t i = 0; i < size_t(requests.Count()); ++i)
        keys << requests.KeyAt(i);
    EXPECT_EQ(keys, (QStringList{"000001", "000003", "000001#1", "000001#2"}));
    EXPECT_EQ(requests.Item("000001")->SubItems(), 2);
    // The first request of event 1 shares the dictionary event's key-item list, while a repeat has
    // none.
    EXPECT_EQ(requests.Item("000001")->KeyItems(), file.DataDict()->Events()->Item("000001")->KeyItems());
    EXPECT_EQ(requests.Item("000001#1")->KeyItems()->Count(), 0);
    // A search range is found by event number and DD number, and an open upper bound reads as
    // null. Only event 3 has a range, and only for 50082.
    const auto range = file.GetSearchItem(3, 50082);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->LowValue(), Value(1.0));
    EXPECT_TRUE(range->HighValue().IsNull());
    // MaxRecords keeps the field's text with its blanks, not a number.
    EXPECT_EQ(requests.Item("000003")->SearchItems()->MaxRecords(), Value(QStringLiteral("   100")));
    EXPECT_EQ(file.GetSearchItem(1, 50082), nullptr);
    EXPECT_EQ(file.GetSearchItem(3, 50045), nullptr);
    // The request line sets 50082's width to 6, not the dictionary's 4.
    EXPECT_EQ(requests.Item("000003")->Items()->Item("50082")->Length(), 6);
}

// File-level failures. Without command-line mode each raises a critical Error box and only the
// header message goes to the log. With it, the reason goes into the log and no box is added.
TEST(AdisReader, FileErrorsAndOddFiles)
{
    UiScope scope;
    const auto dict = MakeDictionary();
    clsAdisDataFile file;
    QStringList log;
    {
        CommandLineScope cl(false);
        EXPECT_FALSE(file.Read(DataPath("missing.adi"), &log, dict));
        EXPECT_FALSE(file.Read(DataPath("no_header.adi"), &log, dict));
        // The box tells the user; the message line is there for a log as well.
        EXPECT_EQ(log, QStringList{"  Error in line:     1 No ADIS header line (DH or VH) at the start of the file."});
        log.clear();
        ASSERT_EQ(scope.ui->boxes.size(), 2u);
        // The box text is the reason, a CR, then the path.
        EXPECT_EQ(scope.ui->boxes[0].text, "File not found:\r" + DataPath("missing.adi"));
        EXPECT_EQ(scope.ui->boxes[0].title, QStringLiteral("Error"));
        EXPECT_EQ(scope.ui->boxes[0].icon, MsgIcon::Critical);
        EXPECT_EQ(scope.ui->boxes[1].text, "Invalid ADIS file!\r" + DataPath("no_header.adi"));
    }
    {
        CommandLineScope cl(true);
        EXPECT_FALSE(file.Read(DataPath("missing.adi"), &log, dict));
        EXPECT_FALSE(file.Read(DataPath("no_header.adi"), &log, dict));
        EXPECT_EQ(log, (QStringList{"File not found: " + DataPath("missing.adi"),
                                    "  Error in line:     1 No ADIS header line (DH or VH) at the start of the file.",
                                    "Invalid ADIS file: " + DataPath("no_header.adi")}));
        // Still two: command-line mode added no box.
        EXPECT_EQ(scope.ui->boxes.size(), 2u);
    }
    log.clear();
    // An empty file fails but still records the path it was given.
    EXPECT_FALSE(file.Read(DataPath("empty.adi"), &log, dict));
    EXPECT_EQ(file.FilePath(), DataPath("empty.adi"));
    EXPECT_EQ(log, QStringList{"  Error in line:     1 The file is empty."});
    // Without the header check a headerless file reads.
    EXPECT_TRUE(file.Read(DataPath("no_header.adi"), nullptr, dict, nullptr, {.checkAdisFile = false}));
    EXPECT_EQ(file.DataEvents()->Count(), 1);

    // A file of NUL bytes says so in the log (the national program judges the log by its worst line).
    QTemporaryDir nulDir;
    const QString nul = nulDir.filePath("nul.adi");
    WriteAll(nul, QByteArray(300, '\0'));
    log.clear();
    {
        CommandLineScope cl(true);
        EXPECT_FALSE(file.Read(nul, &log, dict));
    }
    EXPECT_EQ(log, (QStringList{"  Error in line:     1 The file holds NUL bytes instead of an ADIS header line.",
                                "Invalid ADIS file: " + nul}));

    // A header definition that cannot be read ends the reading; the fields before it are taken.
    QTemporaryDir dir;
    const QString badHeader = dir.filePath("bad_header.adi");
    WriteAll(badHeader, "DH990001"
                        "00900006240"
                        "009000020x0\r\nVH990001"
                        "Kavrel Orvex Deru DO    "
                        "2000    \r\nZN\r\n");
    clsAdisDataFile partial;
    EXPECT_FALSE(partial.Read(badHeader, &log, dict));
    // The sender, defined before the bad item, is filled. The version, whose definition could not
    // be read, stays empty.
    EXPECT_EQ(partial.Sender(), QStringLiteral("Kavrel Orvex Deru DO    "));
    EXPECT_EQ(partial.Version(), QString());
}

TEST(AdisReader, FileWithoutCrLfEndsLinesAtLf)
{
    // The file of valid.adi saved with LF line ends reads as that file does, message line
    // numbers counted by LF; written back it has CR LF again.
    const auto dict = MakeDictionary();
    clsAdisDataFile crLf, lf;
    QStringList log;
    ASSERT_TRUE(crLf.Read(DataPath("valid.adi"), nullptr, dict));
    ASSERT_TRUE(lf.Read(DataPath("lf_only.adi"), &log, dict));
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    EXPECT_EQ(lf.Version(), crLf.Version());
    EXPECT_EQ(lf.Sender(), crLf.Sender());
    QTemporaryDir dir;
    // A fixed clock keeps the header stamp the same in both writes.
    const FixedClock clock;
    ASSERT_TRUE(crLf.WriteData(nullptr, dir.filePath("crlf.adi")));
    ASSERT_TRUE(lf.WriteData(nullptr, dir.filePath("lf.adi")));
    EXPECT_EQ(ReadAll(dir.filePath("lf.adi")), ReadAll(dir.filePath("crlf.adi")));

    const QByteArray head = (kHeaderDef + "\nVH990001DD      2000    \nTN\n").toLatin1();
    const QString path = dir.filePath("lf_messages.adi");
    WriteAll(path, head
                       + "DN000001"
                         "00050045080\nVN000001AB\rCD   \nVN000001x\nZN\n");
    log.clear();
    clsAdisDataFile file;
    ASSERT_TRUE(file.Read(path, &log, dict));
    EXPECT_EQ(log, QStringList{"  Error in line:     6 String length in D- and V-lines don't match."});
    // A lone CR belongs to its line.
    EXPECT_TRUE(file.DataEvents()->Item("000001")->DataLines()->Exists(QStringLiteral("AB\rCD   ")));

    // Where the file holds a CR LF anywhere, LF alone ends no line.
    const QString mixed = dir.filePath("mixed.adi");
    // This file holds one CR LF, so its LF ends no line: the D and V lines run into one another
    // and no block is read.
    WriteAll(mixed, head
                        + "DN000001"
                          "00050045080\nVN000001AB      \r\nZN\r\n");
    clsAdisDataFile one;
    ASSERT_TRUE(one.Read(mixed, nullptr, dict));
    EXPECT_EQ(one.DataEvents()->Count(), 0);
}

namespace {
// A device that runs out of memory once its first bytes have been read, as a read of a file too
// large for the memory there is does.
class DeviceOutOfMemory : public QIODevice {
public:
    // Opens itself read-only at once, so the reader can use it as handed over.
    explicit DeviceOutOfMemory(QByteArray start) : start_(std::move(start)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    // Hands out the preset bytes in pieces of at most maxSize, then throws std::bad_alloc on the
    // next call. The reader must catch it and report it as a log line.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (start_.isEmpty())
            throw std::bad_alloc();
        const qint64 n = std::min<qint64>(maxSize, start_.size());
        std::memcpy(data, start_.constData(), size_t(n));
        start_.remove(0, n);
        return n;
    }
    // Writing is refused.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray start_;
};
}  // namespace

// Files nothing can be answered from: lines ended by CR alone (one line of it all), a header
// cut off in the middle of its line, a file larger than the memory, a folder or a name too long
// where the file should be. Each is refused with a line that names the cause.
TEST(AdisReader, FilesThatCannotBeSplitOrHeldNameTheCause)
{
    UiScope scope;
    CommandLineScope cl(true);
    QTemporaryDir dir;
    const auto dict = MakeDictionary();
    // header is the definition and VH lines. whole adds a TN, one request and the end lines.
    const QByteArray header = (kHeaderDef + "\r\nVH990001DD      2000    \r\n").toLatin1();
    const QByteArray whole = header + "TN\r\nRN00000100050082041\r\nEN\r\nZN\r\n";
    // Three hundred characters in one name is more than the usual 255-character limit of a file
    // system allows.
    const QString longName = dir.filePath(QString(300, QLatin1Char('x')));
    struct Case {
        const char *name;
        QByteArray bytes;  // written to file.adi
        QString path;      // read instead, when given
        QStringList log;
    };
    const Case cases[] = {
        {"CR alone ends the lines",
         QByteArray(whole).replace("\r\n", "\r"),
         {},
         {"  Error in line:     1 The lines end with CR alone, not CR LF: the file cannot be split into its lines."}},
        {"header cut off",
         header.left(header.size() - 20),
         {},
         {"  Error in line:     2 The file ends in the middle of its header line: it was cut off."}},
        {"a folder", {}, dir.path(), {"Folder, not a file: " + dir.path()}},
        {"a name too long", {}, longName, {"File name too long: " + longName}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With no path given the case's bytes are written to file.adi and read from there;
        // otherwise the given path is read as it is.
        const QString path = c.path.isEmpty() ? dir.filePath("file.adi") : c.path;
        if (c.path.isEmpty())
            WriteAll(path, c.bytes);
        clsAdisDataFile file;
        QStringList log;
        EXPECT_FALSE(file.Read(path, &log, dict));
        EXPECT_EQ(log, c.log);
    }
    // A header that ends with its line end is whole: a file of nothing more reads.
    WriteAll(dir.filePath("header.adi"), header);
    clsAdisDataFile headerOnly;
    EXPECT_TRUE(headerOnly.Read(dir.filePath("header.adi"), nullptr, dict));

    DeviceOutOfMemory device(header + "TN\r\n");
    clsAdisDataFile file;
    QStringList log;
    EXPECT_FALSE(file.Read(device, &log, dict));
    EXPECT_EQ(log, QStringList{"  Error in line:     3 Out of memory: the file is too large to be read here."});
    EXPECT_TRUE(scope.ui->boxes.empty());
}

// Search bounds that cannot be read are warnings: the request stays and the bound becomes null,
// meaning no limit. 2026XX01 is no date and '  1a' no number, while '  20' at resolution 1 reads
// 2.0.
TEST(AdisReader, UnreadableSearchBoundIsAWarning)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bounds.adi");
    WriteAll(path, (kHeaderDef + "\r\nVH990001DD      2000    \r\nTN\r\n").toLatin1()
                       + "SN000001"
                         "00050001080"
                         "2026XX01"
                         "????????"
                         "\r\n"  // 4
                         "RN000001"
                         "00050001080\r\n"
                         "SN000003"
                         "00050082041"
                         "  1a"
                         "  20"
                         "\r\n"  // 6
                         "RN000003"
                         "00050082041\r\nZN\r\n");
    clsAdisDataFile file;
    QStringList log;
    ASSERT_TRUE(file.Read(path, &log, MakeDictionary()));
    EXPECT_EQ(log,
              (QStringList{
                  "Warning in line:     4 Unreadable search bound <2026XX01> of DD-number <50001>, read as no limit.",
                  "Warning in line:     6 Unreadable search bound <  1a> of DD-number <50082>, read as no limit."}));
    // The reading stays as it was: no limit.
    EXPECT_TRUE(file.GetSearchItem(1, 50001)->LowValue().IsNull());
    EXPECT_TRUE(file.GetSearchItem(3, 50082)->LowValue().IsNull());
    EXPECT_EQ(file.GetSearchItem(3, 50082)->HighValue(), Value(2.0));
}

TEST(AdisReader, MoreThan32768RequestsOfOneEventAreRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("many.adi");
    QByteArray body = (kHeaderDef + "\r\nVH990001DD      2000    \r\nTN\r\n").toLatin1();
    for (int n = 0; n <= 32768; ++n)
        body += "RN000001"
                "00050082041\r\n";
    WriteAll(path, body + "ZN\r\n");
    clsAdisDataFile file;
    QStringList log;
    EXPECT_FALSE(file.Read(path, &log, MakeDictionary()));
    // The first request and 32767 more are taken: the 32769th is refused.
    EXPECT_EQ(log, QStringList{"  Error in line: 32772 More than 32768 requests of event <1>. Reading stopped."});
    EXPECT_EQ(file.RequestEvents()->Item("000001")->SubItems(), 32767);
}

TEST(AdisReader, RepeatedBlocksEventZeroAndRepeatedReads)
{
    QTemporaryDir dir;
    const auto dict = MakeDictionary();
    // A VH line with every header field filled, so the second read below can show they are kept.
    const QByteArray head =
        (kHeaderDef + "\r\nVH990001DD      2000    20230115120000Kavrel Orvex Deru DO    202     NAT1    SORVO22 \r\n")
            .toLatin1();
    const QString first = dir.filePath("first.adi");
    WriteAll(first, head
                        + "TN\r\n"
                          "RN000001"
                          "00050082041\r\n"  // 4
                          "RN000001"
                          "  050082041\r\n"  // 5: the repeat cannot be read
                          "DN000000"
                          "00050045080\r\n"  // 6: event 0 passes the event check
                          "DN000001"
                          "00050045080\r\n"  // 7
                          "VN000001"
                          "AB      \r\n"
                          "DN000001"
                          "00050045080"
                          "00050082041\r\n"  // 9: a second block of event 1
                          "VN000001"
                          "AB        15\r\n"
                          "EN\r\nZN\r\n");
    clsAdisDataFile file;
    QStringList log;
    ASSERT_TRUE(file.Read(first, &log, dict));
    EXPECT_EQ(log, QStringList{"  Error in line:     5 Syntax error. Can't read the R-line, line skipped."});
    const auto &requests = *file.RequestEvents();
    ASSERT_EQ(requests.Count(), 1);  // the repeat went under its own key, the first request stays
    EXPECT_EQ(requests.Item("000001")->SubItems(), 1);
    const auto &blocks = *file.DataEvents();
    QStringList keys;
    for (size_t i = 0; i < size_t(blocks.Count()); ++i)
        keys << blocks.KeyAt(i);
    // A second D line of event 1 opens a new block under 000001#1, counted on the first block's
    // SubItems. Its '15' at resolution 1 gives 1.5.
    EXPECT_EQ(keys, (QStringList{"000000", "000001", "000001#1"}));
    EXPECT_EQ(blocks.Item("000001")->SubItems(), 1);
    EXPECT_EQ(blocks.Item("000001#1")->DataLines()->Item("AB      ")->ItemValues()->Item("50082")->Value(), Value(1.5));

    // Read and written back, the file keeps both blocks of event 1, in the order read.
    const QString rewritten = dir.filePath("rewritten.adi");
    // Without requests the blocks are written in read order, each after its own TN. Event 0's
    // block has no value lines and is not written. mid(2) skips the two header lines.
    ASSERT_TRUE(file.WriteData(nullptr, rewritten));
    EXPECT_EQ(Lines(ReadAll(rewritten)).mid(2), (QStringList{"TN",
                                                             "DN000001"
                                                             "00050045080",
                                                             "VN000001AB      ", "TN",
                                                             "DN000001"
                                                             "00050045080"
                                                             "00050082041",
                                                             "VN000001AB        15", "EN", "ZN", ""}));
    // With requests, the blocks of each requested event follow each other in the order of the requests.
    auto requests3 = std::make_shared<clsAdisEvents>();
    // One request for event 1 with the dictionary's items: both blocks of event 1 follow each
    // other after it.
    requests3->AddItem(1, nullptr, 0, dict->Events()->Item("000001")->Items());
    ASSERT_TRUE(file.WriteData(requests3, rewritten));
    EXPECT_EQ(Lines(ReadAll(rewritten)).mid(2, 4), (QStringList{"TN",
                                                                "DN000001"
                                                                "00050045080",
                                                                "VN000001AB      ", "TN"}));

    // A second file into the same object: its requests join the first file's, and without a
    // header line the header values of the first file stay.
    const QString second = dir.filePath("second.adi");
    // second.adi has no header lines, so the header check is turned off for it.
    WriteAll(second, "TN\r\nRN000001"
                     "00050082041\r\nZN\r\n");
    ASSERT_TRUE(file.Read(second, &log, dict, nullptr, {.checkAdisFile = false}));
    EXPECT_EQ(file.Version(), QStringLiteral("2000"));
    EXPECT_EQ(file.Sender(), QStringLiteral("Kavrel Orvex Deru DO    "));
    // The request of the second file lands under 000001#2. The data blocks of the first file are
    // gone.
    EXPECT_TRUE(requests.Exists("000001#2"));
    EXPECT_EQ(file.DataEvents()->Count(), 0);

    // Line numbers are cut to their first five digits.
    const QString longFile = dir.filePath("long.adi");
    QByteArray body = head
                      + "DN000001"
                        "00050045080\r\n";
    for (int n = 4; n < 123456; ++n)
        body += "TN\r\n";
    WriteAll(longFile, body + "VN000001x\r\n");
    log.clear();
    ASSERT_TRUE(file.Read(longFile, &log, dict));
    EXPECT_EQ(log, QStringList{"  Error in line: 12345 String length in D- and V-lines don't match."});
}

TEST(AdisReader, HostileInputEndsCleanly)
{
    QTemporaryDir dir;
    const auto dict = MakeDictionary();
    const QByteArray head = (kHeaderDef + "\r\nVH990001DD      2000    \r\nTN\r\n").toLatin1();
    const std::vector<QByteArray> bodies = {
        QByteArray("DN000001") + QByteArray(5000000, '9') + "\r\nVN000001\r\n",        // overflowing fields
        QByteArray("DN000001") + "00050045990" + "00050082990" + "\r\nVN000001x\r\n",  // fits no 16 bits? no: 206
        QByteArray("DN000001") + "0005004500" + "0\r\nVN000001\r\n",                   // zero width
        QByteArray("DN000001") + "00050045-10\r\nVN000001\r\n",                        // negative width
        QByteArray("O\r\n"),
        QByteArray(3000000, '\x8d') + "\r\n" + QByteArray("\x00\xff\r\n", 4),
        QByteArray("SN000001") + "00050082991" + "\r\nRN000001\r\n",
        QByteArray("RN000001") + QByteArray(20000000, '0') + "\r\n",
    };
    int n = 0;
    for (const QByteArray &body : bodies) {
        const QString path = dir.filePath(QStringLiteral("h%1.adi").arg(n++));
        WriteAll(path, head + body);
        clsAdisDataFile file;
        QStringList log;
        file.Read(path, &log, dict);  // any clean result; nothing may crash or hang
        // n has been incremented already, so a failure names its case counting from 1.
        EXPECT_LE(log.size(), 4) << n;
    }
    // A zero-width field cannot be read as a definition.
    clsAdisDataFile zero;
    QStringList log;
    const QString path = dir.filePath(QStringLiteral("zero.adi"));
    WriteAll(path, head + QByteArray("DN000001") + "00050045000" + "\r\nVN000001\r\n");
    // A zero width makes the D line unreadable and its V line is skipped with it. The read as a
    // whole still succeeds.
    EXPECT_TRUE(zero.Read(path, &log, dict));
    EXPECT_EQ(log, (QStringList{"  Error in line:     4 Syntax error. Can't read the D-line. Line skipped.",
                                "  Error in line:     5 Error in preceding D-line. V-line skipped!"}));
}

TEST(AdisWriter, RoundTripGivesTheSameBytes)
{
    // The clock is fixed at the sample's stamp, so the written header equals the fixture's.
    const FixedClock clock(kSampleStamp);
    QTemporaryDir dir;
    // Each listed fixture is read and written back, and compared line by line so a failure shows
    // which line differs.
    for (const char *name : {"valid.adi"}) {
        clsAdisDataFile file;
        ASSERT_TRUE(file.Read(DataPath(name), nullptr, MakeDictionary()));
        const QString out = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(file.WriteData(nullptr, out));
        EXPECT_EQ(Lines(ReadAll(out)), Lines(ReadAll(DataPath(name)))) << name;
    }
}

// Lines read from a file are kept as their text until their values are asked for, and written
// from it; what comes out must be what their values give, field by field, in every width.
TEST(AdisWriter, LinesKeptAsReadAreWrittenAsTheirValues)
{
    // Fixed so every write below carries the same header stamp.
    const FixedClock clock;
    QTemporaryDir dir;
    const auto dict = MakeDictionary();
    // Number (4, 1), number (6, 2), date, time, text, and 50082 once more: skipped, and beyond the
    // line, which is as long as the items the block keeps.
    const QByteArray d = "DN000002"
                         "00050082041"
                         "00050010062"
                         "00050001080"
                         "00050002060"
                         "00050045080"
                         "00050082041";
    // Eight value lines for event 2, each column one field of the widths above. Fields add up to
    // 32 characters, so the repeated 50082 has no field. Event 2 has no key items, so all eight
    // lines are kept.
    const char *rows[][5] = {
        {"  15", "  1234", "20230115", "130509", "AB      "},  // all in the written form
        {"0015", "+01234", "00230115", "000000", "\x80\x81\x8d\xff    "},
        {" 1.5", "  12.5", "20230231", "240000", "????????"},  // a day past the month's end runs on
        {"  -0", "   -12", "20231301", "1305 9", "||||||||"},
        {"  ab", "999999", "01000101", "235959", "  lead  "},
        {"????", "||||||", "00000000", "??????", "\t tab   "},
        {"|||?", " 12 34", "2023011 ", "|||||?", "        "},
        {"   0", "-99999", "99991231", "12345a", "x       "},
    };
    // Header definition, a full VH line, TN and the D line, then the rows and the end lines.
    QByteArray bytes =
        "DH990001"
        "00000000800090000208000900003080009000040600090000624000900008080"
        "00900009080"
        "00900012080"
        "\r\n"
        "VH990001DD      2000    20230115120000Kavrel Orvex Deru DO    202     NAT1    SORVO22 \r\nTN\r\n"
        + d + "\r\n";
    for (const auto &row : rows) {
        bytes += QByteArray("VN000002") + row[0] + row[1] + row[2] + row[3] + row[4] + "\r\n";
    }
    bytes += "EN\r\nZN\r\n";
    const QString in = dir.filePath("in.adi");
    WriteAll(in, bytes);

    // A request of event 2 with other widths for every item: 50082 six wide with resolution 2,
    // 50010 four wide with 1, and the date, time and text at 6, 8 and 5.
    auto requests = std::make_shared<clsAdisEvents>();
    requests->AddItem(2)->AddReqLineItems(*dict, QStringLiteral("RN000002") + "00050082062" + "00050010041"
                                                     + "00050001060" + "00050002080" + "00050045050");
    for (const bool request : {false, true}) {
        // As read; with elements but values not yet worked out; with every value worked out.
        QByteArray written[3];
        for (int mode = 0; mode < 3; ++mode) {
            clsAdisDataFile file;
            QStringList log;
            ASSERT_TRUE(file.Read(in, &log, dict));
            const auto &lines = *file.DataEvents()->Item("000002")->DataLines();
            ASSERT_EQ(lines.Count(), 8) << log.join('\n').toStdString();
            // Walking the list makes the line elements. Only mode 2 also asks each line for
            // ItemValues, which works its values out.
            if (mode >= 1)
                for (const auto &line : lines)
                    if (mode == 2)
                        line->ItemValues();
            const QString out = dir.filePath(QStringLiteral("out%1%2.adi").arg(mode).arg(request));
            ASSERT_TRUE(file.WriteData(request ? requests : nullptr, out));
            written[mode] = ReadAll(out);
        }
        // Both are checked against mode 2, the form written from worked-out values.
        EXPECT_EQ(Lines(written[0]), Lines(written[2])) << "request widths: " << request;
        EXPECT_EQ(Lines(written[1]), Lines(written[2])) << "request widths: " << request;
        if (!request) {
            const QStringList body = Lines(written[0]).mid(4, 8);
            // Row 0 is already in the written form and comes out unchanged.
            EXPECT_EQ(body[0], "VN000002"
                               "  15"
                               "  1234"
                               "20230115"
                               "130509"
                               "AB      ");
            // Row 1 loses its leading zeros and plus sign. Year 0023 reads as 2023, the time
            // 000000 stays, and the high bytes of the text pass through.
            EXPECT_EQ(body[1], QString::fromLatin1("VN000002"
                                                   "  15"
                                                   "  1234"
                                                   "20230115"
                                                   "000000"
                                                   "\x80\x81\x8d\xff    "));
            // Row 2: a point in the field does not stop the scaling, so ' 1.5' at resolution 1 is
            // 0.15, written back as 1.5 and rounded half to even to 2. '  12.5' gives 12 the same
            // way. 31 February runs on to 3 March, and hour 24 is null.
            EXPECT_EQ(body[2].toStdString(), "VN000002"
                                             "   2"
                                             "    12"
                                             "20230303"
                                             "??????"
                                             "????????");
        }
    }

    // Counting and finding by key make no elements; the elements made later are stable.
    clsAdisDataFile file;
    ASSERT_TRUE(file.Read(DataPath("valid.adi"), nullptr, dict));
    const auto &lines = *file.DataEvents()->Item("000001")->DataLines();
    EXPECT_EQ(lines.Count(), 2);
    // Key lookup ignores case but not padding: ab and Ab find the AB line, while AB without its
    // blanks finds nothing.
    EXPECT_TRUE(lines.Exists(QStringLiteral("ab      ")));
    EXPECT_FALSE(lines.Exists(QStringLiteral("AB")));
    EXPECT_EQ(lines.Item(QStringLiteral("Ab      ")), lines.Item(1));
    // KeyAt counts from 0 while Item by number counts from 1, so KeyAt(1) is the second line's
    // key.
    EXPECT_EQ(lines.KeyAt(1), QStringLiteral("CD\u00e9     "));
    // A line read from the file reports its type and status from its first two letters, VN.
    EXPECT_EQ(lines.Item(2)->LineType(), QStringLiteral("V"));
    EXPECT_EQ(lines.Item(2)->Status(), QStringLiteral("N"));

    // A copy of a line still holding its text has its values after the file is gone.
    std::optional<clsAdisDataLine> copy;
    {
        clsAdisDataFile other;
        ASSERT_TRUE(other.Read(DataPath("valid.adi"), nullptr, dict));
        // The copy is taken inside the scope, and the file is destroyed before its values are
        // asked for.
        copy.emplace(*other.DataEvents()->Item("000001")->DataLines()->Item(1));
    }
    EXPECT_EQ(copy->CollectionKey, QStringLiteral("AB      "));
    EXPECT_EQ(copy->ItemValues()->Item("50001")->Value(), Value(QDate(2023, 1, 15)));
}

TEST(AdisWriter, TargetsBlockOrderStatusFAndRequestWidths)
{
    const FixedClock clock;
    UiScope scope;
    QTemporaryDir dir;
    const auto dict = MakeDictionary();
    clsAdisDataFile file;
    // This file is built in code: the dictionary, the path and the event items are set by hand,
    // with nothing read.
    file.SetDataDict(dict);
    const QString readPath = dir.filePath("in.adi");
    file.SetFilePath(readPath);
    // Event 3's items go in the order given, 50082 then 50045; event 1 gets 50045 then 50082.
    file.AddDataEventItem(3, 50082);
    file.AddDataEventItem(3, 50045);
    file.AddDataEventItem(1, 50045);
    file.AddDataEventItem(1, 50082);
    // Adding an item twice to one event, or a DD number the dictionary lacks, throws.
    EXPECT_THROW(file.AddDataEventItem(1, 50082), OrvexError);
    EXPECT_THROW(file.AddDataEventItem(1, 12345), OrvexError);
    const auto b1 = file.DataEvents()->Item("000001");
    // Values go in the block's item order: AF for 50045 and 2.5 for 50082 at resolution 1, which
    // writes as '  25'.
    modADIS::AddValueLine2(*b1, Value(QStringLiteral("AF")), 2.5);
    modADIS::AddValueLine2(*b1, Value(QStringLiteral("AG")), 123456);  // too wide for its field
    // A line with status F is written under its own DF and VF lines, apart from the N line of the
    // same event.
    b1->DataLines()->Item(1)->SetStatus("F");
    b1->DataLines()->AddItem("other", "V", "N", 9, std::make_shared<clsAdisItemValues>());  // another event: left out
    const auto b3 = file.DataEvents()->Item("000003");
    // 7 at resolution 1 writes as '  70'; X is padded to eight.
    modADIS::AddValueLine2(*b3, 7, Value(QStringLiteral("X")));
    file.DataEvents()->AddItem(2);  // no lines: no block

    // Without arguments WriteData writes to the file's own path.
    ASSERT_TRUE(file.WriteData());
    const QStringList lines = Lines(ReadAll(readPath));
    const QStringList body = lines.mid(2);
    // Events are written in the order they were added, 3 before 1.
    EXPECT_EQ(body, (QStringList{"TN",
                                 "DN000003"
                                 "00050082041"
                                 "00050045080",
                                 "VN000003"
                                 "  70"
                                 "X       ",
                                 "TN",
                                 "DF000001"
                                 "00050045080"
                                 "00050082041",
                                 "VF000001"
                                 "AF      "
                                 "  25",
                                 "DN000001"
                                 "00050045080"
                                 "00050082041",
                                 "VN000001"
                                 "AG      "
                                 "????",
                                 "EN", "ZN", ""}));
    EXPECT_EQ(lines[0], kHeaderDef);
    // The VH line carries the fixed clock's moment, with the dictionary's versions padded to
    // eight.
    EXPECT_EQ(lines[1], "VH990001DD      2000    " + kTestNow.toString("yyyyMMddHHmmss")
                            + "Kavrel Orvex Deru DO    202     NAT1    SORVO22 ");

    // With a request list: its order, its widths on both the D and the V line; unrequested
    // blocks left out. An answer path from the file beats the file's own path.
    auto requests = std::make_shared<clsAdisEvents>();
    // Event 2 is requested, but with no lines it gets no block.
    requests->AddItem(2);
    const auto r1 = requests->AddItem(1);
    r1->AddReqLineItems(*dict, QStringLiteral("RN000001") + "00050082062" + "00050045100");
    file.SetOutFilePath(dir.filePath("answer.adi"));
    ASSERT_TRUE(file.WriteData(requests));
    EXPECT_EQ(Lines(ReadAll(dir.filePath("answer.adi"))).mid(2), (QStringList{"TN",
                                                                              "DF000001"
                                                                              "00050045100"
                                                                              "00050082062",
                                                                              "VF000001"
                                                                              "AF        "
                                                                              "   250",
                                                                              "DN000001"
                                                                              "00050045100"
                                                                              "00050082062",
                                                                              "VN000001"
                                                                              "AG        "
                                                                              "??????",
                                                                              "EN", "ZN", ""}));
    // A request list that lacks a width fails the file and writes nothing.
    r1->Items()->Remove("50045");
    EXPECT_FALSE(file.WriteData(requests, dir.filePath("fail.adi")));
    EXPECT_FALSE(QFile::exists(dir.filePath("fail.adi")));
    // So does a block with value lines but no item definitions: it has no definition line.
    file.DataEvents()->Item("000002")->DataLines()->AddItem("k", "V", "N", 2, std::make_shared<clsAdisItemValues>());
    EXPECT_FALSE(file.WriteData(nullptr, dir.filePath("bare.adi")));
    EXPECT_FALSE(QFile::exists(dir.filePath("bare.adi")));
    // And a value line without value list.
    file.DataEvents()->Remove("000002");
    ASSERT_TRUE(file.WriteData(nullptr, dir.filePath("good.adi")));
    // A value line added with no value list.
    b3->DataLines()->AddItem("no values", "V", "N", 3);
    EXPECT_FALSE(file.WriteData(nullptr, dir.filePath("novalues.adi")));
    EXPECT_FALSE(QFile::exists(dir.filePath("novalues.adi")));
    // None of the failed writes raised a box.
    EXPECT_TRUE(scope.ui->boxes.empty());
}

// The same event asked twice with different items: each request is answered by its own block, in
// its own layout; an item that no request of the event asks for fails the file and says where.
TEST(AdisWriter, RepeatedRequestAnsweredInItsOwnLayout)
{
    UiScope scope;
    QTemporaryDir dir;
    const QString path = dir.filePath("answered.adi");
    // Three requests, two of them of event 1 with different items, then three blocks in the same
    // order, each holding only items its request asks for.
    WriteAll(path, (kHeaderDef + "\r\nVH990001DD      2000    \r\n").toLatin1()
                       + "TN\r\n"
                         "RN000001"
                         "00050045080"
                         "00050082062\r\n"
                         "TN\r\n"
                         "RN000002"
                         "00050082041\r\n"
                         "TN\r\n"
                         "RN000001"
                         "00050045080"
                         "00050001080\r\n"
                         "DN000001"
                         "00050045080"
                         "00050082041\r\n"
                         "VN000001"
                         "AB        15\r\n"
                         "DN000002"
                         "00050082041\r\n"
                         "VN000002"
                         "  20\r\n"
                         "DN000001"
                         "00050045080"
                         "00050001080\r\n"
                         "VN000001"
                         "AB      20261216\r\n"
                         "EN\r\nZN\r\n");
    clsAdisDataFile file;
    QStringList log;
    ASSERT_TRUE(file.Read(path, &log, MakeDictionary()));
    ASSERT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    const QString answer = dir.filePath("answer.adi");
    QString whyNot;
    // The answer is written against the requests read from the same file, and whyNot is filled
    // when the write fails.
    ASSERT_TRUE(file.WriteData(file.RequestEvents(), answer, &whyNot)) << whyNot.toStdString();
    // Each block takes its own request's widths. The first block's 50082 is six wide at resolution
    // 2, so 1.5 writes as '   150'. The third block keeps its eight-character date.
    EXPECT_EQ(Lines(ReadAll(answer)).mid(2), (QStringList{"TN",
                                                          "DN000001"
                                                          "00050045080"
                                                          "00050082062",
                                                          "VN000001"
                                                          "AB      "
                                                          "   150",
                                                          "TN",
                                                          "DN000002"
                                                          "00050082041",
                                                          "VN000002"
                                                          "  20",
                                                          "TN",
                                                          "DN000001"
                                                          "00050045080"
                                                          "00050001080",
                                                          "VN000001"
                                                          "AB      "
                                                          "20261216",
                                                          "EN", "ZN", ""}));

    // A block item that no request of its event asks for: nothing is written, and why says where.
    file.DataEvents()->Item("000001#1")->Items()->Add(MakeDictionary()->Items()->Item("50010"));
    EXPECT_FALSE(file.WriteData(file.RequestEvents(), dir.filePath("fail.adi"), &whyNot));
    EXPECT_FALSE(QFile::exists(dir.filePath("fail.adi")));
    EXPECT_EQ(whyNot,
              "line 10, event 000001 (its block 2): the item 50010 is not among the items its request asks for");
    EXPECT_TRUE(scope.ui->boxes.empty());
}

TEST(AdisWriter, FailedWriteAsksRetryAndKeepsTheOldFile)
{
    UiScope scope;
    QTemporaryDir dir;
    const QString blocked = dir.filePath("blocked");
    QDir().mkpath(blocked);  // a folder where the file should be: the save fails
    clsAdisDataFile file;
    file.SetDataDict(MakeDictionary());
    // The recording UI answers the first box with Retry and the second with Cancel: the write is
    // tried twice and two boxes are recorded.
    scope.ui->answers = {MsgResult::Retry, MsgResult::Cancel};
    EXPECT_FALSE(file.WriteData(nullptr, blocked));
    ASSERT_EQ(scope.ui->boxes.size(), 2u);
    EXPECT_EQ(scope.ui->boxes[0].buttons, MsgButtons::RetryCancel);
    EXPECT_EQ(scope.ui->boxes[0].title, QStringLiteral("Error"));

    // The first line of the box names the true reason.
    const QString readOnly = dir.filePath("read-only.adi");
    WriteAll(readOnly, "earlier");
    // Readable by its owner only, so opening it for writing fails as a rights problem.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
    const QString longName = dir.filePath(QString(300, QLatin1Char('x')));
    const std::pair<QString, QString> cases[] = {
        {blocked, "Folder, not a file:\r" + blocked},
        {readOnly, "Permission denied:\r" + readOnly},
        {longName, "File name too long:\r" + longName},
    };
    for (const auto &[target, text] : cases) {
        scope.ui->boxes.clear();
        EXPECT_FALSE(file.WriteData(nullptr, target));
        // One box per case, its text the reason, a CR and the path.
        ASSERT_EQ(scope.ui->boxes.size(), 1u);
        EXPECT_EQ(scope.ui->boxes[0].text, text);
    }
    // The refused write left the old content in place.
    EXPECT_EQ(ReadAll(readOnly), "earlier");
}

TEST(AdisWriter, MissingFolderIsNamedNotTakenForARightsProblem)
{
    UiScope scope;
    QTemporaryDir dir;
    const QString folder = dir.filePath("not made");
    clsAdisDataFile file;
    file.SetDataDict(MakeDictionary());
    // The folder part of the path was never made.
    EXPECT_FALSE(file.WriteData(nullptr, folder + "/answer.adi"));
    ASSERT_EQ(scope.ui->boxes.size(), 1u);
    // The box names the missing folder in native separators, with Retry and Cancel.
    EXPECT_EQ(scope.ui->boxes[0].text, "Folder not found:\r" + QDir::toNativeSeparators(folder));
    EXPECT_EQ(scope.ui->boxes[0].buttons, MsgButtons::RetryCancel);
}

TEST(AdisWriter, RequestFile)
{
    const FixedClock clock;
    QTemporaryDir dir;
    const auto dict = MakeDictionary();
    clsAdisEvents requests;
    // Event 3 is added first and written first, with a range on 50082 from 1.5 to no limit and at
    // most 100 records.
    const auto r3 = requests.AddItem(3);
    r3->AddReqLineItems(*dict, QStringLiteral("RN000003") + "00050082041" + "00050045080");
    r3->SearchItems()->AddItem(50082, 1.5, Value::Null());
    r3->SearchItems()->SetMaxRecords(100);
    const auto r1 = requests.AddItem(1);
    r1->AddReqLineItems(*dict, QStringLiteral("RN000001") + "00050045080");
    const QString path = dir.filePath("req.adi");
    // The third argument is cut to eight characters, so 123456789 shows as 12345678. Next to the
    // data file's header, one item is absent from the definition line and one field from the VH
    // line, and MV fills the last field padded to eight.
    ASSERT_TRUE(modADIS::WriteRequestFile(requests, path, *dict, "123456789", "", "MV"));
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    const QStringList lines = Lines(bytes);
    EXPECT_EQ(lines[0], QStringLiteral("DH990001000000000800090000208000900003080009000040600090000624000900008080")
                            + "00900012080");
    EXPECT_EQ(lines[1], "VH990001DD      12345678" + kTestNow.toString("yyyyMMddHHmmss")
                            + "Kavrel Orvex Deru DO    202     MV      ");
    EXPECT_EQ(lines.mid(2), (QStringList{"TN",
                                         "SN000003"
                                         "00050082041"
                                         "  15????"
                                         "   100",
                                         "RN000003"
                                         "00050082041"
                                         "00050045080",
                                         "TN",
                                         "RN000001"
                                         "00050045080",
                                         "EN", "ZN", ""}));
    // A search range of a DD number the dictionary lacks fails the file.
    r1->SearchItems()->AddItem(777, 1, 2);
    EXPECT_FALSE(modADIS::WriteRequestFile(requests, dir.filePath("bad.adi"), *dict, "1", "", ""));
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.adi")));
}

TEST(AdisDictionary, SaveAndLoad)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("dd.ini");
    auto dict = MakeDictionary();
    dict->SetVersion("2000    ");
    dict->AddCodeSetItem("050045", 2, "", "short only");  // written, but not loaded back
    dict->Save(path);
    const QStringList lines = Lines(ReadAll(path));
    // The INI file opens with the [Data Dictionary] section. Values are written as held, padding
    // kept, and items are listed by DD number.
    EXPECT_EQ(lines.mid(0, 6), (QStringList{"[Data Dictionary]", "Version=2000    ", "NationalVersion=NAT1",
                                            "ManufacturerVersion=SORVO22 ", "ItemCount=6", "Item1=50082"}));
    EXPECT_TRUE(lines.contains("[Event000003]"));
    EXPECT_TRUE(lines.contains("KeyItem2=50045"));
    // The code set section comes last and ends the file with a blank line. Each code has Code,
    // ShortText and LongText entries, numbered from 1.
    EXPECT_EQ(lines.mid(lines.indexOf("[CodeSet050045]")),
              (QStringList{"[CodeSet050045]", "ItemCount=2", "Code1=1", "ShortText1=One", "LongText1=Long one",
                           "Code2=2", "ShortText2=short only", "LongText2=", ""}));
    // A blank line separates the sections, as before [Events].
    EXPECT_EQ(lines[lines.indexOf("[Events]") - 1], QString());

    clsAdisDataDict loaded;
    ASSERT_TRUE(loaded.Load(path));
    // Loading trims values: the padded version reads as 2000, and the manufacturer version loses
    // its trailing blank.
    EXPECT_EQ(loaded.Version(), QStringLiteral("2000"));
    EXPECT_EQ(loaded.ManufacturerVersion(), QStringLiteral("SORVO22"));
    EXPECT_EQ(loaded.Items()->Count(), 6);
    EXPECT_EQ(loaded.Items()->Item("50010")->Resolution(), 2);
    ASSERT_EQ(loaded.Events()->Count(), 3);
    const auto e3 = loaded.Events()->Item("000003");
    EXPECT_EQ(e3->Items()->Item(3)->DDNoStr(), QStringLiteral("50002"));
    EXPECT_EQ(e3->Items()->Item(3)->DataType(), 2);
    EXPECT_NE(e3->Items()->Item(1), loaded.Items()->Item("50082"));  // own copies
    EXPECT_EQ(e3->KeyItems()->Item(2)->DDNoStr(), QStringLiteral("50045"));
    EXPECT_EQ(loaded.Events()->Item("000002")->KeyItems()->Count(), 0);
    EXPECT_EQ(loaded.CodeSets()->Item("050045")->Count(), 1);
    EXPECT_EQ(loaded.CodeSets()->Item("050045")->Item("1")->LongText(), QStringLiteral("Long one"));
    // The not-supported list set in the dictionary comes back empty.
    EXPECT_EQ(loaded.NotSupportedList()->Count(), 0);

    // Load checks the given version, national and manufacturer versions against the file's trimmed
    // values. 2001 fails, and so does a padded manufacturer version, while the trimmed ones pass.
    EXPECT_FALSE(loaded.Load(path, "2001"));
    EXPECT_FALSE(loaded.Load(path, "", "", "SORVO22 "));
    EXPECT_EQ(loaded.Version(), QStringLiteral("2000"));  // read up to the failed check
    // A failed load leaves the item and event lists empty.
    EXPECT_EQ(loaded.Items()->Count(), 0);
    EXPECT_EQ(loaded.Events()->Count(), 0);
    EXPECT_TRUE(loaded.Load(path, "2000", "NAT1", "SORVO22"));
    EXPECT_FALSE(loaded.Load(dir.filePath("none.ini")));

    // Counts are 16-bit in the file: a longer list cannot be saved, and the old file stays.
    const QByteArray before = ReadAll(path);
    // 32768 new items, one more than a 16-bit count holds.
    for (int dd = 1; dd <= 32768; ++dd)
        loaded.AddItem(1000000 + dd, 0, 4, 0);
    EXPECT_THROW(loaded.Save(path), OrvexError);
    EXPECT_EQ(ReadAll(path), before);
}

TEST(AdisDictionary, LoadOddFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("odd.ini");
    WriteAll(path,
             "[data dictionary]\r\nItemCount=1\r\nItem1=5\r\n\r\n[Events]\r\nEventCount=3\r\nEvent1=000007\r\n"
             "[Event000007]\r\nItemCount=2\r\nItem1=5\r\nKeyItemCount=1\r\nKeyItem1=5\r\n"
             "[CodeSets]\r\nCodeSetCount=2\r\n[codeset0]\r\nItemCount=1\r\nCode1=x\r\nShortText1=a\r\nLongText1=b\r\n"
             "[Data Dictionary]\r\nVersion=ignored, second section\r\n");
    clsAdisDataDict dict;
    dict.SetVersion("kept");
    dict.AddNotSupportedItem(1);
    ASSERT_TRUE(dict.Load(path));
    // The first [data dictionary] section has no Version, so the value set before loading stays.
    // The later section of the same name is not read.
    EXPECT_EQ(dict.Version(), QStringLiteral("kept"));
    EXPECT_EQ(dict.Items()->Count(), 0);
    // Loading empties the not-supported list.
    EXPECT_EQ(dict.NotSupportedList()->Count(), 0);
    ASSERT_EQ(dict.Events()->Count(), 2);  // 000007 and one "0" event for the missing keys
    EXPECT_TRUE(dict.Events()->Exists("000000"));
    EXPECT_EQ(dict.Events()->Item("000007")->KeyItems()->Count(), 1);
    EXPECT_EQ(dict.Events()->Item("000007")->Items()->Count(), 0);
    ASSERT_EQ(dict.CodeSets()->Count(), 1);
    // Table 0 is found under [codeset0] in lower case, yet ends with no codes.
    EXPECT_EQ(dict.CodeSets()->Item("0")->Count(), 0);

    // Every missing entry of a large count names the same table or event: it is read once (a
    // 60-byte file used to take many minutes), with the same result.
    const QString small = dir.filePath("small.ini");
    WriteAll(small, "[CodeSets]\r\nCodeSetCount=32767\r\n[CodeSet0]\r\nItemCount=32767\r\n"
                    "[Events]\r\nEventCount=32767\r\n[Event0]\r\nItemCount=32767\r\nKeyItemCount=32767\r\n");
    clsAdisDataDict smallDict;
    // Counts of 32767 with no named entries give one code set 0 and one event 000000, both empty.
    ASSERT_TRUE(smallDict.Load(small));
    ASSERT_EQ(smallDict.CodeSets()->Count(), 1);
    EXPECT_EQ(smallDict.CodeSets()->Item("0")->Count(), 0);
    ASSERT_EQ(smallDict.Events()->Count(), 1);
    EXPECT_EQ(smallDict.Events()->Item("000000")->Items()->Count(), 0);

    // Names beyond ASCII (Windows-1252 bytes) fold too: the table "\xC4" is found under
    // "[CODESET\xE4]"; key names match in any case ("sh\xD6rttext1" is another name), the first
    // of equal names counting.
    const QString folded = dir.filePath("folded.ini");
    WriteAll(folded, "[CodeSets]\r\nCodeSetCount=1\r\nCodeSet1=\xC4\r\n[CODESET\xE4]\r\nitemcount=1\r\n"
                     "CODE1=3\r\n sh\xD6rttext1 = x\r\nLongText1=long\r\nSHORTTEXT1=first\r\nShortText1=second\r\n");
    clsAdisDataDict foldedDict;
    ASSERT_TRUE(foldedDict.Load(folded));
    ASSERT_EQ(foldedDict.CodeSets()->Count(), 1);
    const auto table = foldedDict.CodeSets()->Item(QStringLiteral("\u00C4"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->Count(), 1);
    // The first of the equally named ShortText1 entries counts. ' sh\xD6rttext1' with its blank is
    // another name.
    EXPECT_EQ(table->Item(int32_t(1))->ShortText(), QStringLiteral("first"));
    EXPECT_EQ(table->Item(int32_t(1))->LongText(), QStringLiteral("long"));
}

TEST(AdisDictionary, AddOperations)
{
    clsAdisDataDict dict;
    dict.AddItem(5, 0, 4, 0);
    // A second item with a DD number already present is not added, and nullptr comes back.
    EXPECT_EQ(dict.AddItem(5, 3, 8, 0), nullptr);
    // An event's items must be in the dictionary, and the failed add leaves no event behind.
    EXPECT_THROW(dict.AddEventDDNo(1, 6), OrvexError);
    EXPECT_EQ(dict.Events()->Count(), 0);
    dict.AddEventDDNo(1, 5);
    // Adding the same DD number twice to an event keeps one.
    dict.AddEventDDNo(1, 5);
    EXPECT_EQ(dict.Events()->Item("000001")->Items()->Count(), 1);
    dict.AddEventKeyDDNo(1, {5, 5, 6});
    EXPECT_EQ(dict.Events()->Item("000001")->KeyItems()->Count(), 2);
    dict.AddNotSupportedItem(5);
    EXPECT_TRUE(dict.NotSupported(5));
    // Marking a DD number as not supported a second time throws, with the number 457.
    try {
        dict.AddNotSupportedItem(5);
        FAIL();
    } catch (const OrvexError &e) {
        EXPECT_EQ(e.number(), 457);
    }
    // With no dictionary item given, AddEventItem makes one in the dictionary and gives the event
    // its own copy.
    dict.AddEventItem(2, nullptr, 9, 3, 10, 0);
    EXPECT_TRUE(dict.Items()->Exists("9"));
    EXPECT_NE(dict.Events()->Item("000002")->Items()->Item("9"), dict.Items()->Item("9"));
    dict.SetVersion("2000");
    dict.SetNationalVersion("N");
    // Match takes any version up to the dictionary's own, so 1999 and 2000 pass and 2001 fails.
    // The national version must match exactly, case included.
    EXPECT_TRUE(dict.Match("1999", "N"));
    EXPECT_TRUE(dict.Match("2000", "N"));
    EXPECT_FALSE(dict.Match("2001", "N"));
    EXPECT_FALSE(dict.Match("2000", "n"));
}

// GetLogSeverity gives the worst kind in the log: 0 for none, 1 for a note, 2 for a warning, 3 for
// an error. The kind counts only right-aligned at the start of a CR LF line, so ' Error' with one
// blank, lower-case 'error' and a line ended by LF alone count for nothing.
TEST(AdisSeverity, WorstMessageOfALog)
{
    UiScope scope;
    QTemporaryDir dir;
    const std::vector<std::pair<QByteArray, int>> cases = {
        {"", 0},
        {"Warning in line: 1 x\r\n   Note in line: 2 y\r\n", 2},
        {"title\r\n  Errors everywhere\r\n", 3},
        {" Error\r\n  error in line\r\nFile not found: x\r\n", 0},
        {"   Note", 1},
        {"x\n  Error in one LF line\r\n", 0},
    };
    int n = 0;
    for (const auto &[text, severity] : cases) {
        const QString path = dir.filePath(QStringLiteral("log%1.txt").arg(n++));
        WriteAll(path, text);
        EXPECT_EQ(modADIS::GetLogSeverity(path), severity) << text.toStdString();
    }
    // A missing log gives 0 and raises a File not found box.
    EXPECT_EQ(modADIS::GetLogSeverity(dir.filePath("missing.log")), 0);
    ASSERT_EQ(scope.ui->boxes.size(), 1u);
    EXPECT_EQ(scope.ui->boxes[0].text, "File not found:\r" + dir.filePath("missing.log"));
}
