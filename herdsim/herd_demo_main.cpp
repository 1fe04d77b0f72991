// herd-demo: creates a deterministic demo herd in the stand-in herd database and points the link
// at it and at the stand-in's ISO application through the registry.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include "common/Clock.h"
#include "herdsim/DemoHerdGenerator.h"
#include "herdsim/HerdSimDatabase.h"
#include "common/RegistryStore.h"

using namespace HerdSim;

// Prints the program name and message to stderr and returns exit code 1, so each check can end
// with return Fail(...).
static int Fail(const QString &text)
{
    QTextStream(stderr) << "herd-demo: " << text << Qt::endl;
    return 1;
}

int main(int argc, char **argv)
{
    Clock::FixFromEnvironment();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("herd-demo"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates a demo herd in a stand-in herd database (SQLite) and writes the registry values that point the "
        "link at it and at herd-iso. The registry folder follows ORVEX_REGISTRY_DIR."));
    parser.addHelpOption();
    // Has no default, and the parser treats every option as optional, so its presence is checked
    // after process().
    const QCommandLineOption database({QStringLiteral("d"), QStringLiteral("database")},
                                      QStringLiteral("Herd database file to create."), QStringLiteral("file"));
    const QCommandLineOption animals({QStringLiteral("n"), QStringLiteral("animals")},
                                     QStringLiteral("Animals in the herd (default 100)."), QStringLiteral("count"),
                                     QStringLiteral("100"));
    const QCommandLineOption days({QStringLiteral("D"), QStringLiteral("days")},
                                  QStringLiteral("Days of history (default 30)."), QStringLiteral("count"),
                                  QStringLiteral("30"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the herd (default 1)."),
                                  QStringLiteral("number"), QStringLiteral("1"));
    const QCommandLineOption endDate(QStringLiteral("end-date"),
                                     QStringLiteral("Last day of the history, YYYY-MM-DD (default today)."),
                                     QStringLiteral("date"));
    // No default value: when unset, options.milkingsPerDay is left as DemoHerdOptions sets it.
    const QCommandLineOption milkingsPerDay(
        QStringLiteral("milkings-per-day"),
        QStringLiteral("Milkings a day of every milking cow, 2 to %1 (default: most cows three, the others two).")
            .arg(MaxMilkingsPerDay),
        QStringLiteral("count"));
    const QCommandLineOption replace(QStringLiteral("replace"), QStringLiteral("Replace an existing database file."));
    const QCommandLineOption noRegistry(QStringLiteral("no-registry"), QStringLiteral("Write no registry values."));
    const QCommandLineOption isoApplication(
        QStringLiteral("iso-application"),
        QStringLiteral("Path registered as the ISO application (default: herd-iso beside this program)."),
        QStringLiteral("path"));
    parser.addOptions({database, animals, days, seed, endDate, milkingsPerDay, replace, noRegistry, isoApplication});
    // Handles --help and rejects unknown options itself, ending the program before any check below
    // runs.
    parser.process(app);

    if (!parser.isSet(database))
        return Fail(QStringLiteral("--database is required"));
    DemoHerdOptions options;
    bool ok = false;
    // toInt sets ok to false for text that is not a whole number, so "12x" fails just as 0 or
    // 500001 do.
    options.animals = parser.value(animals).toInt(&ok);
    if (!ok || options.animals < 1 || options.animals > 500000)
        return Fail(QStringLiteral("--animals must be a whole number from 1 to 500000"));
    options.days = parser.value(days).toInt(&ok);
    if (!ok || options.days < 1 || options.days > 3650)
        return Fail(QStringLiteral("--days must be a whole number from 1 to 3650"));
    // Any value that fits an unsigned 64-bit number is accepted; there is no other bound.
    options.seed = parser.value(seed).toULongLong(&ok);
    if (!ok)
        return Fail(QStringLiteral("--seed must be a whole number"));
    if (parser.isSet(milkingsPerDay)) {
        options.milkingsPerDay = parser.value(milkingsPerDay).toInt(&ok);
        if (!ok || options.milkingsPerDay < 2 || options.milkingsPerDay > MaxMilkingsPerDay)
            return Fail(
                QStringLiteral("--milkings-per-day must be a whole number from 2 to %1").arg(MaxMilkingsPerDay));
    }
    // When unset, options.endDate keeps the value DemoHerdOptions gives it; only a set value is
    // parsed and checked.
    if (parser.isSet(endDate)) {
        // A text that is not a real date in this form, such as a thirteenth month, gives an
        // invalid QDate and fails.
        options.endDate = QDate::fromString(parser.value(endDate), QStringLiteral("yyyy-MM-dd"));
        if (!options.endDate.isValid())
            return Fail(QStringLiteral("--end-date must be a date YYYY-MM-DD"));
    }

    // Made absolute first, so the summary line and the registry value name the same full path
    // whatever the current directory of later readers.
    const QString path = QFileInfo(parser.value(database)).absoluteFilePath();
    // The timer covers CreateDemoHerd and nothing after it except the summary print; the registry
    // writes are not counted.
    QElapsedTimer timer;
    timer.start();
    DemoHerdSummary summary;
    QString error;
    // The replace flag goes to CreateDemoHerd, which decides what to do with an existing file; its
    // error text is printed as it comes.
    if (!CreateDemoHerd(path, options, parser.isSet(replace), &summary, &error))
        return Fail(error);
    QTextStream out(stdout);
    out << "Herd database " << QDir::toNativeSeparators(path) << ": " << summary.animals << " animals (" << summary.cows
        << " cows), " << summary.milkings << " milkings, " << summary.calvings << " calvings, " << summary.inseminations
        << " inseminations, " << summary.events << " herd events, " << summary.devices << " milking units, "
        << summary.lookups << " lookup entries in " << timer.elapsed() << " ms" << Qt::endl;

    // Ends successfully after creating the database, leaving any registry values from an earlier
    // run as they were.
    if (parser.isSet(noRegistry))
        return 0;
    QString iso = parser.value(isoApplication);
    if (iso.isEmpty())
        iso = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("herd-iso"));
    // A relative --iso-application path is resolved against the current directory and stored with
    // native separators.
    iso = QDir::toNativeSeparators(QFileInfo(iso).absoluteFilePath());
    RegistryStore &registry = Registry();
    // The && chain stops at the first failed write, so a failure can leave earlier values written
    // and later ones not; Engine and ProviderName both get the SQLite engine name.
    const bool written =
        registry.SetValue(RegRoot::LocalMachine, QString::fromLatin1(DatabaseSettingsKey),
                          QString::fromLatin1(EngineValue), RegStringValue(QString::fromLatin1(SqliteEngine)))
        && registry.SetValue(RegRoot::LocalMachine, QString::fromLatin1(DatabaseSettingsKey),
                             QString::fromLatin1(ProviderNameValue), RegStringValue(QString::fromLatin1(SqliteEngine)))
        && registry.SetValue(RegRoot::LocalMachine, QString::fromLatin1(DatabaseSettingsKey),
                             QString::fromLatin1(DatabaseNameValue), RegStringValue(QDir::toNativeSeparators(path)))
        && registry.SetValue(RegRoot::LocalMachine, QString::fromLatin1(IsoKey),
                             QString::fromLatin1(IsoApplicationValue), RegStringValue(iso));
    if (!written)
        return Fail(QStringLiteral("cannot write the registry values (machine-wide hive not writable?)"));
    out << "Registry: ISO application " << iso << ", herd database " << QDir::toNativeSeparators(path) << Qt::endl;
    return 0;
}
