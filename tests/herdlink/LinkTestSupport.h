#pragma once
// A temporary program folder with its own registry, program log and recording UI services, and
// the scripted stand-in of the ISO application installed in a folder whose name holds blanks.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "tests/support/FixedClock.h"
#include "common/RegistryStore.h"
#include "herdlink/TarvoCom.h"
#include "common/TextFile.h"
#include "common/UiServices.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        registryDir = dir.filePath(QStringLiteral("registry"));
        appDir = dir.filePath(QStringLiteral("program"));
        isoDir = dir.filePath(QStringLiteral("Herd System/iso app"));
        for (const QString &d : {registryDir, appDir, isoDir})
            ASSERT_TRUE(QDir().mkpath(d));
        qputenv("ORVEX_REGISTRY_DIR", registryDir.toLocal8Bit());
        SetRegistry(std::make_shared<FileRegistryStore>());
        modCommon::SetAppFolder(appDir);
        app = modCommon::GetAppFolder();
        ui = std::make_shared<RecordingUiServices>();
        SetUi(ui);
        modCommon::LinkSettings = DeruDottings();

        // The program log is written only when it exists.
        programLog = modUtils::ProgramLogPath();
        QFile::remove(programLog);
        QFile log(programLog);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));

        iso = isoDir + QStringLiteral("/iso app");
        ASSERT_TRUE(QFile::copy(StandInProgram(), iso)) << qPrintable(StandInProgram());
        SetIsoApplication(iso);
    }

    void TearDown() override
    {
        QFile::remove(programLog);
        modCommon::SetAppFolder(QString());
        SetUi(nullptr);
        SetRegistry(nullptr);
        qunsetenv("ORVEX_REGISTRY_DIR");
    }

    static QString StandInProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/scripted-iso"); }

    void SetIsoApplication(const QString &path)
    {
        ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, QLatin1String(modTarvoCom::IsoRegistryKey),
                                        QLatin1String(modTarvoCom::IsoApplicationValue), RegStringValue(path)));
    }

    // What the stand-in at that path does on its next runs (see tests/tools/scripted-iso).
    static void Script(const QString &program, const QByteArray &script)
    {
        ASSERT_TRUE(TextFile::WriteBytesAtomic(program + QStringLiteral(".script"), script));
    }

    // The argument lines the stand-in at that path recorded, one per run.
    static QStringList Runs(const QString &program)
    {
        QByteArray bytes;
        if (!TextFile::ReadBytes(program + QStringLiteral(".args"), bytes))
            return {};
        return QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The program log's texts after their time stamps, which must be the fixed clock's.
    QStringList ProgramLogTexts() const
    {
        QByteArray bytes;
        EXPECT_TRUE(TextFile::ReadBytes(programLog, bytes));
        return ::ProgramLogTexts(bytes);
    }

    static QByteArray ReadAll(const QString &path)
    {
        QByteArray bytes;
        EXPECT_TRUE(TextFile::ReadBytes(path, bytes)) << qPrintable(path);
        return bytes;
    }

    FixedClock clock;
    QTemporaryDir dir;
    QString registryDir, appDir, isoDir, app, iso, programLog;
    std::shared_ptr<RecordingUiServices> ui;
};
