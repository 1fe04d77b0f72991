#pragma once
// Free functions of the ADIS library above its object model: the line parsers, the header and
// request writers, the value-line builders and the log severity scan. The field codec below the
// object model is in AdisCodec.h, which this header brings along. None keeps state.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

#include "adis/AdisCodec.h"
#include "common/TextFile.h"

class clsAdisDataDict;
class clsAdisDataEvent;
class clsAdisEvents;
class clsAdisItems;
class clsAdisSearchItems;

namespace modADIS {

// ---- line parsers ----------------------------------------------------------------------------------
// The item definitions of an R or D line (data type 0); none when the line cannot be read.
std::shared_ptr<clsAdisItems> ParseDefLineItems(QStringView line);
// A bound of an S line that is not all "?" but cannot be read by its item's data type (a number
// that is none, a date such as "2026XX01"): it reads as null, no limit, like an all-"?" bound.
struct UnreadableBound {
    int32_t ddNo;
    QString text;
};
// The ranges and maximum of an S line, typed by the items; none when the line cannot be read.
// Bounds read as null that were not written so are listed in `unreadable` when given.
std::shared_ptr<clsAdisSearchItems> ParseSearchLine(QStringView sLine, const clsAdisItems &items,
                                                    std::vector<UnreadableBound> *unreadable = nullptr);

// ---- writers -------------------------------------------------------------------------------------
// The sender of written headers: company name, one blank, program title.
QString HeaderSender();
// Appends the "DH990001" and "VH990001" lines (each ended by CR LF) to the text stream.
void WriteAdisHeader(QString &stream, const QString &version, const QString &nationalVersion,
                     const QString &manufacturerVersion);
// Writes a request file for the events (search ranges measured by the dictionary's items).
bool WriteRequestFile(const clsAdisEvents &requestEvents, const QString &filePath, const clsAdisDataDict &dataDict,
                      const QString &version, const QString &nationalVersion, const QString &manufacturerVersion);
// Saves the bytes to the path, replacing it atomically; on failure asks Retry/Cancel ("Permission
// denied:" box) and returns false on Cancel, with the system's words for the last failure in
// *failure when given.
bool SaveFileWithRetry(const QString &filePath, const QByteArray &bytes, QString *failure = nullptr);
// The same for content made piece by piece (see TextFile::WriteStreamAtomic): produce runs again
// on Retry; content it cannot make returns false without a box, the old file as it was.
bool SaveStreamWithRetry(const QString &filePath, const TextFile::StreamProducer &produce, QString *failure = nullptr);

// ---- value-line builders and severity scan ---------------------------------------------------------
void AddValueLine2(const clsAdisDataEvent &dataEvent, const Value &value1, const Value &value2);
void AddValueLine3(const clsAdisDataEvent &dataEvent, const Value &value1, const Value &value2, const Value &value3);
// 0 none, 1 note, 2 warning, 3 error: the worst message line of a log file.
int16_t GetLogSeverity(const QString &filePath);
// The same judgement of message lines that were to go into a log, each by its first seven characters.
int16_t GetLinesSeverity(const QStringList &lines);

}  // namespace modADIS
