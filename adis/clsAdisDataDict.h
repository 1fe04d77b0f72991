#pragma once
// A data dictionary of ADIS files: item definitions, events with their items and key items, code
// tables, DD numbers known but not supported, and three version texts; loaded from and saved to
// its INI file.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "adis/AdisEvents.h"

// An element of the not-supported list: a DD number under its plain decimal key.
class clsNotSupportedDDNo {
public:
    QString CollectionKey;
    int32_t DDNo = 0;
};
using clsNotSupportedList = KeyedList<clsNotSupportedDDNo>;

class clsAdisDataDict {
public:
    clsAdisDataDict();

    const QString &Version() const { return version_; }
    void SetVersion(const QString &version) { version_ = version; }
    const QString &NationalVersion() const { return nationalVersion_; }
    void SetNationalVersion(const QString &version) { nationalVersion_ = version; }
    const QString &ManufacturerVersion() const { return manufacturerVersion_; }
    void SetManufacturerVersion(const QString &version) { manufacturerVersion_ = version; }

    const std::shared_ptr<clsAdisItems> &Items() const { return items_; }
    std::shared_ptr<clsAdisItem> AddItem(int32_t ddNo, int16_t dataType, int16_t length, int16_t resolution);
    const std::shared_ptr<clsAdisKeyItems> &KeyItems() const { return keyItems_; }
    std::shared_ptr<clsAdisKeyItem> AddKeyItem(int32_t ddNo);
    const std::shared_ptr<clsAdisEvents> &Events() const { return events_; }
    const std::shared_ptr<clsCodeSets> &CodeSets() const { return codeSets_; }
    const std::shared_ptr<clsNotSupportedList> &NotSupportedList() const { return notSupported_; }
    bool NotSupported(int32_t ddNo) const;

    // A copy of the dictionary's item ddNo into event eventNo (created when missing); raises when
    // the dictionary lacks the item.
    void AddEventDDNo(int32_t eventNo, int32_t ddNo);
    // Key DD numbers of event eventNo, in array order (created when missing).
    void AddEventKeyDDNo(int32_t eventNo, const std::vector<int32_t> &keyDDNoArr);
    void AddEventItem(int32_t eventNo, const std::shared_ptr<clsAdisKeyItems> &keyItems, int32_t ddNo, int16_t dataType,
                      int16_t length, int16_t resolution);
    void AddCodeSetItem(const QString &key, int16_t code, const QString &longText, const QString &shortText);
    // Raises the duplicate-key error for a DD number already in the list.
    void AddNotSupportedItem(int32_t ddNo);
    bool Match(const QString &version, const QString &nationalVersion) const;

    // Reads the INI file; false when it is missing or a non-empty version argument differs.
    bool Load(const QString &filePath, const QString &version = QString(), const QString &nationalVersion = QString(),
              const QString &manufacturerVersion = QString());
    // The same from the file's bytes in memory.
    bool LoadBytes(const QByteArray &bytes, const QString &version = QString(),
                   const QString &nationalVersion = QString(), const QString &manufacturerVersion = QString());
    // Writes the INI file anew (Windows-1252, CR LF, replaced atomically); failures of the write are
    // not reported. A list above 32767 elements raises overflow and leaves the file as it was.
    void Save(const QString &filePath) const;
    // The bytes Save writes; raises as Save does.
    QByteArray SaveBytes() const;

private:
    void Reset();

    QString version_;
    QString nationalVersion_;
    QString manufacturerVersion_;
    std::shared_ptr<clsAdisItems> items_;
    std::shared_ptr<clsAdisKeyItems> keyItems_;
    std::shared_ptr<clsAdisEvents> events_;
    std::shared_ptr<clsCodeSets> codeSets_;
    std::shared_ptr<clsNotSupportedList> notSupported_;
};
