#pragma once
// Shared pieces of the converter tests: the built-in dictionaries, the fixture folder, and the
// reading of fixture files the way the converter reads them.
#include <QString>
#include <gtest/gtest.h>
#include <memory>

#include "tests/support/FixedClock.h"
#include "adis/Adis.h"
#include "national/ConverterHerdRequest.h"
#include "herdlink/HerdDataDict.h"
#include "national/NationalDataDict.h"

namespace convertertest {

inline QString Fixture(const char *name) { return QStringLiteral(ORVEX_TEST_DATA_DIR "/") + QString::fromLatin1(name); }

inline std::shared_ptr<clsAdisDataDict> HerdDict()
{
    auto dict = std::make_shared<clsAdisDataDict>();
    modTarvoCom::BuildHerdDataDict(*dict, QStringLiteral("DD20071"));
    return dict;
}

inline std::shared_ptr<clsAdisDataDict> NationalDict(const QString &edition = QStringLiteral("SORVO22 "))
{
    auto dict = std::make_shared<clsAdisDataDict>();
    EXPECT_TRUE(modNational::BuildNationalDataDict(*dict, edition));
    return dict;
}

// A national file read as the converter reads the in-file and the ISO application's answer.
inline std::shared_ptr<clsAdisDataFile> ReadNational(const char *name, const std::shared_ptr<clsAdisDataDict> &dict)
{
    auto file = std::make_shared<clsAdisDataFile>();
    QStringList messages;
    EXPECT_TRUE(file->Read(Fixture(name), &messages, dict)) << name;
    return file;
}

// A herd answer read against the converter's own herd request.
inline std::shared_ptr<clsAdisDataFile> ReadHerd(const char *name)
{
    const auto dict = HerdDict();
    const auto requests = modNational::BuildConverterHerdRequests(*dict, Value(QDate(2021, 1, 1)), true, kTestNow);
    auto file = std::make_shared<clsAdisDataFile>();
    QStringList messages;
    EXPECT_TRUE(file->Read(Fixture(name), &messages, dict, requests, {.checkEventNo = false})) << name;
    return file;
}

// The value of a DD number in the line under a key of an event; "missing" when there is none.
inline QString ValueText(const clsAdisDataFile &file, int32_t eventNo, const QString &key, int32_t ddNo)
{
    const auto event = file.DataEvents()->Item(modADIS::FormatEventNo(eventNo));
    if (!event)
        return QStringLiteral("no event");
    const auto line = event->DataLines()->Item(key);
    if (!line)
        return QStringLiteral("no line");
    const auto value = line->ItemValues()->Item(modADIS::FormatKeyText(ddNo));
    return value ? value->Value().KeyText().trimmed() : QStringLiteral("missing");
}

inline QStringList LineKeys(const clsAdisDataFile &file, int32_t eventNo)
{
    QStringList keys;
    if (const auto event = file.DataEvents()->Item(modADIS::FormatEventNo(eventNo)))
        for (const auto &line : *event->DataLines())
            keys << line->CollectionKey;
    return keys;
}

}  // namespace convertertest
