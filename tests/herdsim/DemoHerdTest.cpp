// The demo-herd generator: the same options give the same herd, row for row, and a new herd
// replaces an old database file only when asked to.
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "herdsim/DemoHerdGenerator.h"
#include "herdsim/HerdSimDatabase.h"

using namespace HerdSim;

namespace {

// The tables Dump reads, in this order. A table missing from this list is not compared by the
// tests.
const char *const Tables[] = {"Animal_Data", "Milk_Data_Ex", "Property_Definition", "Property_Values", "Text_Lookup",
                              "Device_Data", "Calving_Data", "Insemination_Data",   "Herd_Event"};

// Every row of every table, as text.
QStringList Dump(const QString &path)
{
    QStringList rows;
    // The connection name includes the path, so dumps of different files never share a connection.
    const QString name = QStringLiteral("dump-") + path;
    {
        QSqlDatabase db;
        QString error;
        EXPECT_TRUE(OpenDatabase(path, name, db, &error)) << error.toStdString();
        QSqlQuery q(db);
        for (const char *table : Tables) {
            // Ordering by rowid keeps insertion order, so two databases built alike compare row
            // for row.
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table))));
            while (q.next()) {
                QStringList fields{QLatin1String(table)};
                for (int i = 0; i < q.record().count(); ++i)
                    fields << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
                // One row becomes "table|field|field...". For example, a Text_Lookup row is
                // "Text_Lookup|" followed by its column values.
                rows << fields.join(QLatin1Char('|'));
            }
        }
    }
    // Called after the block has ended, so the query and the database handle no longer exist when
    // the named connection is closed.
    CloseDatabase(name);
    return rows;
}

QString Create(const QTemporaryDir &dir, const QString &name, const DemoHerdOptions &options)
{
    const QString path = dir.filePath(name);
    QString error;
    DemoHerdSummary summary;
    // Passes false for replacing, so every name given to Create must be new within the folder.
    EXPECT_TRUE(CreateDemoHerd(path, options, false, &summary, &error)) << error.toStdString();
    EXPECT_EQ(summary.animals, options.animals);
    EXPECT_GT(summary.milkings, 0);
    return path;
}

}  // namespace

TEST(DemoHerd, SameOptionsGiveTheSameRowsAndAnotherSeedOthers)
{
    QTemporaryDir dir;
    DemoHerdOptions options;
    options.animals = 40;
    options.days = 60;
    options.seed = 7;
    // A fixed end date keeps the dates independent of the day the test runs.
    options.endDate = QDate(2024, 3, 31);
    const QStringList first = Dump(Create(dir, QStringLiteral("a.db"), options));
    const QStringList second = Dump(Create(dir, QStringLiteral("b.db"), options));
    // More than 1000 rows makes sure the equality below compares real content, not two nearly
    // empty databases.
    ASSERT_GT(first.size(), 1000);
    EXPECT_EQ(first, second);

    options.seed = 8;
    EXPECT_NE(first, Dump(Create(dir, QStringLiteral("c.db"), options)));

    // The rows keep the stored forms the link relies on.
    const QRegularExpression id(QStringLiteral("^Animal_Data\\|\\d+\\|SE-\\d{6}-\\d{4}\\|"));
    // The fifth field is the begin time within January to March 2024. The next field is a time of
    // day whose date part is 1899-12-30 and whose hour is 00.
    const QRegularExpression milking(
        QStringLiteral("^Milk_Data_Ex\\|\\d+\\|\\d+\\|\\d+\\|2024-(01|02|03)-\\d\\d \\d\\d:\\d\\d:\\d\\d\\|"
                       "1899-12-30 00:\\d\\d:\\d\\d\\|"));
    int animals = 0, milkings = 0;
    for (const QString &row : first) {
        if (row.startsWith(QLatin1String("Animal_Data|"))) {
            ++animals;
            EXPECT_TRUE(id.match(row).hasMatch()) << row.toStdString();
        } else if (row.startsWith(QLatin1String("Milk_Data_Ex|"))) {
            ++milkings;
            EXPECT_TRUE(milking.match(row).hasMatch()) << row.toStdString();
            // Section 4 is the begin time. Sixty days ending on 31 March 2024 start on 1 February,
            // since 29 February days plus 31 March days make 60.
            EXPECT_GE(row.section(QLatin1Char('|'), 4, 4), QStringLiteral("2024-02-01")) << row.toStdString();
        }
    }
    EXPECT_EQ(animals, 40);
    // More than 30 × 60 = 1800 milkings, that is, above 30 a day on average over the 60 days.
    EXPECT_GT(milkings, 30 * 60);
}

TEST(DemoHerd, ReplacesAnExistingFileOnlyWhenAsked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("herd.db"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a herd");
    file.close();

    DemoHerdOptions options;
    options.animals = 5;
    options.days = 3;
    QString error;
    // Without permission to replace, the existing file is refused. The error names the reason, and
    // the file keeps its bytes.
    EXPECT_FALSE(CreateDemoHerd(path, options, false, nullptr, &error));
    EXPECT_TRUE(error.contains(QLatin1String("exists")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a herd"));
    file.close();

    EXPECT_TRUE(CreateDemoHerd(path, options, true, nullptr, &error)) << error.toStdString();
    // After replacing, no file named after the target plus ".new" is left beside it.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
    EXPECT_EQ(Dump(path).filter(QRegularExpression(QStringLiteral("^Animal_Data\\|"))).size(), 5);
}

TEST(DemoHerd, MilkingsPerDayChangesOnlyTheMilkings)
{
    QTemporaryDir dir;
    DemoHerdOptions options;
    options.animals = 30;
    options.days = 40;
    options.endDate = QDate(2024, 3, 31);
    // Built with the default milkings per day. The second herd differs only in that option; seed
    // and dates are the same.
    const QStringList mixed = Dump(Create(dir, QStringLiteral("mixed.db"), options));
    options.milkingsPerDay = 5;
    const QString heavyPath = Create(dir, QStringLiteral("heavy.db"), options);
    const QStringList heavy = Dump(heavyPath);

    const QRegularExpression milkRow(QStringLiteral("^Milk_Data_Ex\\|"));
    // Takes the list by value and drops every milking row, leaving the other tables for
    // comparison.
    const auto otherRows = [&](QStringList rows) {
        rows.removeIf([&](const QString &row) { return milkRow.match(row).hasMatch(); });
        return rows;
    };
    // Identical non-milking rows show that the option touches nothing else.
    EXPECT_EQ(otherRows(mixed), otherRows(heavy));
    EXPECT_GT(heavy.filter(milkRow).size(), mixed.filter(milkRow).size());

    // Every cow milked on a day is milked five times that day, at distinct moments.
    const QString name = QStringLiteral("per-day");
    {
        QSqlDatabase db;
        QString error;
        ASSERT_TRUE(OpenDatabase(heavyPath, name, db, &error)) << error.toStdString();
        QSqlQuery q(db);
        // The inner query groups milkings per animal and per calendar day, the first ten
        // characters of BeginTime, counting rows and distinct begin times. The outer query takes
        // the least and most rows per group, the fewest distinct times, and the number of groups.
        ASSERT_TRUE(q.exec(QStringLiteral(
            "SELECT MIN(n), MAX(n), MIN(d), COUNT(*) FROM (SELECT COUNT(*) AS n, COUNT(DISTINCT BeginTime) AS d "
            "FROM Milk_Data_Ex GROUP BY SysAnimalGUID, substr(BeginTime, 1, 10))")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 5);
        EXPECT_EQ(q.value(1).toInt(), 5);
        EXPECT_EQ(q.value(2).toInt(), 5);
        // More than 100 animal-days, so the equal minimum and maximum are not based on a handful
        // of groups.
        EXPECT_GT(q.value(3).toInt(), 100);
    }
    CloseDatabase(name);
}
