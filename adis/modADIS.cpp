/*
 * Parses ADIS definition and search lines, writes the ADIS header and whole request files, saves
 * content atomically behind a Retry/Cancel box, adds value lines to data events, and rates the
 * severity of message lines. The parsers read fixed 11-character item definitions from column 9
 * on. They return no object on an unreadable field or a caught exception instead of throwing.
 * WriteRequestFile builds its whole text first and then passes it through SaveFileWithRetry, which
 * wraps SaveStreamWithRetry. Both severity scans judge a line only by its first seven characters.
 */
#include "adis/modADIS.h"

#include <QDir>
#include <QFileInfo>
#include <QDateTime>
#include <QFile>
#include <algorithm>

#include "common/Clock.h"
#include "adis/AdisEvents.h"
#include "common/StringTable.h"
#include "common/OrvexError.h"
#include "common/UiServices.h"
#include "adis/clsAdisDataDict.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

namespace modADIS {

// ---- line parsers ----------------------------------------------------------------------------------

namespace {
// One item definition at a 1-based position of a line; false when the DD field has blanks around
// or a field is no number of its size.
bool ReadItemDef(QStringView line, qsizetype pos, int32_t &ddNo, int16_t &length, int16_t &resolution)
{
    // A definition is 8 characters of DD number, 2 of length and 1 of resolution; pos is 1-based,
    // so pos 9 covers 0-based characters 8 to 18, and callers keep pos + 10 within the line.
    const QStringView dd = line.sliced(pos - 1, 8);
    // A blank at either end refuses the field, so a padded number is never read as a shorter one.
    if (dd.front() == QLatin1Char(' ') || dd.back() == QLatin1Char(' '))
        return false;
    const auto d = TryInt32(dd);
    // Each field is parsed only when the one before it was read, so r holds a value only when all
    // three fields did.
    const auto l = d ? TryInt16(line.sliced(pos - 1 + 8, 2)) : std::nullopt;
    const auto r = l ? TryInt16(line.sliced(pos - 1 + 10, 1)) : std::nullopt;
    if (!r)
        return false;
    ddNo = *d;
    length = *l;
    resolution = *r;
    return true;
}

}  // namespace

std::shared_ptr<clsAdisItems> ParseDefLineItems(QStringView line)
{
    try {
        auto items = std::make_shared<clsAdisItems>();
        // One definition per 11 characters after the first 8; a line of 8 characters or fewer
        // reserves 0, and a 41-character line reserves 3.
        items->Reserve(size_t(std::max<qsizetype>(0, line.size() - 8) / 11));
        // A definition is taken only while its last character lies in the line; for a 30-character
        // line, pos 9 and pos 20 are read and pos 31 stops, and a shorter tail is ignored.
        for (qsizetype pos = 9; pos + 10 <= line.size(); pos += 11) {
            int32_t ddNo;
            int16_t length, resolution;
            if (!ReadItemDef(line, pos, ddNo, length, resolution))
                return nullptr;
            items->AddItem(ddNo, 0, length, resolution);
        }
        return items;
    } catch (const std::exception &) {
        return nullptr;
    }
}

std::shared_ptr<clsAdisSearchItems> ParseSearchLine(QStringView sLine, const clsAdisItems &items,
                                                    std::vector<UnreadableBound> *unreadable)
{
    try {
        auto search = std::make_shared<clsAdisSearchItems>();
        qsizetype pos = 9;
        while (pos + 10 <= sLine.size()) {
            int32_t ddNo;
            int16_t length, resolution;
            // A negative length would make the bound slices below invalid, so it refuses the line.
            if (!ReadItemDef(sLine, pos, ddNo, length, resolution) || length < 0)
                return nullptr;
            Value bounds[2];
            qsizetype fieldPos = pos + 11;
            for (Value &bound : bounds) {
                // Both bounds must fit in the line; a bound cut short refuses the whole line.
                if (fieldPos - 1 + length > sLine.size())
                    return nullptr;
                const QStringView field = sLine.sliced(fieldPos - 1, length);
                // An all-"?" field means no limit; a field of length 0 also passes this test and
                // reads as null.
                if (std::all_of(field.begin(), field.end(), [](QChar c) { return c == u'?'; })) {
                    bound = Value::Null();
                } else {
                    // The data type is looked up only for a written bound; a DD number that the
                    // items lack refuses the line.
                    const auto item = items.Item(KeyOf(ddNo));
                    if (!item)
                        return nullptr;
                    bound = ParseTypedFieldValue(field, resolution, item->DataType());
                    // A null from text that is not all "?" is listed so the caller can report it.
                    if (bound.IsNull() && unreadable)
                        unreadable->push_back({ddNo, field.toString()});
                }
                fieldPos += length;
            }
            search->AddItem(ddNo, bounds[0], bounds[1]);
            // The next definition starts right after the upper bound: a definition at 9 with
            // length 4 has bounds at 20–23 and 24–27, and the next one starts at 28.
            pos = fieldPos;
        }
        // The characters left from 1-based pos onward: six or more give the maximum-records text
        // (only the first six are taken), and fewer are ignored.
        if (sLine.size() - pos + 1 >= 6)
            search->SetMaxRecords(Value(sLine.sliced(pos - 1, 6).toString()));
        return search;
    } catch (const std::exception &) {
        return nullptr;
    }
}

// ---- writers -------------------------------------------------------------------------------------

QString HeaderSender() { return modUtils::AppCompanyName() + QLatin1Char(' ') + modUtils::AppTitle(); }

void WriteAdisHeader(QString &stream, const QString &version, const QString &nationalVersion,
                     const QString &manufacturerVersion)
{
    // Fourteen characters: the first eight become the date field and the last six the time field
    // of the VH line.
    const QString stamp = Clock::Now().toString(QStringLiteral("yyyyMMddHHmmss"));
    // The optional definitions are appended exactly when the VH line below appends their values,
    // which keeps both lines in step.
    stream += QStringLiteral("DH990001000000000800090000208000900003080009000040600090000624000900008080");
    if (!nationalVersion.isEmpty())
        stream += QStringLiteral("00900009080");
    if (!manufacturerVersion.isEmpty())
        stream += QStringLiteral("00900012080");
    stream += QStringLiteral("\r\nVH990001DD      ");
    stream += modUtils::PadRight(version, 8);
    stream += stamp.left(8);
    stream += stamp.right(6);
    stream += modUtils::PadRight(HeaderSender(), 24);
    stream += modUtils::PadRight(modUtils::GetVersionCode(2), 8);
    if (!nationalVersion.isEmpty())
        stream += modUtils::PadRight(nationalVersion, 8);
    if (!manufacturerVersion.isEmpty())
        stream += modUtils::PadRight(manufacturerVersion, 8);
    stream += QStringLiteral("\r\n");
}

namespace {
// The text of the box of a file that could not be written: the reason on the first line, the
// file (or the folder that is missing) on the second.
QString WriteFailureText(const QString &filePath, const QString &systemError)
{
    const QString file = QDir::toNativeSeparators(filePath);
    // Picks a reason that can be seen from outside the write; a read-only file or an unwritable
    // folder falls through to the permission text.
    switch (TextFile::WriteObstacleOf(filePath)) {
    case TextFile::WriteObstacle::NameTooLong:
        return QStringLiteral("File name too long:\r") + file;
    case TextFile::WriteObstacle::FolderMissing:
        return QStringLiteral("Folder not found:\r") + QDir::toNativeSeparators(QFileInfo(filePath).absolutePath());
    case TextFile::WriteObstacle::Folder:
        return QStringLiteral("Folder, not a file:\r") + file;
    case TextFile::WriteObstacle::ReadOnly:
    case TextFile::WriteObstacle::FolderNotWritable:
        break;
    case TextFile::WriteObstacle::None:
        // Nothing to be seen from outside (a full disk, say): the system's own words.
        if (!systemError.isEmpty() && !systemError.startsWith(QLatin1String("Permission denied")))
            return systemError + QStringLiteral(":\r") + file;
        break;
    }
    // The fallback for read-only files, unwritable folders, an empty system error and one starting
    // with "Permission denied".
    return modCommon::ResText(TextId::PermissionDenied) + QLatin1Char('\r') + filePath;
}
}  // namespace

bool SaveStreamWithRetry(const QString &filePath, const TextFile::StreamProducer &produce, QString *failure)
{
    // Each Retry runs produce again from the start through a new atomic write.
    for (;;) {
        bool produced = false;
        QString error;
        if (TextFile::WriteStreamAtomic(filePath, produce, &produced, &error))
            return true;
        // Content that cannot be made is no question for the user.
        if (!produced)
            return false;
        // Any answer other than Retry ends the loop, leaving the last system error in failure.
        const MsgResult answer = Ui().MessageBox(WriteFailureText(filePath, error), MsgButtons::RetryCancel,
                                                 MsgIcon::Critical, modCommon::ResText(TextId::Error));
        if (answer != MsgResult::Retry) {
            if (failure)
                *failure = error;
            return false;
        }
    }
}

bool SaveFileWithRetry(const QString &filePath, const QByteArray &bytes, QString *failure)
{
    return SaveStreamWithRetry(
        filePath,
        [&](const TextFile::StreamWriter &write) {
            // Returning true marks the content as made, so any failure after this is a write
            // failure and brings up the box.
            write(bytes.constData(), bytes.size());
            return true;
        },
        failure);
}

bool WriteRequestFile(const clsAdisEvents &requestEvents, const QString &filePath, const clsAdisDataDict &dataDict,
                      const QString &version, const QString &nationalVersion, const QString &manufacturerVersion)
{
    // The whole text is built before anything is written, so an exception while building leaves
    // the file untouched and returns false without a box.
    QString text;
    try {
        WriteAdisHeader(text, version, nationalVersion, manufacturerVersion);
        for (const auto &event : requestEvents) {
            // Each event forms a block: "TN", then an S line when it has search items, then its R
            // line.
            text += QStringLiteral("TN\r\n");
            if (event->HasSearchItems() && event->SearchItems()->Count() > 0) {
                text += event->SearchItems()->LineString(event->EventNo(), *dataDict.Items());
                text += QStringLiteral("\r\n");
            }
            text += event->LineString(QStringLiteral("R"), QStringLiteral("N"));
            text += QStringLiteral("\r\n");
        }
        // The end lines close the file after the last block.
        text += QStringLiteral("EN\r\nZN\r\n");
    } catch (const std::exception &) {
        return false;
    }
    // The text is saved as Windows-1252 bytes.
    return SaveFileWithRetry(filePath, TextFile::EncodeWindows1252(text));
}

// ---- value-line builders ------------------------------------------------------------------------------

namespace {
// A null value becomes the text "Null" in the line's key.
QString BuilderKeyText(const Value &v) { return v.IsNull() ? QStringLiteral("Null") : v.ToText(); }

void AddValueLine(const clsAdisDataEvent &dataEvent, const QString &key, std::initializer_list<const Value *> values)
{
    const auto &items = dataEvent.Items();
    // Values are paired with the event's items by position from 1, so an event with fewer items
    // than values raises an error before any line is added.
    if (items->Count() < int32_t(values.size()))
        throw OrvexError::Standard(ErrorNumber::SubscriptOutOfRange);
    const auto line =
        dataEvent.DataLines()->AddItem(key, QStringLiteral("V"), QStringLiteral("N"), dataEvent.EventNo());
    int position = 1;
    for (const Value *v : values)
        line->ItemValues()->AddItem(items->Item(position++)->DDNo(), *v);
}
}  // namespace

void AddValueLine2(const clsAdisDataEvent &dataEvent, const Value &value1, const Value &value2)
{
    AddValueLine(dataEvent, BuilderKeyText(value1), {&value1, &value2});
}

void AddValueLine3(const clsAdisDataEvent &dataEvent, const Value &value1, const Value &value2, const Value &value3)
{
    // The key is the third value's text, then "#", then the first value's text.
    AddValueLine(dataEvent, BuilderKeyText(value3) + QLatin1Char('#') + BuilderKeyText(value1),
                 {&value1, &value2, &value3});
}

// ---- severity scan -----------------------------------------------------------------------------------

namespace {

// The severity of a line by its first seven characters.
int16_t HeadSeverity(QByteArrayView head)
{
    // The match is exact over seven characters, with the words right-aligned ("  Error", "
    // Note"); any other head, and any line shorter than seven characters, rates 0.
    if (head == "  Error")
        return 3;
    if (head == "Warning")
        return 2;
    if (head == "   Note")
        return 1;
    return 0;
}

}  // namespace

int16_t GetLinesSeverity(const QStringList &lines)
{
    int16_t worst = 0;
    for (const QString &line : lines)
        worst = std::max(worst, HeadSeverity(line.left(7).toLatin1()));
    return worst;
}

int16_t GetLogSeverity(const QString &filePath)
{
    // A log the converter checked and wrote is read where it was written, whatever its path
    // names by now.
    QFile file;
    // A file that cannot be opened shows a box and rates 0, the same as a log without messages.
    if (!TextFile::OpenForReading(file, filePath)) {
        Ui().MessageBox(modCommon::ResText(TextId::FileNotFound) + QLatin1Char('\r') + filePath, MsgButtons::OK,
                        MsgIcon::Critical, modCommon::ResText(TextId::Error));
        return 0;
    }
    int16_t worst = 0;
    QByteArray buffer;
    bool atLineStart = true;
    // Only the first seven characters of each line count; the scan reads the file in blocks.
    char head[7];
    int headSize = 0;
    // Rates the head collected so far; the maximum keeps the worst line seen.
    auto judge = [&]() { worst = std::max(worst, HeadSeverity(QByteArrayView(head, headSize))); };
    // A CR whose meaning depends on the next byte, which may only arrive in the next 1 MiB block.
    bool pendingCR = false;
    while (!file.atEnd()) {
        buffer = file.read(1 << 20);
        if (buffer.isEmpty())
            break;
        for (char c : buffer) {
            // Only CR LF ends a line; a bare LF is kept as a character, so "Warning\n  Error\r\n"
            // is one line with head "Warning" and rates 2.
            if (pendingCR && c == '\n') {
                judge();
                headSize = 0;
                atLineStart = true;
                pendingCR = false;
                continue;
            }
            // A CR not followed by LF belongs to the line and takes a place in its head.
            if (pendingCR) {
                if (headSize < 7)
                    head[headSize++] = '\r';
                pendingCR = false;
            }
            if (c == '\r') {
                pendingCR = true;
                continue;
            }
            if (headSize < 7)
                head[headSize++] = c;
            atLineStart = false;
        }
    }
    // A CR at the very end of the file counts as a character of the last line.
    if (pendingCR && headSize < 7)
        head[headSize++] = '\r';
    // A last line without CR LF is still judged; an empty file, or nothing after the final CR LF,
    // adds nothing.
    if (!atLineStart || headSize > 0)
        judge();
    return worst;
}

}  // namespace modADIS
