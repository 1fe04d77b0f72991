/*
 * Gives each herd-database test a new temporary folder as the program folder, with its own
 * file-backed registry, a recording UI and an empty herddb.log. SetUp installs these process-wide;
 * TearDown closes the shared herd connection, removes the opener and clears the rest, so no state
 * passes to the next test. SetSetting writes installation settings, CreateSqliteHerd builds a herd
 * file and points Engine and DatabaseName at it, and QueryValue reads one value back through its
 * own connection.
 */
#pragma once
// Shared set-up of the herd-database tests: a temporary program folder with an empty program log
// (so that lines are written), a registry of its own, a recording UI, and small SQLite herd
// databases with the tables the link reads.
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "tests/support/FixedClock.h"
#include "national/HerdDatabase.h"
#include "common/RegistryStore.h"
#include "common/TextFile.h"
#include "common/UiServices.h"
#include "common/modCommon.h"

// SetSetting writes every setting under this key in the local-machine root.
inline const QString kHerdSettingsKey = QStringLiteral("Software\\Kavrel\\Gardlo\\Database Settings");

class HerdDatabaseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Creating the temporary folder can fail; the assertion stops the test before any global
        // is set.
        ASSERT_TRUE(dir.isValid());
        SetRegistry(std::make_shared<FileRegistryStore>(dir.filePath(QStringLiteral("machine.reg")),
                                                        dir.filePath(QStringLiteral("user.reg"))));
        ui = std::make_shared<RecordingUiServices>();
        SetUi(ui);
        modCommon::SetAppFolder(dir.path());
        modCommon::SetAppName(QStringLiteral("herddb"));
        // WriteOnly creates the file or empties an existing one, and it is closed when log leaves
        // scope.
        QFile log(modCommon::GetAppFolder() + QStringLiteral("herddb.log"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    }

    void TearDown() override
    {
        // Closed first, so the next test cannot reuse an open shared connection and skip its own
        // opener.
        modNational::CloseHerdConnection();
        modNational::SetHerdDatabaseOpener({});
        SetUi(nullptr);
        SetRegistry(nullptr);
        modCommon::SetAppFolder(QString());
        modCommon::SetAppName(QString());
    }

    void SetSetting(const QString &name, const QString &value)
    {
        // An assertion failure here only returns from this helper; the test itself continues.
        ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, kHerdSettingsKey, name, RegStringValue(value)));
    }

    // The texts of the program-log lines after their time stamps, which must be the fixed clock's.
    QStringList LogLines() const
    {
        QByteArray bytes;
        TextFile::ReadBytes(modCommon::GetAppFolder() + QStringLiteral("herddb.log"), bytes);
        return ProgramLogTexts(bytes);
    }

    // A new SQLite herd database with the tables the link reads, chosen as the herd database.
    QString CreateSqliteHerd(const QStringList &statements = {})
    {
        // The counter gives herd1.db, herd2.db, ..., so every call within a test gets a new file.
        const QString path = dir.filePath(QStringLiteral("herd%1.db").arg(++databases));
        {
            // The inner block destroys db and query before removeDatabase, which Qt needs so that
            // no handle to the connection is still alive.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("herd-setup"));
            db.setDatabaseName(path);
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            QStringList all = {
                "CREATE TABLE Animal_Data (SysAnimalGUID INTEGER PRIMARY KEY, AnimalGUID TEXT, "
                "AnimalNumber INTEGER, CullDate TEXT)",
                "CREATE TABLE Milk_Data_Ex (SysAnimalGUID INTEGER, SysDeviceGUID INTEGER, BeginTime TEXT, "
                "MilkDuration TEXT, TotalYield REAL, SampleTube INTEGER, MilkStatus INTEGER)",
                "CREATE INDEX Milk_Data_Ex_Animal ON Milk_Data_Ex (SysAnimalGUID, BeginTime)",
                "CREATE TABLE Property_Definition (SysPropertyGUID INTEGER PRIMARY KEY, PropertyName TEXT)",
                "CREATE TABLE Property_Values (SysObjectGUID INTEGER, SysPropertyGUID INTEGER, ValINT INTEGER)",
                "CREATE TABLE Text_Lookup (CollectionID INTEGER, ItemCode TEXT, ItemName TEXT, ItemOrder INTEGER)",
                "INSERT INTO Property_Definition VALUES (1, 'MuNo'), (2, 'XRows'), (3, 'YRows')",
            };
            // Caller statements run after the fixed schema, so they can insert into these tables.
            all += statements;
            // A failing statement is reported with its SQLite error, and the loop goes on with the
            // rest.
            for (const QString &statement : all)
                EXPECT_TRUE(query.exec(statement))
                    << statement.toStdString() << ": " << query.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("herd-setup"));
        // These two settings make the next herd open use this file.
        SetSetting(QStringLiteral("Engine"), QStringLiteral("SQLite"));
        SetSetting(QStringLiteral("DatabaseName"), path);
        return path;
    }

    // One column of one row of the chosen SQLite herd database.
    QVariant QueryValue(const QString &path, const QString &sql)
    {
        // Declared outside the block so the value survives after the connection is removed.
        QVariant result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("herd-check"));
            db.setDatabaseName(path);
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            // next() moves to the first row; with no row the expectation fails and value(0)
            // returns an invalid QVariant.
            EXPECT_TRUE(query.exec(sql) && query.next()) << sql.toStdString();
            result = query.value(0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("herd-check"));
        return result;
    }

    FixedClock clock;
    // Removed with its files when the fixture is destroyed, after TearDown has run.
    QTemporaryDir dir;
    std::shared_ptr<RecordingUiServices> ui;
    // Count of herd files made in this test; it only names the files.
    int databases = 0;
};
