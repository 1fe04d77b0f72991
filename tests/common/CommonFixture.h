#pragma once
// A temporary program folder and registry for one test: the program folder, the program name and
// the registry store point into a fresh temporary folder and are restored afterwards.
#include "common/RegistryStore.h"
#include "common/UiServices.h"
#include "common/modCommon.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class CommonFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        modCommon::SetAppFolder(dir.path());
        modCommon::SetAppName(QStringLiteral("OrvexLink"));
        store = std::make_shared<FileRegistryStore>(Path("machine.reg"), Path("user.reg"));
        SetRegistry(store);
        ui = std::make_shared<RecordingUiServices>();
        SetUi(ui);
    }

    void TearDown() override
    {
        modCommon::SetAppFolder(QString());
        modCommon::SetAppName(QString());
        SetRegistry(nullptr);
        SetUi(nullptr);
    }

    // The settings, herd number and language a window or dialog starts from: the defaults, no herd
    // number and no satellite (the built-in English texts).
    static void ResetWindowState()
    {
        modCommon::LinkSettings = DeruDottings();
        modCommon::CurrentHerdNo.clear();
        modCommon::SatelliteResources = nullptr;
    }

    QString Path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void Write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir dir;
    std::shared_ptr<FileRegistryStore> store;
    std::shared_ptr<RecordingUiServices> ui;
};
