#pragma once
// Shared pieces of the end-to-end tests: whole-file reads and writes, the fixed clock of the
// programs a test runs, and the masking of the program folder, which differs from run to run,
// before files are compared with fixtures.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <QString>
#include <gtest/gtest.h>

#include "tests/support/FixedClock.h"
#include "adis/Adis.h"
#include "national/NationalDataDict.h"
#include "common/RegistryStore.h"
#include "common/TextFile.h"

inline QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void WriteAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The program folder, which differs per run, becomes "{APP}". The moments a run writes (ADIS
// headers, link-log title lines, today's date) are those of the fixed clock and stay as written.
inline QByteArray Masked(QByteArray bytes, const QString &appFolder)
{
    QString text = TextFile::DecodeWindows1252(bytes);
    text.replace(appFolder, QStringLiteral("{APP}"));
    return TextFile::EncodeWindows1252(text);
}

// The messages of reading a national file as the converter reads the in-file, with the program's
// own dictionary (the newer edition); each without its severity prefix and line number.
inline QStringList NationalReadMessages(const QString &path)
{
    auto dict = std::make_shared<clsAdisDataDict>();
    EXPECT_TRUE(modNational::BuildNationalDataDict(*dict, QStringLiteral("SORVO22 ")));
    clsAdisDataFile file;
    QStringList messages;
    EXPECT_TRUE(file.Read(path, &messages, dict)) << path.toStdString();
    for (QString &message : messages)
        message = message.mid(22);  // after "  Error in line: " and the line number in five characters
    return messages;
}

// An answer reads back through our own reader without a message of its own: no line that its own
// definition line contradicts, no key twice, nothing unreadable. It may only repeat what the
// request itself drew (an item the dictionary lacks that the request asked for).
inline void ExpectAnswerReadsBack(const QString &answer, const QString &request)
{
    const QStringList fromRequest = NationalReadMessages(request);
    for (const QString &message : NationalReadMessages(answer))
        EXPECT_TRUE(fromRequest.contains(message)) << answer.toStdString() << ": " << message.toStdString() << "\n"
                                                   << ReadAll(answer).toStdString();
}

// Checks the answers of one run of OrvexLink: made before the run with its program folder (ending
// with the separator) and arguments, AfterRun has every answer the run
// wrote read back (ExpectAnswerReadsBack): the out-file of the command line or "isoout.txt", and
// every answer path the program log names (an "O" line's), each when the run changed it.
class AnswerCheck {
public:
    // answers: the folder the answers go to, when not the program folder.
    AnswerCheck(const QString &app, const QStringList &args, const QString &answers = QString())
            : app_(app),
              scanned_(answers.isEmpty() ? app : answers),
              before_(Stamps())
    {
        for (qsizetype i = 0; i + 1 < args.size(); ++i) {
            if (args.at(i) == QLatin1String("-f"))
                request_ = args.at(i + 1);
            else if (args.at(i) == QLatin1String("-o"))
                out_ = QFileInfo(app, args.at(i + 1)).absoluteFilePath();
        }
        if (out_.isEmpty())
            out_ = app + QStringLiteral("isoout.txt");
    }

    void AfterRun() const
    {
        if (request_.isEmpty() || !QFileInfo(QFileInfo(app_, request_).absoluteFilePath()).isFile())
            return;
        QStringList answers{out_};
        const QString mark = QStringLiteral("objOutFile.WriteData ");
        for (const QString &line : ProgramLogTexts(ReadAll(app_ + QStringLiteral("OrvexLink.log"))))
            if (line.startsWith(mark))
                answers << line.mid(mark.size());
        answers.removeDuplicates();
        const auto after = Stamps();
        for (const QString &answer : answers)
            if (after.contains(answer)
                && (!before_.contains(answer) || !(after.value(answer) == before_.value(answer))))
                ExpectAnswerReadsBack(answer, QFileInfo(app_, request_).absoluteFilePath());
    }

private:
    // The stamps of every file under the folder.
    QHash<QString, TextFile::FileStamp> Stamps() const
    {
        QHash<QString, TextFile::FileStamp> stamps;
        QDirIterator files(scanned_, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (const auto stamp = TextFile::StampOf(path))
                stamps.insert(path, *stamp);
        }
        return stamps;
    }

    QString app_, scanned_, request_, out_;
    QHash<QString, TextFile::FileStamp> before_;
};

// A temporary folder with a short name, whatever TMPDIR the tests run with: a start makes its
// hand-over folder in TMPDIR only where a socket's address fits there, so a test that plants
// something in that folder, or needs a temporary folder of a given length, starts from this one.
inline std::unique_ptr<QTemporaryDir> ShortTemporaryDir()
{
    return std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/orvex-XXXXXX"));
}

// The registry of a test's program folder (app ends with the separator), in use in this process
// and, through the environment, in every program the test starts.
inline std::shared_ptr<FileRegistryStore> UseFolderRegistry(const QString &app)
{
    QDir().mkpath(app + QStringLiteral("registry"));
    qputenv("ORVEX_REGISTRY_DIR", (app + QStringLiteral("registry")).toLocal8Bit());
    auto store = std::make_shared<FileRegistryStore>(app + QStringLiteral("registry/machine.reg"),
                                                     app + QStringLiteral("registry/user.reg"));
    SetRegistry(store);
    return store;
}

// Points the link at the stand-in herd system: the ISO application and its SQLite herd database,
// in the machine-wide registry that the programs of a test share.
inline void UseStandInHerd(const QString &database, const QString &isoApplication)
{
    const QString databaseKey = QStringLiteral("Software\\Kavrel\\Gardlo\\Database Settings");
    const std::pair<QString, QString> values[] = {
        {QStringLiteral("Engine"), QStringLiteral("SQLite")},
        {QStringLiteral("ProviderName"), QStringLiteral("SQLite")},
        {QStringLiteral("DatabaseName"), database},
    };
    for (const auto &[name, text] : values)
        ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, databaseKey, name, RegStringValue(text)));
    ASSERT_TRUE(Registry().SetValue(RegRoot::LocalMachine, QStringLiteral("Software\\Kavrel\\Gardlo\\ISO"),
                                    QStringLiteral("IsoApplication"), RegStringValue(isoApplication)));
}

#ifdef HERD_DEMO_EXE
// One small demo herd (12 animals, 30 days up to 15 December 2026) for the whole run; each test
// copies its database file. The fixtures of tests/e2e/data/ are answers on this herd.
class DemoHerd {
public:
    static const QString &DatabaseFile()
    {
        static DemoHerd herd;
        return herd.file_;
    }

private:
    DemoHerd()
    {
        file_ = dir_.filePath(QStringLiteral("herd.db"));
        QProcess demo;
        // Never the machine's own registry, whatever the options say.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVEX_REGISTRY_DIR"), dir_.filePath(QStringLiteral("registry")));
        demo.setProcessEnvironment(env);
        demo.start(QStringLiteral(HERD_DEMO_EXE),
                   {QStringLiteral("--database"), file_, QStringLiteral("--animals"), QStringLiteral("12"),
                    QStringLiteral("--days"), QStringLiteral("30"), QStringLiteral("--end-date"),
                    QStringLiteral("2026-12-15"), QStringLiteral("--no-registry")});
        demo.waitForFinished(120000);
        if (demo.exitCode() != 0)
            ADD_FAILURE() << "herd-demo failed: " << demo.readAllStandardError().toStdString();
    }
    QTemporaryDir dir_;
    QString file_;
};

#endif
