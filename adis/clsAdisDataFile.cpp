#include "adis/clsAdisDataFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "common/OrvexError.h"
#include "common/TextFile.h"
#include "common/StringTable.h"
#include "common/UiServices.h"
#include "adis/modADIS.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

namespace {

// Lines of a Windows-1252 file ended by CR LF (a lone CR or LF belongs to the line), decoded a
// block at a time, so that only one decoded block is held and no line is copied. A file that holds
// no CR LF at all was saved on a system that ends lines with LF alone: there LF ends a line (and a
// CR belongs to it). The file's bytes are kept beside the decoded text (one byte a character), so
// a line's own bytes can be kept too.
class LineReader {
public:
    explicit LineReader(QIODevice &file) : file_(file) {}

    // The next line and its bytes, valid until the next call.
    bool Next(QStringView &line, const char **bytes)
    {
        for (;;) {
            const qsizetype end = lfOnly_ ? FindLf() : FindCrLf();
            if (end >= 0) {
                crLfSeen_ = crLfSeen_ || !lfOnly_;
                ended_ = true;
                line = QStringView(buffer_).sliced(pos_, end - pos_);
                *bytes = raw_.constData() + pos_;
                pos_ = end + (lfOnly_ ? 1 : 2);
                return true;
            }
            if (eof_) {
                // Until the first CR LF the first line runs on to the end of the file: no CR LF
                // in all of it makes it a file of LF-ended lines.
                if (!crLfSeen_ && !lfOnly_) {
                    lfOnly_ = true;
                    scan_ = pos_;
                    continue;
                }
                if (pos_ >= buffer_.size())
                    return false;
                ended_ = false;
                line = QStringView(buffer_).sliced(pos_);
                *bytes = raw_.constData() + pos_;
                pos_ = buffer_.size();
                return true;
            }
            Fill();
        }
    }

    // Whether a line so far ended with CR LF.
    bool CrLfSeen() const { return crLfSeen_; }
    // Whether the last line had its line end (the last line of a file that was cut off has none).
    bool LastLineEnded() const { return ended_; }

private:
    qsizetype FindCrLf()
    {
        const char16_t *text = reinterpret_cast<const char16_t *>(buffer_.constData());
        const qsizetype size = buffer_.size();
        qsizetype i = std::max(scan_, pos_);
        while (i + 1 < size) {
            const qsizetype cr = QStringView(text, size - 1).indexOf(QLatin1Char('\r'), i);
            if (cr < 0) {
                scan_ = size - 1;
                return -1;
            }
            i = cr;
            if (text[i + 1] == u'\n') {
                scan_ = i + 2;
                return i;
            }
            ++i;
        }
        scan_ = std::max<qsizetype>(0, i);
        return -1;
    }
    qsizetype FindLf()
    {
        const qsizetype lf = QStringView(buffer_).indexOf(QLatin1Char('\n'), std::max(scan_, pos_));
        scan_ = lf < 0 ? buffer_.size() : lf + 1;
        return lf;
    }
    void Fill()
    {
        // Keep the unread part at the front, then read and decode a block behind it.
        const qsizetype kept = buffer_.size() - pos_;
        if (pos_ > 0) {
            std::memmove(buffer_.data(), buffer_.constData() + pos_, size_t(kept) * sizeof(QChar));
            std::memmove(raw_.data(), raw_.constData() + pos_, size_t(kept));
            scan_ = std::max<qsizetype>(0, scan_ - pos_);
            pos_ = 0;
        }
        // A small file takes a block of its own size.
        const qint64 block =
            file_.isSequential() ? kBlock : std::max<qint64>(1, std::min<qint64>(kBlock, file_.size() - file_.pos()));
        raw_.resize(kept + block);
        const qint64 n = file_.read(raw_.data() + kept, block);
        if (n <= 0) {
            eof_ = true;
            raw_.resize(kept);
            buffer_.resize(kept);
            return;
        }
        raw_.resize(kept + n);
        buffer_.resize(kept + n);
        Decode(raw_.constData() + kept, n, reinterpret_cast<char16_t *>(buffer_.data()) + kept);
    }
    // Windows-1252 to UTF-16; runs of plain ASCII (nearly all of a data file) are widened eight
    // bytes at a time, the rest goes through the code page's table.
    static void Decode(const char *in, qint64 n, char16_t *out)
    {
        qint64 i = 0;
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, in + i, 8);
            if (word & 0x8080808080808080ull) {
                TextFile::DecodeWindows1252(in + i, 8, out + i);
            } else {
                for (int k = 0; k < 8; ++k)
                    out[i + k] = char16_t(uchar(in[i + k]));
            }
            i += 8;
        }
        if (i < n)
            TextFile::DecodeWindows1252(in + i, n - i, out + i);
    }

    static constexpr qint64 kBlock = 1 << 16;
    QByteArray raw_;  // the bytes behind buffer_, one a character
    QIODevice &file_;
    QString buffer_;
    qsizetype pos_ = 0;
    qsizetype scan_ = 0;
    bool eof_ = false;
    bool crLfSeen_ = false;  // a line ended with CR LF
    bool ended_ = false;     // the last line ended with its line end
    bool lfOnly_ = false;    // the file holds no CR LF: LF ends a line
};

class Messages {
public:
    explicit Messages(QStringList *log) : log_(log) {}
    void Error(qint64 lineNo, const QString &body) { Add(QStringLiteral("  Error in line: "), lineNo, body); }
    void Warning(qint64 lineNo, const QString &body) { Add(QStringLiteral("Warning in line: "), lineNo, body); }
    void Note(qint64 lineNo, const QString &body) { Add(QStringLiteral("   Note in line: "), lineNo, body); }

private:
    // The line made in one text: a damaged file gives a message for nearly every line.
    void Add(const QString &prefix, qint64 lineNo, const QString &body)
    {
        if (!log_)
            return;
        // The line number in five places: right-aligned, a longer one cut to its first five digits.
        char digits[24];
        const int n = std::min(std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(lineNo)), 5);
        QString line;
        line.reserve(prefix.size() + 5 + body.size());
        line += prefix;
        line.resize(line.size() + 5 - n, QLatin1Char(' '));
        modADIS::AppendAscii(line, digits, n);
        line += body;
        log_->append(line);
    }
    QStringList *log_;
};

// Warnings and notes for the items of a request or definition line.
void CheckItems(const clsAdisItems &items, const clsAdisDataDict &dict, Messages &messages, qint64 lineNo)
{
    for (const auto &item : items) {
        if (item->DataType() == -1)
            messages.Warning(lineNo, QStringLiteral(" Unknown DD-number <") + item->DDNoStr() + QLatin1Char('>'));
        else if (dict.NotSupported(item->DDNo()))
            messages.Note(lineNo, QStringLiteral(" Not supported DD-number <") + item->DDNoStr() + QLatin1Char('>'));
    }
}

QString NotSupportedEvent(int32_t eventNo)
{
    return QStringLiteral(" Not supported Event number <") + QString::number(eventNo) + QLatin1Char('>');
}

// The sub-index of one more request or block of an event that already has `subItems`; none when
// the 16-bit count is full (the line is refused with a message, never counted round).
std::optional<int16_t> NextSubIndex(int16_t subItems, Messages &messages, qint64 lineNo, const QString &what,
                                    int32_t eventNo)
{
    // The first one and 32767 more: the 32769th is refused.
    if (subItems >= 32767) {
        messages.Error(lineNo, QStringLiteral(" More than 32768 ") + what + QStringLiteral(" of event <")
                                   + QString::number(eventNo) + QStringLiteral(">. Reading stopped."));
        return std::nullopt;
    }
    return int16_t(subItems + 1);
}

// The header fields a "VH" line gives, located once per "DH" line.
struct HeaderLayout {
    QString defLine;
    bool valid = false;
    std::optional<modADIS::LineField> fields[6];
};
const char16_t *const kHeaderDDNo[6] = {u"900006", u"900008", u"900011", u"900002", u"900009", u"900012"};

void FileError(QStringList *logTexts, const QString &path, const QString &commandLineText, const QString &boxText)
{
    if (modCommon::CommandLineMode) {
        if (logTexts)
            logTexts->append(commandLineText + path);
        return;
    }
    Ui().MessageBox(boxText + QLatin1Char('\r') + path, MsgButtons::OK, MsgIcon::Critical,
                    modCommon::ResText(TextId::Error));
}

void FileError(QStringList *logTexts, const QString &path, const QString &commandLineText, int resText)
{
    FileError(logTexts, path, commandLineText, modCommon::ResText(resText));
}

}  // namespace

clsAdisDataFile::clsAdisDataFile()
        : dataDict_(std::make_shared<clsAdisDataDict>()),
          requestEvents_(std::make_shared<clsAdisEvents>()),
          dataEvents_(std::make_shared<clsAdisDataEvents>())
{
}

const std::shared_ptr<clsAdisDataDict> &clsAdisDataFile::DataDict() const
{
    if (!dataDict_)
        dataDict_ = std::make_shared<clsAdisDataDict>();
    return dataDict_;
}

const std::shared_ptr<clsAdisEvents> &clsAdisDataFile::RequestEvents() const
{
    if (!requestEvents_)
        requestEvents_ = std::make_shared<clsAdisEvents>();
    return requestEvents_;
}

const std::shared_ptr<clsAdisDataEvents> &clsAdisDataFile::DataEvents() const
{
    if (!dataEvents_)
        dataEvents_ = std::make_shared<clsAdisDataEvents>();
    return dataEvents_;
}

void clsAdisDataFile::Clear()
{
    outFilePath_.clear();
    dataEvents_ = std::make_shared<clsAdisDataEvents>();
}

std::shared_ptr<clsAdisItem> clsAdisDataFile::AddDataEventItem(int32_t eventNo, int32_t ddNo)
{
    auto event = DataEvents()->Item(modADIS::EventKeyOf(eventNo));
    if (!event)
        event = DataEvents()->AddItem(eventNo, 0, nullptr, nullptr);
    const auto item = DataDict()->Items()->Item(modADIS::KeyOf(ddNo));
    if (!item)
        throw OrvexError::Standard(ErrorNumber::InvalidArgument);
    event->Items()->Add(item);
    return item;
}

std::shared_ptr<clsAdisSearchItem> clsAdisDataFile::GetSearchItem(int32_t eventNo, int32_t ddNo) const
{
    const auto request = RequestEvents()->Item(modADIS::EventKeyOf(eventNo));
    if (!request || !request->HasSearchItems())
        return nullptr;
    return request->SearchItems()->Item(modADIS::KeyOf(ddNo));
}

bool clsAdisDataFile::ChangeEventNo(int32_t fromEventNo, int32_t toEventNo)
{
    const bool requests = RequestEvents()->ChangeEventNo(fromEventNo, toEventNo);
    const bool data = DataEvents()->ChangeEventNo(fromEventNo, toEventNo);
    return requests || data;
}

// One read of a file: the lines in turn, each kind of line handed to its own step. A step that
// finds the file cannot be read on returns false, which ends the read with false.
class clsAdisDataFile::Reading {
public:
    Reading(clsAdisDataFile &file, QIODevice &device, QStringList *logTexts, bool checkEventNo)
            : file_(file),
              reader_(device),
              messages_(logTexts),
              checkEventNo_(checkEventNo)
    {
    }

    // Reads the first line; false (with a message line) when the file holds none.
    bool Start()
    {
        if (!Next()) {
            messages_.Error(lineNo_, QStringLiteral(" The file is empty."));
            return false;
        }
        // Lines ended by CR alone make the whole file one line: nothing of it could be answered.
        if (!reader_.CrLfSeen() && line_.contains(QLatin1Char('\r'))) {
            messages_.Error(lineNo_, QStringLiteral(" The lines end with CR alone, not CR LF: the file cannot be "
                                                    "split into its lines."));
            return false;
        }
        return true;
    }
    // True (with a message line) when the file ended inside its header: its last line, a header
    // line, lacks its line end, so the file was cut off.
    bool HeaderCutOff()
    {
        if (have_ || !headerLines_ || reader_.LastLineEnded())
            return false;
        messages_.Error(lineNo_ - 1, QStringLiteral(" The file ends in the middle of its header line: it was cut "
                                                    "off."));
        return true;
    }
    // The message line of a file too large for the memory there is; what was read is let go first.
    void ReportOutOfMemory()
    {
        file_.dataEvents_.reset();
        file_.requestEvents_.reset();
        messages_.Error(lineNo_, QStringLiteral(" Out of memory: the file is too large to be read here."));
    }
    // The message line of a file that does not begin with a header line.
    void ReportNoHeader()
    {
        const bool nulOnly =
            !line_.isEmpty() && std::all_of(line_.begin(), line_.end(), [](QChar c) { return c.isNull(); });
        // An editor that saves as UTF-8 puts its byte-order mark (EF BB BF, "ï»¿" in Windows-1252)
        // before the header line.
        const bool byteOrderMark = line_.startsWith(QStringLiteral("\u00EF\u00BB\u00BF"));
        messages_.Error(lineNo_, nulOnly ? QStringLiteral(" The file holds NUL bytes instead of an ADIS header line.")
                                 : byteOrderMark
                                     ? QStringLiteral(" The file starts with a UTF-8 byte-order mark: ADIS files are "
                                                      "plain Windows-1252 text, without one.")
                                     : QStringLiteral(" No ADIS header line (DH or VH) at the start of the file."));
    }
    // The header lines ("CN", "DH", "VH") at the start; true when a "DH" or "VH" line was among
    // them.
    bool ReadHeader();
    // The lines up to "ZN", an empty line or the end of the file.
    bool ReadBody(const std::shared_ptr<clsAdisDataDict> &dataDict,
                  const std::shared_ptr<clsAdisEvents> &requestedEvents);

private:
    bool Next()
    {
        have_ = reader_.Next(line_, &lineBytes_);
        return have_;
    }
    void ReadHeaderValues();
    bool ReadOutLine();
    void HoldSearchLine();
    bool ReadRequestLine();
    bool ReadDefinitionLine();
    bool ReadValueLine();

    clsAdisDataFile &file_;
    LineReader reader_;
    Messages messages_;
    const bool checkEventNo_;

    QStringView line_;
    const char *lineBytes_ = nullptr;  // the line's bytes (none for a line kept aside)
    bool have_ = false;
    qint64 lineNo_ = 1;
    int headerLines_ = 0;
    HeaderLayout header_;

    const clsAdisDataDict *dict_ = nullptr;
    const clsAdisEvents *dictEvents_ = nullptr;
    const clsAdisEvents *keySource_ = nullptr;  // key items of value lines

    // The S line held for the R line after it.
    QString sLine_;
    qint64 sLineNo_ = 0;
    bool held_ = false;

    std::shared_ptr<clsAdisDataEvent> current_;  // the block that V lines belong to
    QString currentDefLine_;
    bool failedDefLine_ = false;
    std::optional<int16_t> valueLineLength_;  // of the current block, worked out once
    bool valueLineLengthFails_ = false;
};

bool clsAdisDataFile::Reading::ReadHeader()
{
    bool hasHeader = false;
    while (have_ && line_.size() >= 2
           && (line_.startsWith(u"CN") || line_.startsWith(u"DH") || line_.startsWith(u"VH"))) {
        if (line_.startsWith(u"DH")) {
            header_.defLine = line_.toString();
            header_.valid = false;
            hasHeader = true;
        } else if (line_.startsWith(u"VH")) {
            ReadHeaderValues();
            hasHeader = true;
        }
        ++headerLines_;
        Next();
        ++lineNo_;
    }
    return hasHeader;
}

void clsAdisDataFile::Reading::ReadHeaderValues()
{
    // Field by field: a definition that cannot be read ends the reading with the fields before it
    // taken.
    QString *targets[6] = {&file_.sender_,  &file_.senderVersion_,   &file_.processComputerType_,
                           &file_.version_, &file_.nationalVersion_, &file_.manufacturerVersion_};
    for (int i = 0; i < 6; ++i) {
        if (!header_.valid)
            header_.fields[i] = modADIS::LocateLineField(header_.defLine, QStringView(kHeaderDDNo[i]));
        *targets[i] = header_.fields[i] ? modADIS::LineFieldValue(*header_.fields[i], line_).ToText() : QString();
    }
    header_.valid = true;
}

bool clsAdisDataFile::Reading::ReadBody(const std::shared_ptr<clsAdisDataDict> &dataDict,
                                        const std::shared_ptr<clsAdisEvents> &requestedEvents)
{
    file_.dataDict_ = dataDict ? dataDict : std::make_shared<clsAdisDataDict>();
    dict_ = file_.dataDict_.get();
    dictEvents_ = dict_->Events().get();
    keySource_ = requestedEvents ? requestedEvents.get() : dictEvents_;

    while (have_ && !line_.isEmpty() && !line_.startsWith(u"ZN")) {
        held_ = false;
        if (line_.startsWith(u'O') && !ReadOutLine())
            return false;
        if (line_.startsWith(u'S'))
            HoldSearchLine();
        // The line after an S line is taken as it comes: an R line reads the held S line.
        if (line_.startsWith(u'R')) {
            if (!ReadRequestLine())
                return false;
        } else if (line_.startsWith(u'D')) {
            if (!ReadDefinitionLine())
                return false;
        } else if (line_.startsWith(u'V')) {
            if (!ReadValueLine())
                return false;
        }
        Next();
        ++lineNo_;
    }
    return true;
}

bool clsAdisDataFile::Reading::ReadOutLine()
{
    if (line_.size() < 2)
        return false;
    file_.outFilePath_ = line_.mid(2).toString();
    return true;
}

void clsAdisDataFile::Reading::HoldSearchLine()
{
    sLine_ = line_.toString();
    sLineNo_ = lineNo_;
    held_ = true;
    // The next line that is no comment becomes the current line.
    bool more = false;
    while ((more = Next())) {
        ++lineNo_;
        if (!line_.startsWith(u"CN"))
            break;
    }
    // At the end of the file the S line stays the current line (the reader's block may have moved
    // under it).
    if (!more) {
        line_ = sLine_;
        lineBytes_ = nullptr;
    }
}

bool clsAdisDataFile::Reading::ReadRequestLine()
{
    const int32_t eventNo = modADIS::ParseLineEventNo(line_);
    const modADIS::KeyText key = modADIS::EventKeyOf(eventNo);
    const auto defined = dictEvents_->Item(key);
    if (!defined) {
        messages_.Note(lineNo_, NotSupportedEvent(eventNo));
        return true;
    }
    clsAdisEvents &requests = *file_.RequestEvents();
    std::shared_ptr<clsAdisEvent> request;
    if (const auto first = requests.Item(key)) {
        const auto k = NextSubIndex(first->SubItems(), messages_, lineNo_, QStringLiteral("requests"), eventNo);
        if (!k)
            return false;
        request = requests.AddItem(eventNo, nullptr, *k, nullptr);
        first->SetSubItems(*k);
    } else {
        request = requests.AddItem(eventNo, defined->KeyItems(), 0, nullptr);
    }
    if (!request)
        return false;
    std::vector<modADIS::UnreadableBound> unreadable;
    if (held_ && !request->AddSearchLineItems(*dict_, sLine_, &unreadable)) {
        messages_.Error(sLineNo_, QStringLiteral(" Error in SN line. This line and successive RN-line skipped."));
        requests.Remove(request->CollectionKey);
        return true;
    }
    // A bound that cannot be read sets no limit, so the answer may hold more than was asked for.
    for (const auto &bound : unreadable)
        messages_.Warning(sLineNo_, QStringLiteral(" Unreadable search bound <") + bound.text
                                        + QStringLiteral("> of DD-number <") + QString::number(bound.ddNo)
                                        + QStringLiteral(">, read as no limit."));
    if (!request->AddReqLineItems(*dict_, line_)) {
        messages_.Error(lineNo_, QStringLiteral(" Syntax error. Can't read the R-line, line skipped."));
        if (held_ && request->HasSearchItems() && request->SearchItems()->Count() >= 1)
            messages_.Error(lineNo_, QStringLiteral(" No legal RN-line follow the SN-line. SN- and RN-lines skipped"));
        requests.Remove(request->CollectionKey);
    } else {
        CheckItems(*request->Items(), *dict_, messages_, lineNo_);
    }
    return true;
}

bool clsAdisDataFile::Reading::ReadDefinitionLine()
{
    currentDefLine_ = line_.toString();
    failedDefLine_ = false;
    valueLineLength_.reset();
    valueLineLengthFails_ = false;
    const int32_t eventNo = modADIS::ParseLineEventNo(line_);
    const modADIS::KeyText key = modADIS::EventKeyOf(eventNo);
    current_.reset();
    if (checkEventNo_ && eventNo != 0 && !dictEvents_->Exists(key)) {
        messages_.Note(lineNo_, NotSupportedEvent(eventNo));
        return true;
    }
    clsAdisDataEvents &dataEvents = *file_.DataEvents();
    if (const auto first = dataEvents.Item(key)) {
        const auto k = NextSubIndex(first->SubItems(), messages_, lineNo_, QStringLiteral("blocks"), eventNo);
        if (!k)
            return false;
        current_ = dataEvents.AddItem(eventNo, *k, nullptr, nullptr);
        first->SetSubItems(*k);
    } else {
        current_ = dataEvents.AddItem(eventNo, 0, nullptr, nullptr);
    }
    bool ok = current_->AddDefLineItems(*dict_, line_);
    // A field without width would let every short value line make values without end: such a
    // definition line cannot be read.
    if (ok)
        for (const auto &item : *current_->Items())
            ok = ok && item->Length() > 0;
    if (!ok) {
        messages_.Error(lineNo_, QStringLiteral(" Syntax error. Can't read the D-line. Line skipped."));
        failedDefLine_ = true;
        dataEvents.Remove(current_->CollectionKey);
        current_.reset();
    } else {
        CheckItems(*current_->Items(), *dict_, messages_, lineNo_);
    }
    return true;
}

bool clsAdisDataFile::Reading::ReadValueLine()
{
    if (failedDefLine_) {
        messages_.Error(lineNo_, QStringLiteral(" Error in preceding D-line. V-line skipped!"));
        return true;
    }
    if (!current_)
        return true;
    if (!valueLineLength_ && !valueLineLengthFails_) {
        try {
            valueLineLength_ = current_->GetValueLineLength();
        } catch (const OrvexError &) {
            valueLineLengthFails_ = true;
        }
    }
    if (valueLineLengthFails_)
        return false;
    clsAdisDataLines &lines = *current_->DataLines();
    if (line_.size() == *valueLineLength_) {
        if (!lines.AddReadLine(*keySource_, *current_->Items(), currentDefLine_, line_, lineBytes_))
            messages_.Note(lineNo_, QStringLiteral(" Key item is not unique, line skipped."));
    } else {
        messages_.Error(lineNo_, QStringLiteral(" String length in D- and V-lines don't match."));
    }
    return true;
}

bool clsAdisDataFile::Read(const QString &filePath, QStringList *logTexts,
                           const std::shared_ptr<clsAdisDataDict> &dataDict,
                           const std::shared_ptr<clsAdisEvents> &requestedEvents, AdisReadOptions options)
{
    filePath_ = filePath;
    Clear();
    QFile file(filePath);
    if (!QFileInfo(filePath).isFile() || !file.open(QIODevice::ReadOnly)) {
        // Named by what is in the way: a folder, a name too long, a file this user may not read.
        const QString why = TextFile::NotReadableText(filePath);
        if (why == QLatin1String("File not found: "))
            FileError(logTexts, filePath, why, TextId::FileNotFound);
        else
            FileError(logTexts, filePath, why, why.trimmed());
        return false;
    }
    return Read(file, logTexts, dataDict, requestedEvents, options);
}

bool clsAdisDataFile::Read(QIODevice &device, QStringList *logTexts, const std::shared_ptr<clsAdisDataDict> &dataDict,
                           const std::shared_ptr<clsAdisEvents> &requestedEvents, AdisReadOptions options)
{
    Clear();
    Reading reading(*this, device, logTexts, options.checkEventNo);
    try {
        if (!reading.Start())
            return false;
        if (!reading.ReadHeader() && options.checkAdisFile) {
            reading.ReportNoHeader();
            FileError(logTexts, filePath_, QStringLiteral("Invalid ADIS file: "), TextId::InvalidAdisFile);
            return false;
        }
        if (reading.HeaderCutOff())
            return false;
        return reading.ReadBody(dataDict, requestedEvents);
    } catch (const std::bad_alloc &) {
        reading.ReportOutOfMemory();
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

bool clsAdisDataFile::WriteData(const std::shared_ptr<clsAdisEvents> &requestEvents, const QString &targetFilePath,
                                QString *whyNot, QString *writeError)
{
    const QString target = !targetFilePath.isEmpty() ? targetFilePath
                           : !outFilePath_.isEmpty() ? outFilePath_
                                                     : filePath_;
    // The output goes to the file a chunk at a time, never held whole; the file is replaced only
    // once all of it could be made and written (a Retry makes it again).
    return modADIS::SaveStreamWithRetry(
        target,
        [&](const TextFile::StreamWriter &write) {
            try {
                return WriteDataTo(requestEvents, write, whyNot);
            } catch (const std::exception &e) {
                if (whyNot)
                    *whyNot = ErrorReport(e);
                return false;
            }
        },
        writeError);
}

bool clsAdisDataFile::WriteData(QIODevice &device, const std::shared_ptr<clsAdisEvents> &requestEvents,
                                QString *whyNot) const
{
    bool written = true;
    try {
        return WriteDataTo(
                   requestEvents,
                   [&](const char *data, qsizetype size) { written = written && device.write(data, size) == size; },
                   whyNot)
               && written;
    } catch (const std::exception &e) {
        if (whyNot)
            *whyNot = ErrorReport(e);
        return false;
    }
}

namespace {

// One block of a data file to write, with the items that give its fields' widths.
struct WrittenBlock {
    const clsAdisDataEvent *event = nullptr;
    const clsAdisItems *widths = nullptr;
    int ordinal = 1;  // the block's place among the written blocks of its event number, from 1
};

// The first DD number of a value line that the widths lack (0: none).
int32_t FirstValueWithoutWidth(const clsAdisDataLines::LineView &view, const clsAdisItems &widths)
{
    if (view.element) {
        if (!view.element->HasItemValues())
            return 0;
        const clsAdisItemValues &values = *view.element->ItemValues();
        for (size_t i = 0; i < size_t(values.Count()); ++i)
            if (!widths.Exists(modADIS::KeyOf(values.DDNoAt(i))))
                return values.DDNoAt(i);
        return 0;
    }
    const auto &ddNos = *view.layout->valueDDNos;
    for (size_t i = 0; i < ddNos.Count(); ++i)
        if (!widths.Exists(ddNos.Key(i)))
            return ddNos.Key(i).toInt();
    return 0;
}

}  // namespace

bool clsAdisDataFile::WriteDataTo(const std::shared_ptr<clsAdisEvents> &requestEvents,
                                  const TextFile::StreamWriter &write, QString *whyNot) const
{
    // Every block, in the order read. With requests, the blocks in the order of the requests, each
    // in the layout of its own request: a request is answered by the block under its own key (the
    // n-th request of an event by its n-th block, as the reader keys blocks and every step that
    // builds answer events keys them), and blocks that answer no request of their event follow
    // the block of its last request. A request that lacks an item of its block lends it from
    // another request of the event.
    std::vector<WrittenBlock> blocks;
    std::vector<std::shared_ptr<clsAdisItems>> lentWidths;
    if (requestEvents) {
        QHash<int32_t, std::vector<const clsAdisEvent *>> requestsOf;
        for (const auto &request : *requestEvents)
            requestsOf[request->EventNo()].push_back(request.get());
        QHash<int32_t, std::vector<const clsAdisDataEvent *>> unanswering;
        for (const auto &event : *DataEvents())
            if (!requestEvents->Exists(event->CollectionKey))
                unanswering[event->EventNo()].push_back(event.get());
        QHash<int32_t, int> ordinals;
        auto add = [&](const clsAdisDataEvent *event, const clsAdisEvent &request) {
            const std::vector<const clsAdisEvent *> &requests = requestsOf[request.EventNo()];
            const clsAdisItems *widths = request.Items().get();
            if (event->HasItems()) {
                std::shared_ptr<clsAdisItems> lent;
                for (const auto &item : *event->Items()) {
                    if (widths->Exists(item->DDNoStr()) || (lent && lent->Exists(item->DDNoStr())))
                        continue;
                    for (const clsAdisEvent *other : requests) {
                        if (const auto width = other->Items()->Item(item->DDNoStr())) {
                            if (!lent) {
                                lent = std::make_shared<clsAdisItems>();
                                for (const auto &own : *widths)
                                    lent->Add(own);
                            }
                            lent->Add(width);
                            break;
                        }
                    }
                }
                if (lent) {
                    lentWidths.push_back(lent);
                    widths = lent.get();
                }
            }
            blocks.push_back({event, widths, ++ordinals[event->EventNo()]});
        };
        for (const auto &request : *requestEvents) {
            if (const auto answer = DataEvents()->AnswerTo(*request))
                add(answer.get(), *request);
            if (request.get() == requestsOf[request->EventNo()].back())
                for (const clsAdisDataEvent *event : unanswering.value(request->EventNo()))
                    add(event, *request);
        }
    } else {
        QHash<int32_t, int> ordinals;
        for (const auto &event : *DataEvents())
            blocks.push_back({event.get(), DataDict()->Items().get(), ++ordinals[event->EventNo()]});
    }

    const clsAdisDataDict &dict = *DataDict();
    // The chunk starts small (most answers are a few kilobytes) and grows with each flush up to
    // 1 MB, the size that keeps writing a large file fast.
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray chunk(qsizetype(1) << 14, Qt::Uninitialized);
    qsizetype used = 0;
    auto flush = [&]() {
        write(chunk.constData(), used);
        used = 0;
        if (chunk.size() < kChunk)
            chunk.resize(std::min(chunk.size() * 2, kChunk));
    };
    // Room for n more bytes; a line longer than a chunk gets a chunk of its own size.
    auto room = [&](qsizetype n) -> char * {
        if (used + n > chunk.size()) {
            flush();
            if (n > chunk.size())
                chunk.resize(n);
        }
        return chunk.data() + used;
    };
    auto appendText = [&](const QString &text) {
        modADIS::ValueBytes out{room(text.size())};
        modADIS::AppendText(out, text);
        used = out.end - chunk.constData();
    };
    auto appendAscii = [&](QLatin1StringView text) {
        std::memcpy(room(text.size()), text.data(), size_t(text.size()));
        used += text.size();
    };

    // Why the content cannot be made, by the line of the file it stopped at: which event, which
    // block, what is missing.
    qint64 lineNo = 2;
    auto fail = [&](const WrittenBlock &block, const QString &why) {
        if (whyNot)
            *whyNot = QStringLiteral("line %1, event %2 (its block %3): %4")
                          .arg(lineNo)
                          .arg(block.event->EventNoStr())
                          .arg(block.ordinal)
                          .arg(why);
        return false;
    };
    auto unknownItem = [&](int32_t ddNo) {
        return QStringLiteral("the item %1 is %2")
            .arg(ddNo)
            .arg(requestEvents ? "not among the items its request asks for" : "not in the dictionary");
    };
    try {
        QString header;
        modADIS::WriteAdisHeader(header, dict.Version(), dict.NationalVersion(), dict.ManufacturerVersion());
        appendText(header);
    } catch (const std::exception &e) {
        if (whyNot)
            *whyNot = QStringLiteral("the header lines: ") + ErrorReport(e);
        return false;
    }
    QString definition;
    for (const WrittenBlock &block : blocks) {
        const clsAdisDataEvent *event = block.event;
        if (event->DataLines()->Count() == 0)
            continue;
        appendAscii(QLatin1StringView("TN\r\n"));
        ++lineNo;
        bool definitionWritten = false;
        const clsAdisItems *widths = block.widths;
        clsAdisDataLine::WidthCache widthCache;
        const clsAdisDataLines &lines = *event->DataLines();
        const int32_t lineCount = lines.Count();
        for (int32_t index = 0; index < lineCount; ++index) {
            // Lines still held as read are written from their text, without making elements.
            const clsAdisDataLines::LineView view = lines.View(index);
            const clsAdisDataLine *line = view.element;
            const int32_t lineEventNo = line ? line->EventNo() : view.eventNo;
            if (lineEventNo != event->EventNo())
                continue;
            const bool fixed =
                line ? line->Status() == QLatin1String("F") : view.text.size >= 2 && view.text.At(1) == u'F';
            if (fixed || !definitionWritten) {
                ++lineNo;
                definition.resize(0);
                definition += QLatin1Char('D');
                definition += fixed ? QLatin1Char('F') : QLatin1Char('N');
                modADIS::AppendEventNo(definition, event->EventNo());
                // A block without item list has no definition line to write: the file fails.
                if (!event->HasItems())
                    return fail(block, QStringLiteral("the block has no items for its definition line"));
                for (const auto &item : *event->Items()) {
                    const auto width = widths->Item(item->DDNoStr());
                    if (!width)
                        return fail(block, unknownItem(item->DDNo()));
                    modADIS::AppendItemDef(definition, width->DDNo(), width->Length(), width->Resolution());
                }
                definition += QLatin1String("\r\n");
                appendText(definition);
                if (!fixed)
                    definitionWritten = true;
            }
            ++lineNo;
            try {
                if (!line) {
                    RawValueLines::PreparePlan(widthCache.raw, *view.layout, *widths);
                    const uint32_t lead = std::min<uint32_t>(view.text.size, 2);
                    char *start = room(lead + 11 + widthCache.raw.bytes + 2);
                    modADIS::ValueBytes out{start};
                    // Line type and status as the file gave them.
                    std::memcpy(out.end, view.text.data, lead);
                    out.end += lead;
                    modADIS::AppendEventNo(out, lineEventNo);
                    RawValueLines::AppendValues(out, view.text, widthCache.raw);
                    *out.end++ = '\r';
                    *out.end++ = '\n';
                    used = out.end - chunk.constData();
                    continue;
                }
                // A line without value list has no values to write: the file fails (reading
                // ItemValues() would make an empty list).
                if (!line->HasItemValues())
                    return fail(block, QStringLiteral("the value line holds no values"));
                const qsizetype valueRoom = line->ValueRoom(*widths, widthCache);
                modADIS::ValueBytes out{room(line->LineType().size() + line->Status().size() + 11 + valueRoom + 2)};
                line->AppendLineBytes(out, *widths, widthCache);
                *out.end++ = '\r';
                *out.end++ = '\n';
                used = out.end - chunk.constData();
            } catch (const std::exception &e) {
                if (const int32_t ddNo = FirstValueWithoutWidth(view, *widths))
                    return fail(block, QStringLiteral("a value of ") + unknownItem(ddNo));
                return fail(block, ErrorReport(e));
            }
        }
    }
    appendAscii(QLatin1StringView("EN\r\nZN\r\n"));
    flush();
    return true;
}
