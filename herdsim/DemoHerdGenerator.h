#pragma once
// Deterministic demo herds for the stand-in herd database: animals with official identities,
// calvings, inseminations, pregnancy checks, the herd's event log, milkings with yields,
// durations, sample tubes and devices, and the lookup lists. The same options give the same rows.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

namespace HerdSim {

struct DemoHerdOptions {
    int animals = 100;  // animals in the herd at the end, cows and young stock
    int days = 30;      // days of milking history, ending with endDate
    quint64 seed = 1;
    QDate endDate;  // last day of the history; invalid: today
    // Milkings a day of every milking cow, 2 to MaxMilkingsPerDay; 0 keeps the herd's own mix
    // (three a day for most cows, two for the others). Larger values make heavier herds for the
    // benchmarks without changing the animals or their histories.
    int milkingsPerDay = 0;
};

constexpr int MaxMilkingsPerDay = 6;

struct DemoHerdSummary {
    qint64 animals = 0;
    qint64 cows = 0;
    qint64 milkings = 0;
    qint64 calvings = 0;
    qint64 inseminations = 0;
    qint64 events = 0;
    qint64 devices = 0;
    qint64 lookups = 0;
};

// Fills an open database that has no herd yet: creates the tables, writes the herd in one
// transaction and builds the indexes at the end.
bool FillDemoHerd(QSqlDatabase &db, const DemoHerdOptions &options, DemoHerdSummary *summary, QString *error);

// Writes a complete new herd database file. The herd is built in a temporary file beside the
// target and moved into place only when complete; an existing file is replaced only with
// replace set, and otherwise left untouched with an error.
bool CreateDemoHerd(const QString &path, const DemoHerdOptions &options, bool replace, DemoHerdSummary *summary,
                    QString *error);

}  // namespace HerdSim
