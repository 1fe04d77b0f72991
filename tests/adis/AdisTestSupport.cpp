/*
 * Builds the small dictionary every ADIS test reads against, gives fixture paths under the build's
 * test data folder, moves whole files of bytes through QFile, and installs a recording UI for the
 * lifetime of a UiScope. ReadAll reports a failed open as a non-fatal expectation and still
 * returns what it got, empty then. WriteAll records a fatal failure and returns without writing,
 * so the calling test is marked failed.
 */
#include "tests/adis/AdisTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace AdisTest {

std::shared_ptr<clsAdisDataDict> MakeDictionary()
{
    auto dict = std::make_shared<clsAdisDataDict>();
    dict->SetVersion(QStringLiteral("2000"));
    dict->SetNationalVersion(QStringLiteral("NAT1"));
    dict->SetManufacturerVersion(QStringLiteral("SORVO22 "));
    // Going by the header's description, the arguments after the DD number are data type, length
    // and resolution: 50082 is a number four wide with one decimal, 50045 is text eight wide.
    dict->AddItem(50082, 0, 4, 1);
    dict->AddItem(50045, 3, 8, 0);
    dict->AddItem(50001, 1, 8, 0);
    dict->AddItem(50002, 2, 6, 0);
    dict->AddItem(50010, 0, 6, 2);
    dict->AddItem(50099, 0, 2, 0);
    dict->AddEventKeyDDNo(1, {50045});
    for (int dd : {50045, 50082, 50001})
        dict->AddEventDDNo(1, dd);
    // Event 2 gets an empty key list, so the reader keeps all of its lines, however alike.
    dict->AddEventKeyDDNo(2, {});
    for (int dd : {50082, 50010})
        dict->AddEventDDNo(2, dd);
    dict->AddEventKeyDDNo(3, {50082, 50045});
    for (int dd : {50082, 50045, 50002})
        dict->AddEventDDNo(3, dd);
    dict->AddCodeSetItem(QStringLiteral("050045"), 1, QStringLiteral("Long one"), QStringLiteral("One"));
    dict->AddNotSupportedItem(50099);
    return dict;
}

QString DataPath(const QString &name) { return QStringLiteral(ORVEX_TEST_DATA_DIR "/") + name; }

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The shared RecordingUiServices is installed on construction and removed on destruction, so boxes
// raised by the code under test are recorded and none reach the next test.
UiScope::UiScope() : ui(std::make_shared<RecordingUiServices>()) { SetUi(ui); }
UiScope::~UiScope() { SetUi(nullptr); }

}  // namespace AdisTest
