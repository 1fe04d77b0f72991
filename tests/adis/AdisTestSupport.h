#pragma once
// Shared pieces of the ADIS tests: a small national-like dictionary, fixture paths, a temporary
// folder and the recording UI.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "adis/Adis.h"
#include "common/UiServices.h"

namespace AdisTest {

// Items: 50082 number (4, 1), 50045 text (8), 50001 date (8), 50002 time (6), 50010 number (6, 2),
// 50099 number (2) not supported. Events: 000001 keyed by 50045 (items 50045, 50082, 50001),
// 000002 without key items (50082, 50010), 000003 keyed by 50082 and 50045 (50082, 50045, 50002).
std::shared_ptr<clsAdisDataDict> MakeDictionary();

QString DataPath(const QString &name);
QByteArray ReadAll(const QString &path);
void WriteAll(const QString &path, const QByteArray &bytes);
// The moment in the headers of the sample files: files written with the clock fixed there match
// them byte for byte.
inline const QDateTime kSampleStamp(QDate(2023, 1, 15), QTime(12, 0, 0));
// A recording UI installed for the test's lifetime.
struct UiScope {
    UiScope();
    ~UiScope();
    std::shared_ptr<RecordingUiServices> ui;
};

}  // namespace AdisTest
