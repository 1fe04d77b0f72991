/*
 * Generates synthetic ADIS files and a matching data dictionary from two compact text tables. The
 * tables are parsed once into item formats and event definitions, which are held in function-local
 * statics. BuildDict turns them into a clsAdisDataDict, while WriteDataFile and WriteRequestFile
 * write their lines through an Output buffer. Every random choice comes from one SeededRandom, so
 * the same seed yields the same file. Data files hold per-event blocks of value lines sized by
 * byte shares; request files cycle through the events.
 */
#include "bench/AdisSynth.h"

#include <QDate>
#include <QFile>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

#include "common/SeededRandom.h"
#include "adis/clsAdisDataDict.h"

namespace AdisSynth {
namespace {

// Items in the compact notation of dictionary tables: N<len>[/<res>] number, D date, T time of
// day, X<len> text; "a-b" is every DD number from a to b in one format.
constexpr const char *kItemTable =
    "900024 N6, 900025 N15, 900028 D, 900030 D, 900031 N4/2, 900032 D, 900034 D, 900035 N2, "
    "900038-900039 D, 900040 N4, 900042 N3/1, 900044 D, 900045 X24, 900046 X1, 900053-900054 D, "
    "900059 D, 900068 N4, 900070 N6, 900073 N6/2, 900075 N6/2, 900076 N16, 900077 N4/2, "
    "900078-900079 T, 900080 X16, 900082 X8, 900083 X16, 900087 N5, 900091 X5, 900094 N2, "
    "900096 X5, 351402 D, 351449 T, "
    "050011 X8, 050039 T, 050040 D, 050041 N3/2, 050046 X1, 050052 N2, 050070 N6, 050081 X8, "
    "050082-050084 N3, 050085 X16, 050086 N6, 050087 X16, 050088 N3, 050151 N2, 050171-050172 N3/1, "
    "050178 N3/1, 050181-050184 X8, 050185-050187 N3, 050134-050135 D, 050138-050139 D, 050201 D, "
    "050202 N3, 050203 X5, 050301-050302 D, 050303 N6, 050305 N2, 050308 N2, 050322 N2, 050331 D, "
    "050501 N6, 050502 N2, 050503-050504 N4, 050505 N3/1, 050506 N1, 050507 N3, 050508 N5, "
    "050509-050510 N7/2, 050511 N4, 050512 N7/1, 050513-050514 N7/2, 050515 N4, 050520-050529 N3, "
    "050531 N7, 050532 N9/1, 050533-050534 N9/2, 050541 N2, 050542 D";

// Events: number | key items | items.
constexpr std::array<const char *, 21> kEventTable = {
    "055021|900080|900080 900070 900053 900046 900083 050322 050084",
    "055022|900080|900080 900070 900046 050084 900053 900035 900045 900034 050181",
    "055025|900080|900080 900070 900038 050185 050186 050187 050182",
    "055026|900080|900080 900070 050138 050183",
    "055023|900080|900080 900070 050134 050184",
    "055027|900080|900080 900070 050139 900046 050184",
    "055024|900080|900080 900070 050135 050183",
    "055031|900080 900030|900080 900070 900030 050308 050085 900096",
    "055032|900080|900080 900070 050301 050302 900076 050082 050086",
    "055033|900080 900059|900080 900070 900059 050305 900091",
    "055034|900080|900080 900070 900044",
    "055035|900080 050201|900080 900070 050201 050202 050203",
    "055036|900080 900035|900080 900070 900028 900035 050052 050070 050046 050322 050088",
    "055042|900080|900080 900070 900054 900078 050178 900068 900024 900025",
    "055043|900080 900054 900078|900080 900070 900054 900078 900079 900042 900068 900024 900025 050151",
    "055050|900080 900039 050039|900080 900070 900039 050039 900040",
    "055051|900080 050040|900080 900070 050040 050041",
    "055501|900080|900080 900070 900046 050084 900053 900045 050011 900034 050081 900083 050083 "
    "900082 050082 050087 900035 900028 900030 050305 900059 900094 900044 050331",
    "055502|900080|900080 900070 050011 900032 050501 050502 050171 900077 900031 050504 050503 "
    "050505 050506 050507 050508 050509 050510 050541 050542 900087 900075 900073",
    "055503||050011 900032 050501 050511 050512 050513 050514 050515 050520 050521 050522 050523 "
    "050524 050525 050526 050527 050528 050529 050531 050532 050533 050534",
    "055504|900070|900070 900080 900046",
};

// One item's format: type 0 to 3 from the letter N, D, T or X, its length in characters, and a
// resolution that only numbers have (the digit after '/', else 0).
struct ItemDef {
    int32_t ddNo;
    int16_t type;  // 0 number, 1 date, 2 time, 3 text
    int16_t length;
    int16_t resolution;
};

// An event number with its key DD numbers and its items, in the order their fields are written.
struct EventDef {
    int32_t eventNo;
    std::vector<int32_t> keys;
    std::vector<int32_t> items;
};

// Entries are split at commas and then at the blank. A range gives one ItemDef per number:
// "050171-050172 N3/1" yields 50171 and 50172, each type 0, length 3, resolution 1, and toInt
// drops the leading zero. D and T fix lengths 8 and 6; any other letter is text, whose length is
// the digits after it.
std::vector<ItemDef> ParseItems()
{
    std::vector<ItemDef> out;
    for (const QString &entry : QString::fromLatin1(kItemTable).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.trimmed().split(QLatin1Char(' '));
        const QStringList range = parts[0].split(QLatin1Char('-'));
        const int32_t first = range[0].toInt();
        const int32_t last = range.size() > 1 ? range[1].toInt() : first;
        const QString format = parts[1];
        ItemDef def{0, 0, 0, 0};
        switch (format[0].toLatin1()) {
        case 'N': {
            const QStringList lr = format.mid(1).split(QLatin1Char('/'));
            def.type = 0;
            def.length = int16_t(lr[0].toInt());
            def.resolution = int16_t(lr.size() > 1 ? lr[1].toInt() : 0);
            break;
        }
        case 'D':
            def.type = 1;
            def.length = 8;
            break;
        case 'T':
            def.type = 2;
            def.length = 6;
            break;
        default:
            def.type = 3;
            def.length = int16_t(format.mid(1).toInt());
            break;
        }
        for (int32_t dd = first; dd <= last; ++dd) {
            def.ddNo = dd;
            out.push_back(def);
        }
    }
    return out;
}

std::vector<int32_t> ParseNumbers(const QString &text)
{
    std::vector<int32_t> out;
    for (const QString &n : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(n.toInt());
    return out;
}

// Rows split at '|' into number, keys and items; an empty key part, as in 055503, gives an empty
// key list.
std::vector<EventDef> ParseEvents()
{
    std::vector<EventDef> out;
    for (const char *row : kEventTable) {
        const QStringList parts = QString::fromLatin1(row).split(QLatin1Char('|'));
        out.push_back({parts[0].toInt(), ParseNumbers(parts[1]), ParseNumbers(parts[2])});
    }
    return out;
}

// Parsed on first use; later calls return the same vector.
const std::vector<ItemDef> &Items()
{
    static const std::vector<ItemDef> items = ParseItems();
    return items;
}

const std::vector<EventDef> &Events()
{
    static const std::vector<EventDef> events = ParseEvents();
    return events;
}

// Linear search; a DD number missing from the table gets a one-character text item instead of an
// error.
const ItemDef &FindItem(int32_t ddNo)
{
    for (const ItemDef &d : Items())
        if (d.ddNo == ddNo)
            return d;
    static const ItemDef none{0, 3, 1, 0};
    return none;
}

// An unknown event number falls back to the first table row, 055021.
const EventDef &FindEvent(int32_t eventNo)
{
    for (const EventDef &e : Events())
        if (e.eventNo == eventNo)
            return e;
    return Events().front();
}

// Pads on the left when right is set, else on the right, and cuts text longer than width: "12345"
// at width 3 gives "123".
void AppendPadded(std::string &line, const std::string &text, int width, bool right)
{
    const int pad = width - int(text.size());
    if (right)
        line.append(size_t(std::max(pad, 0)), ' ');
    line.append(text, 0, size_t(std::min<int>(width, int(text.size()))));
    if (!right)
        line.append(size_t(std::max(pad, 0)), ' ');
}

void AppendNumber(std::string &line, int64_t n, int width) { AppendPadded(line, std::to_string(n), width, true); }

// Zero-fills on the left but never truncates, so a value wider than width lengthens the line.
void AppendZero(std::string &line, int64_t n, int width)
{
    std::string digits = std::to_string(n);
    if (int(digits.size()) < width)
        digits.insert(0, size_t(width) - digits.size(), '0');
    line += digits;
}

// Eleven characters per item: the DD number in 8 digits, the length in 2 and the resolution in 1,
// so 50084 N3 becomes "00050084030".
void AppendItemDef(std::string &line, const ItemDef &def)
{
    AppendZero(line, def.ddNo, 8);
    AppendZero(line, def.length, 2);
    AppendZero(line, def.resolution, 1);
}

void AppendEventNo(std::string &line, int32_t eventNo) { AppendZero(line, eventNo, 6); }

// "yyyymmdd" of day `offset` counted from 1 January 2015.
void AppendDate(std::string &line, int offset)
{
    // 4096 consecutive days are built once; the offset wraps modulo 4096, so offset 4100 gives the
    // same date as offset 4.
    static const std::vector<std::string> dates = [] {
        std::vector<std::string> out;
        const QDate base(2015, 1, 1);
        for (int i = 0; i < 4096; ++i)
            out.push_back(base.addDays(i).toString(QStringLiteral("yyyyMMdd")).toStdString());
        return out;
    }();
    line += dates[size_t(offset) % dates.size()];
}

void AppendTime(std::string &line, int secondsOfDay)
{
    // First wraps to one day: 90000 s becomes 3600 s and is written as "010000".
    secondsOfDay %= 86400;
    AppendZero(line, secondsOfDay / 3600, 2);
    AppendZero(line, secondsOfDay / 60 % 60, 2);
    AppendZero(line, secondsOfDay % 60, 2);
}

// A number with a random count of digits that fits the field, sometimes negative.
void AppendRandomNumber(std::string &line, SeededRandom &rng, int width)
{
    // At most 15 digits keep n inside int64_t. A number with several digits starts with 1 to 9, so
    // it has no leading zero. A minus sign is allowed only when digits < width, so the field still
    // has room for it.
    const int maxDigits = std::min(width, 15);
    const int digits = 1 + int(rng.Below(uint32_t(maxDigits)));
    int64_t n = 0;
    for (int i = 0; i < digits; ++i)
        n = n * 10 + int64_t(i == 0 && digits > 1 ? 1 + rng.Below(9) : rng.Below(10));
    if (digits < width && n != 0 && rng.Chance(0.05))
        n = -n;
    AppendNumber(line, n, width);
}

// Letters, digits, blanks and a few Windows-1252 letters (é, ü, ß, Ø).
void AppendRandomText(std::string &line, SeededRandom &rng, int width)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -./"
                                   "\xE9\xFC\xDF\xD8";
    // The text is 0 to width characters long and padded with blanks, so the field is always
    // exactly width wide; sizeof(alphabet) - 1 leaves out the terminating NUL.
    const int len = int(rng.Below(uint32_t(width + 1)));
    for (int i = 0; i < len; ++i)
        line += alphabet[rng.Below(sizeof(alphabet) - 1)];
    line.append(size_t(width - len), ' ');
}

void AppendRandomValue(std::string &line, SeededRandom &rng, const ItemDef &def)
{
    switch (def.type) {
    case 0:
        AppendRandomNumber(line, rng, def.length);
        break;
    case 1:
        AppendDate(line, int(rng.Below(4000)));
        break;
    case 2:
        AppendTime(line, int(rng.Below(86400)));
        break;
    default:
        AppendRandomText(line, rng, def.length);
        break;
    }
}

// Gathers lines in memory and writes once the buffer reaches 1 MiB. Bytes counts written plus
// buffered bytes, so block sizing sees data not yet flushed. A failed open or write only clears
// ok_, which Finish returns.
class Output {
public:
    explicit Output(const QString &path) : file_(path) { ok_ = file_.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    bool ok() const { return ok_; }
    void Line(const std::string &line)
    {
        buffer_ += line;
        buffer_ += "\r\n";
        ++stats_.lines;
        if (buffer_.size() >= (1u << 20))
            Flush();
    }
    // Raw does not flush; the next Line or Finish writes the bytes out.
    void Raw(const QByteArray &bytes, int lines)
    {
        buffer_.append(bytes.constData(), size_t(bytes.size()));
        stats_.lines += lines;
    }
    bool Finish(FileStats *stats)
    {
        Flush();
        file_.close();
        if (stats)
            *stats = stats_;
        return ok_;
    }
    int64_t Bytes() const { return stats_.bytes + int64_t(buffer_.size()); }
    FileStats &Stats() { return stats_; }

private:
    void Flush()
    {
        // bytes grows even after a failed write, so sizing carries on and the failure shows only
        // in Finish's result.
        if (ok_ && file_.write(buffer_.data(), qint64(buffer_.size())) != qint64(buffer_.size()))
            ok_ = false;
        stats_.bytes += int64_t(buffer_.size());
        buffer_.clear();
    }

    QFile file_;
    bool ok_ = false;
    std::string buffer_;
    FileStats stats_;
};

// One block of value lines of an event, about `bytes` long, every line under a unique key.
void WriteBlock(Output &out, SeededRandom &rng, int32_t eventNo, int64_t bytes)
{
    // defs, isKey and emptyRate are parallel vectors, one entry per field in item order.
    const EventDef &event = FindEvent(eventNo);
    std::vector<ItemDef> defs;
    std::vector<bool> isKey;
    std::vector<double> emptyRate;
    // nonKey counts only non-key items, so the rate cycles: the 1st non-key item gets 1 %, the
    // 10th 15 %, and the 11th 1 % again.
    int nonKey = 0;
    for (int32_t dd : event.items) {
        defs.push_back(FindItem(dd));
        const bool key = std::find(event.keys.begin(), event.keys.end(), dd) != event.keys.end();
        isKey.push_back(key);
        // 1 % to 15 % of the fields of a non-key item are null or empty, rising over the items.
        emptyRate.push_back(key ? 0.0 : 0.01 + 0.14 * double(nonKey++ % 10) / 9.0);
    }

    // Every block opens with TN and then a DN line giving the event and the format of each of its
    // items.
    out.Line("TN");
    std::string line = "DN";
    AppendEventNo(line, eventNo);
    for (const ItemDef &d : defs)
        AppendItemDef(line, d);
    out.Line(line);

    // The loop stops once the target is passed, so a block overshoots by less than one line; since
    // bytes is at least 1, it always writes one value line or more.
    const int64_t end = out.Bytes() + bytes;
    for (int64_t i = 0; out.Bytes() < end; ++i) {
        line.assign("VN");
        AppendEventNo(line, eventNo);
        // Keys: the animal (unique per line unless the time stamp makes the key), and for the
        // milking sessions the day and the session's start time.
        const int64_t animal = eventNo == 55043 ? i % 5000 : i;
        const int64_t session = i / 5000;
        // For i = 12345: animal is 2345 and session is 2, so the start is 57600 + 18000 + 2345 =
        // 77945 s, written "213905", on date offset 2000. The three sessions of one day are 8 h
        // apart and animal % 3600 stays under an hour, so sessions never overlap.
        const int startTime = int(session % 3) * 8 * 3600 + 5 * 3600 + int(animal % 3600);
        for (size_t k = 0; k < defs.size(); ++k) {
            const ItemDef &d = defs[k];
            if (!isKey[k] && rng.Chance(emptyRate[k])) {
                // A null or empty field fills the item's whole length with '?' or '|', which keeps
                // the line's columns in place.
                line.append(size_t(d.length), rng.Below(2) ? '?' : '|');
                continue;
            }
            switch (d.ddNo) {
            case 900080:
                // 900080 is X16 in the table: "DE" plus animal + 1000000000 in 14 zero-filled
                // digits gives 16 characters.
                line += "DE";
                AppendZero(line, 1000000000 + animal, 14);
                break;
            case 900054:
                AppendDate(line, 2000 + int(session / 3));
                break;
            case 900078:
                AppendTime(line, startTime);
                break;
            case 900079:
                // The end time falls 420 to 1019 s after the start; AppendTime wraps a time past
                // midnight.
                AppendTime(line, startTime + 420 + int(rng.Below(600)));
                break;
            default:
                AppendRandomValue(line, rng, d);
                break;
            }
        }
        out.Line(line);
        ++out.Stats().valueLines;
    }
}

}  // namespace

// Items are added before the events that refer to them, and AddEventKeyDDNo receives each key list
// whole, even the empty one of 055503. The two not-supported marks come last, after every item
// exists.
std::shared_ptr<clsAdisDataDict> BuildDict()
{
    auto dict = std::make_shared<clsAdisDataDict>();
    dict->SetVersion(QStringLiteral("2000    "));
    dict->SetManufacturerVersion(QStringLiteral("SORVO22 "));
    for (const ItemDef &d : Items())
        dict->AddItem(d.ddNo, d.type, d.length, d.resolution);
    for (const EventDef &e : Events()) {
        dict->AddEventKeyDDNo(e.eventNo, e.keys);
        for (int32_t dd : e.items)
            dict->AddEventDDNo(e.eventNo, dd);
    }
    dict->AddNotSupportedItem(900083);
    dict->AddNotSupportedItem(50172);
    return dict;
}

QByteArray HeaderLines()
{
    return QByteArrayLiteral("DH990001000000000800090000208000900003080009000040600090000624000900008080"
                             "00900012080\r\n"
                             "VH990001DD      2000    20240115120000Orvex Synth             2.0.0   SORVO22 \r\n");
}

bool WriteDataFile(const QString &path, int64_t targetBytes, uint64_t seed, FileStats *stats)
{
    Output out(path);
    if (!out.ok())
        return false;
    SeededRandom rng(seed);
    // Both kinds of file open with the same two header lines, which Raw counts as 2 lines.
    out.Raw(HeaderLines(), 2);
    // Shares of the file: mostly milking sessions, then lactation data, code-like data without
    // key items, daily yields and animal data.
    const std::array<std::pair<int32_t, int>, 5> shares = {
        {{55021, 5}, {55042, 10}, {55043, 60}, {55502, 15}, {55503, 10}}};
    for (const auto &[eventNo, percent] : shares)
        WriteBlock(out, rng, eventNo, std::max<int64_t>(1, targetBytes * percent / 100));
    // EN and ZN close the file after the last block.
    out.Line("EN");
    out.Line("ZN");
    return out.Finish(stats);
}

bool WriteRequestFile(const QString &path, int blocks, uint64_t seed, FileStats *stats)
{
    Output out(path);
    if (!out.ok())
        return false;
    SeededRandom rng(seed);
    out.Raw(HeaderLines(), 2);
    const std::vector<EventDef> &events = Events();
    for (int b = 0; b < blocks; ++b) {
        // Blocks cycle through the 21 events in table order, so block 21 is 055021 again.
        const EventDef &event = events[size_t(b) % events.size()];
        out.Line("TN");
        // Only even blocks get an SN selection line; when b % 4 == 0, it also ends with 100 + b
        // right-aligned in 6 characters.
        if (b % 2 == 0) {
            // Ranges on up to two items that are not the animal: a closed one and an open one.
            std::string s = "SN";
            AppendEventNo(s, event.eventNo);
            int ranges = 0;
            for (int32_t dd : event.items) {
                const ItemDef &d = FindItem(dd);
                // Leaves out 900080 and text items, and adds nothing after two ranges.
                if (dd == 900080 || d.type == 3 || ranges == 2)
                    continue;
                AppendItemDef(s, d);
                // The first range gets a random lower and upper bound; the second gets a
                // '?'-filled lower bound before its upper one.
                if (ranges == 0)
                    AppendRandomValue(s, rng, d);
                else
                    s.append(size_t(d.length), '?');
                AppendRandomValue(s, rng, d);
                ++ranges;
            }
            if (b % 4 == 0)
                AppendNumber(s, 100 + b, 6);
            out.Line(s);
        }
        // Each block ends with an RN line listing the formats of all the event's items.
        std::string r = "RN";
        AppendEventNo(r, event.eventNo);
        for (int32_t dd : event.items)
            AppendItemDef(r, FindItem(dd));
        out.Line(r);
    }
    out.Line("EN");
    out.Line("ZN");
    return out.Finish(stats);
}

}  // namespace AdisSynth
