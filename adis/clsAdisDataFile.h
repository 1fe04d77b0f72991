#pragma once
// One ADIS file in memory: its path, the answer path named in it, its header values, the
// dictionary it was read with, its requests and its data; read from and written to disk.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "adis/AdisEvents.h"
#include "common/TextFile.h"
#include "adis/clsAdisDataDict.h"

class QIODevice;

// How strictly Read takes a file. The defaults suit the national files and the files a user
// chooses; the herd system's answers are read with checkEventNo off.
struct AdisReadOptions {
    // A D line of an event that the dictionary lacks is passed over with a note; off, its block is
    // read all the same (a herd answer holds blocks of events the dictionary's list lacks).
    bool checkEventNo = true;
    // A file without header lines is refused as "Invalid ADIS file: "; off, its lines are read.
    bool checkAdisFile = true;
};

class clsAdisDataFile {
public:
    clsAdisDataFile();

    const QString &FilePath() const { return filePath_; }
    void SetFilePath(const QString &path) { filePath_ = path; }
    const QString &OutFilePath() const { return outFilePath_; }
    void SetOutFilePath(const QString &path) { outFilePath_ = path; }
    const QString &Sender() const { return sender_; }
    const QString &SenderVersion() const { return senderVersion_; }
    const QString &Version() const { return version_; }
    const QString &NationalVersion() const { return nationalVersion_; }
    const QString &ManufacturerVersion() const { return manufacturerVersion_; }
    const QString &ProcessComputerType() const { return processComputerType_; }

    // The read accessors create an empty object when none is held.
    const std::shared_ptr<clsAdisDataDict> &DataDict() const;
    void SetDataDict(std::shared_ptr<clsAdisDataDict> dataDict) { dataDict_ = std::move(dataDict); }
    const std::shared_ptr<clsAdisEvents> &RequestEvents() const;
    void SetRequestEvents(std::shared_ptr<clsAdisEvents> events) { requestEvents_ = std::move(events); }
    const std::shared_ptr<clsAdisDataEvents> &DataEvents() const;
    void SetDataEvents(std::shared_ptr<clsAdisDataEvents> events) { dataEvents_ = std::move(events); }

    // Empties OutFilePath and DataEvents; nothing else.
    void Clear();
    // Puts the dictionary's own item ddNo into data event eventNo (created when missing) and
    // returns it; a DD number the event holds or the dictionary lacks raises an error.
    std::shared_ptr<clsAdisItem> AddDataEventItem(int32_t eventNo, int32_t ddNo);
    // The search range of ddNo in request eventNo (key without sub-index); none when missing.
    std::shared_ptr<clsAdisSearchItem> GetSearchItem(int32_t eventNo, int32_t ddNo) const;
    bool ChangeEventNo(int32_t fromEventNo, int32_t toEventNo);

    // Parses the file against the dictionary; message lines go to logTexts (none: not recorded).
    // requestedEvents gives the key items of value lines (none: the dictionary's events).
    // True when the file was read to its end.
    bool Read(const QString &filePath, QStringList *logTexts, const std::shared_ptr<clsAdisDataDict> &dataDict,
              const std::shared_ptr<clsAdisEvents> &requestedEvents = nullptr, AdisReadOptions options = {});
    // The same from an open device (a file, or bytes in memory through a QBuffer), read from its
    // current position; FilePath stays as it is.
    bool Read(QIODevice &device, QStringList *logTexts, const std::shared_ptr<clsAdisDataDict> &dataDict,
              const std::shared_ptr<clsAdisEvents> &requestedEvents = nullptr, AdisReadOptions options = {});
    // Writes the data events (block order and widths from requestEvents when given: each block in
    // the layout of its own request) to targetFilePath, else OutFilePath, else FilePath; replaced
    // atomically, Retry/Cancel on failure. When the content cannot be made, whyNot (when given)
    // names the line, the event and what is missing; when the file cannot be written, writeError
    // (when given) holds the system's words for it.
    bool WriteData(const std::shared_ptr<clsAdisEvents> &requestEvents = nullptr,
                   const QString &targetFilePath = QString(), QString *whyNot = nullptr, QString *writeError = nullptr);
    // The same bytes written to an open device (no box on failure); false when they cannot be
    // made or written.
    bool WriteData(QIODevice &device, const std::shared_ptr<clsAdisEvents> &requestEvents = nullptr,
                   QString *whyNot = nullptr) const;

private:
    class Reading;

    // The data as WriteData writes it, handed to `write` a chunk at a time; false (and why) when it
    // cannot be made (a block without items, a width the items lack).
    bool WriteDataTo(const std::shared_ptr<clsAdisEvents> &requestEvents, const TextFile::StreamWriter &write,
                     QString *whyNot) const;

    QString filePath_;
    QString outFilePath_;
    QString sender_;
    QString senderVersion_;
    QString version_;
    QString nationalVersion_;
    QString manufacturerVersion_;
    QString processComputerType_;
    mutable std::shared_ptr<clsAdisDataDict> dataDict_;
    mutable std::shared_ptr<clsAdisEvents> requestEvents_;
    mutable std::shared_ptr<clsAdisDataEvents> dataEvents_;
};
