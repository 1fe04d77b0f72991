/*
 * Generates a demo herd into an SQLite database. A Generator first draws, all in memory and from
 * one SeededRandom seeded by the options, the cows with their calvings, inseminations, milking
 * periods and herd events, then the young stock. Its Write then inserts devices, lookup lists,
 * animals with their histories, events and day-by-day milkings. FillDemoHerd calls Build before
 * any schema work, then runs all inserts and the index builds inside one transaction.
 * CreateDemoHerd fills a ".new" file beside the target and renames it over the target only after
 * everything succeeded. Days are Julian day numbers throughout.
 */
#include "herdsim/DemoHerdGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "common/Clock.h"
#include "herdsim/HerdSimDatabase.h"
#include "common/SeededRandom.h"

namespace HerdSim {
namespace {

// Cull day of an animal that is never culled, so tests such as day < cull hold for every day.
constexpr qint64 Never = std::numeric_limits<qint64>::max();

struct Calf {
    std::optional<int> number;  // none for a calf born dead
    int sex = 1;                // 1 male, 2 female
    // Ease is one of 11 to 15 as NewCalf draws it. Use 6 marks a calf born dead; BuildYoungStock
    // sets use 1 on each calf it keeps.
    int ease = 11;
    int use = 2;
};

struct Calving {
    qint64 day = 0;
    int lactation = 0;
    Calf first;
    std::optional<Calf> second;
};

struct Insemination {
    qint64 day = 0;
    int heat = 3;
    QString bull;
};

struct Period {  // days of milking, [from, to)
    qint64 from = 0;
    qint64 to = 0;
};

// Type 1 is an arrival, 2 to 5 are plain events and 6 to 8 culls. secondOfDay counts from
// midnight, so 10 * 3600 is written as 10:00:00.
struct HerdEvent {
    qint64 animal = 0;
    int type = 0;
    qint64 day = 0;
    int secondOfDay = 0;
    std::optional<int> cull1;
    std::optional<int> cull2;
    QString text;
};

struct Animal {
    qint64 guid = 0;
    int number = 0;
    QString officialId;
    QString name;
    int sex = 1;  // 0 male, 1 female
    qint64 birth = 0;
    int breed = 1;
    QString dam;
    int group = 1;
    // The lowest qint64 means the animal was present before the window; only a drawn arrival
    // replaces it.
    qint64 arrival = std::numeric_limits<qint64>::min();
    qint64 cull = Never;
    int calfUse = 1;
    // cows only
    bool cow = false;
    int milkingsPerDay = 0;
    int device = 0;
    int slot = 0;
    double yieldLevel = 0;
    std::vector<Calving> calvings;
    std::vector<Insemination> inseminations;
    std::vector<Period> periods;
    // Only the last check inside the window is kept, because each insemination attempt overwrites
    // it. The result is then 2 when that attempt conceived, else 1.
    std::optional<qint64> pregnancyCheck;
    int pregnancyResult = 0;
    std::optional<qint64> dryOff;
};

const char *const CowNames[] = {"Rosa",  "Stjärna", "Docka", "Majros", "Lilja", "Gullan", "Bella",
                                "Stina", "Klara",   "Frida", "Saga",   "Embla", "Hilma",  "Tilda"};
constexpr int CowNameCount = int(sizeof(CowNames) / sizeof(CowNames[0]));

// day is a Julian day number; DateText comes from the included headers.
QDate DayDate(qint64 day) { return QDate::fromJulianDay(day); }
QVariant DayText(qint64 day) { return DateText(DayDate(day)); }
QVariant OptionalDayText(const std::optional<qint64> &day) { return day ? DayText(*day) : QVariant(); }
QVariant OptionalInt(const std::optional<int> &value) { return value ? QVariant(*value) : QVariant(); }

// "HH:MM:SS" into a buffer, faster than QTime for a million rows.
void PutTime(char *out, int seconds)
{
    // seconds must stay within 0 to 86399 for each field to fit two digits, which is why callers
    // cap it. For example, 3725 gives "01:02:05".
    const int h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    out[0] = char('0' + h / 10);
    out[1] = char('0' + h % 10);
    out[2] = ':';
    out[3] = char('0' + m / 10);
    out[4] = char('0' + m % 10);
    out[5] = ':';
    out[6] = char('0' + s / 10);
    out[7] = char('0' + s % 10);
}

// Build must run before Write. Both use the same random_ stream, so Write's milking draws follow
// the herd draws.
class Generator {
public:
    // The window is the days_ days ending at end_, both ends inclusive. For example, 365 days
    // ending on Julian day 2460000 start on 2459636. herdCode_ lies in 100000 to 899999.
    Generator(const DemoHerdOptions &options)
            : random_(options.seed * 0x2545F4914F6CDD1DULL + 1),
              end_((options.endDate.isValid() ? options.endDate : Clock::Now().date()).toJulianDay()),
              start_(end_ - std::max(options.days, 1) + 1),
              days_(std::max(options.days, 1)),
              animalCount_(std::max(options.animals, 1)),
              herdCode_(100000 + int(options.seed % 800000)),
              milkingsPerDay_(std::clamp(options.milkingsPerDay, 0, MaxMilkingsPerDay))
    {
    }

    // Three quarters of the animals, rounded and at least one, are cows, with one device per 40
    // cows capped at 24. For example, 100 animals give 75 cows, 2 devices and 25 young stock. Calf
    // numbers start after the cows' numbers 1 to cows.
    void Build()
    {
        const int cows = std::max(1, int(std::lround(animalCount_ * 0.75)));
        devices_ = std::clamp(cows / 40 + 1, 1, 24);
        nextNumber_ = cows + 1;
        for (int i = 0; i < cows; ++i)
            BuildCow(i);
        BuildYoungStock(animalCount_ - cows);
    }

    bool Write(QSqlDatabase &db, DemoHerdSummary &summary, QString *error);

private:
    // The first part adds guid / 10000 to the herd code and the second part is guid % 10000 padded
    // to four digits. For example, herd code 100042 and guid 12345 give "SE-100043-2345".
    QString OfficialId(qint64 guid) const
    {
        return QStringLiteral("SE-%1-%2")
            .arg(herdCode_ + int(guid / 10000), 6, 10, QLatin1Char('0'))
            .arg(int(guid % 10000), 4, 10, QLatin1Char('0'));
    }

    // The guid is the next free 1-based index. Every caller pushes the animal before calling
    // again, so guids stay unique and equal position + 1.
    Animal NewAnimal(int number)
    {
        Animal a;
        a.guid = qint64(animals_.size()) + 1;
        a.number = number;
        a.officialId = OfficialId(a.guid);
        a.name = QString::fromUtf8(CowNames[a.guid % CowNameCount]) + QLatin1Char(' ') + QString::number(number);
        return a;
    }

    // With r uniform, first lactation (hard 0.2) gives ease 11 for r below 0.6, 12 up to 0.8 and
    // 13 up to 0.9. The last tenth splits evenly between 14 and 15. Later lactations use hard
    // 0.08.
    Calf NewCalf(bool firstLactation)
    {
        Calf c;
        c.sex = random_.Range(1, 2);
        const double r = random_.Unit();
        const double hard = firstLactation ? 0.2 : 0.08;
        c.ease = r < 0.6 ? 11 : r < 1.0 - hard ? 12 : r < 1.0 - hard / 2 ? 13 : random_.Chance(0.5) ? 14 : 15;
        // A dead calf takes no number, so nextNumber_ only advances for live calves.
        if (random_.Chance(0.04)) {
            c.use = 6;  // born dead: no calf number
        } else {
            c.use = c.sex == 2 ? 1 : (random_.Chance(0.5) ? 2 : 1);
            c.number = nextNumber_++;
        }
        return c;
    }

    void BuildCow(int index)
    {
        Animal a = NewAnimal(index + 1);
        a.cow = true;
        a.sex = 1;
        // Breed 1 appears twice in the array, so it is drawn half the time.
        a.breed = std::array<int, 4>{1, 2, 4, 1}[random_.Range(0, 3)];
        a.group = random_.Range(1, 4);
        a.birth = start_ - random_.Range(800, 2800);
        a.milkingsPerDay = random_.Chance(0.75) ? 3 : 2;
        // The option overrides only when it is 2 or more; the random draw above still happens, so
        // later draws keep their sequence.
        if (milkingsPerDay_ >= 2)
            a.milkingsPerDay = milkingsPerDay_;
        // Cows are spread round-robin: with 2 devices, index 5 goes to device 1, slot 2. The slot
        // delays its milkings within a session.
        a.device = index % devices_;
        a.slot = index / devices_;
        a.yieldLevel = 18.0 + random_.Unit() * 8.0;
        // A cull is drawn only in windows of 30 days or more.
        if (days_ >= 30 && random_.Chance(0.06))
            a.cull = start_ + random_.Range(0, days_ - 1);
        if (random_.Chance(0.05)) {
            const qint64 arrival = start_ + random_.Range(0, days_ - 1);
            // An arrival on or after the cull is dropped, and the cow counts as present from
            // before the window.
            if (arrival < a.cull)
                a.arrival = arrival;
        }

        // The first calving falls 700 to 820 days after birth and may lie before start_. Later
        // calvings follow conception until the window ends or the cow is culled.
        qint64 calvingDay = a.birth + random_.Range(700, 820);
        int lactation = 0;
        while (calvingDay <= end_ && calvingDay < a.cull) {
            Calving calving;
            calving.day = calvingDay;
            calving.lactation = ++lactation;
            calving.first = NewCalf(lactation == 1);
            if (random_.Chance(0.03))
                calving.second = NewCalf(lactation == 1);
            a.calvings.push_back(calving);

            std::optional<qint64> next;
            qint64 insemination = calvingDay + random_.Range(45, 85);
            // Up to six attempts, 19 to 24 days apart, starting 45 to 85 days after calving. None
            // is made on or after the cull day or after end_.
            for (int attempt = 0; attempt < 6 && insemination <= end_ && insemination < a.cull; ++attempt) {
                a.inseminations.push_back({insemination, random_.Range(2, 5),
                                           QStringLiteral("SE-%1-%2")
                                               .arg(random_.Range(100000, 999999))
                                               .arg(random_.Range(1, 9999), 4, 10, QLatin1Char('0'))});
                const bool conceived = random_.Chance(0.55);
                const qint64 check = insemination + random_.Range(30, 45);
                if (check <= end_ && check < a.cull) {
                    a.pregnancyCheck = check;
                    a.pregnancyResult = conceived ? 2 : 1;
                }
                // Conception sets the next calving 276 to 286 days later and stops further
                // attempts for this lactation.
                if (conceived) {
                    next = insemination + random_.Range(276, 286);
                    break;
                }
                insemination += random_.Range(19, 24);
            }
            // Without conception, milking stops 300 to 340 days after calving; otherwise 50 to 65
            // days before the next calving. The period's end may lie past end_.
            const qint64 dry = next ? *next - random_.Range(50, 65) : calvingDay + random_.Range(300, 340);
            a.periods.push_back({calvingDay, dry});
            // dryOff reflects only the latest lactation and is cleared when that lactation dries
            // off after the window.
            if (dry <= end_)
                a.dryOff = dry;
            else
                a.dryOff.reset();
            // A lactation without conception ends the cow's calvings.
            if (!next)
                break;
            calvingDay = *next;
        }

        // Of culled cows, 70% get type 6 with one or two codes, 25% type 7 and 5% type 8. All are
        // at 10:00, the same time Write gives CullDate.
        if (a.cull != Never) {
            const double r = random_.Unit();
            HerdEvent e{a.guid, r < 0.7 ? 6 : r < 0.95 ? 7 : 8, a.cull, 10 * 3600, {}, {}, QString()};
            if (e.type == 6) {
                e.cull1 = std::array<int, 7>{2, 4, 5, 8, 12, 13, 32}[random_.Range(0, 6)];
                if (random_.Chance(0.5))
                    e.cull2 = std::array<int, 3>{4, 12, 13}[random_.Range(0, 2)];
                e.text = QStringLiteral("Utgång");
            } else if (e.type == 7) {
                e.cull1 = random_.Range(51, 54);
                e.text = QStringLiteral("Död");
            } else {
                e.cull1 = 46;
                e.text = QStringLiteral("Hemslakt");
            }
            events_.push_back(e);
        }
        if (a.arrival != std::numeric_limits<qint64>::min())
            events_.push_back({a.guid, 1, a.arrival, 9 * 3600, {}, {}, QStringLiteral("Inköp")});
        for (int type = 2; type <= 5; ++type) {
            // Each of types 2 to 5 occurs with probability days_ / 365 * 0.15, capped at 1. For
            // example, 730 days give 0.3.
            if (!random_.Chance(std::min(1.0, days_ / 365.0 * 0.15)))
                continue;
            const qint64 day = start_ + random_.Range(0, days_ - 1);
            // Events fall only on days the cow is in the herd: before the cull and not before an
            // arrival.
            if (day < a.cull && (a.arrival == std::numeric_limits<qint64>::min() || day >= a.arrival))
                events_.push_back(
                    {a.guid, type, day, random_.Range(7, 18) * 3600, {}, {}, QStringLiteral("Händelse %1").arg(type)});
        }
        animals_.push_back(std::move(a));
    }

    // Young stock are the herd's own recent calves that were kept, the newest first; what they
    // cannot fill comes as bought-in heifers.
    void BuildYoungStock(int count)
    {
        // A kept calf is addressed by cow and calving index instead of by pointer, because
        // animals_ grows while candidates are used.
        struct Candidate {
            qint64 day;
            size_t cow;
            size_t calving;
            bool second;
        };
        std::vector<Candidate> candidates;
        for (size_t c = 0; c < animals_.size(); ++c) {
            const Animal &cow = animals_[c];
            for (size_t k = 0; k < cow.calvings.size(); ++k) {
                const Calving &calving = cow.calvings[k];
                // Only calvings within 900 days before end_ can supply young stock.
                if (calving.day < end_ - 900)
                    continue;
                // A first calf is kept if it is female, or if it is male with a number divisible
                // by 5. A second calf is kept only if it is female. Dead calves have no number and
                // are skipped.
                if (calving.first.number && (calving.first.sex == 2 || calving.first.number.value() % 5 == 0))
                    candidates.push_back({calving.day, c, k, false});
                if (calving.second && calving.second->number && calving.second->sex == 2)
                    candidates.push_back({calving.day, c, k, true});
            }
        }
        // Newest calvings come first; stable_sort keeps cow order among calvings on the same day.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate &x, const Candidate &y) { return x.day > y.day; });
        for (const Candidate &cand : candidates) {
            if (count <= 0)
                break;
            Calving &calving = animals_[cand.cow].calvings[cand.calving];
            Calf &calf = cand.second ? *calving.second : calving.first;
            // This changes the calving record itself, so Calving_Data later shows the calf as
            // kept.
            calf.use = 1;  // kept for the herd
            // The calf's own number becomes the animal number; it came from nextNumber_, so it
            // clashes with no other animal.
            Animal a = NewAnimal(*calf.number);
            a.sex = calf.sex == 2 ? 1 : 0;
            a.birth = calving.day;
            a.breed = animals_[cand.cow].breed;
            a.dam = animals_[cand.cow].officialId;
            a.group = 5;
            a.calfUse = 1;
            animals_.push_back(std::move(a));
            --count;
        }
        for (; count > 0; --count) {
            Animal a = NewAnimal(nextNumber_++);
            a.sex = 1;
            a.birth = end_ - random_.Range(100, 700);
            a.breed = 1;
            a.group = 5;
            // A bought-in heifer arrives at least 30 days after birth and on a random day of the
            // window.
            a.arrival = std::max(a.birth + 30, start_ + random_.Range(0, days_ - 1));
            if (a.arrival <= end_)
                events_.push_back({a.guid, 1, a.arrival, 9 * 3600, {}, {}, QStringLiteral("Inköp")});
            animals_.push_back(std::move(a));
        }
    }

    SeededRandom random_;
    qint64 end_;
    qint64 start_;
    int days_;
    int animalCount_;
    int herdCode_;
    int milkingsPerDay_;
    int devices_ = 1;
    int nextNumber_ = 1;
    std::vector<Animal> animals_;
    std::vector<HerdEvent> events_;
};

// kind is 0 except for the collection 75 entries, which carry 6, 7 or 8, the event types that
// BuildCow gives to culls.
struct LookupEntry {
    int collection;
    int code;
    const char *name;
    int kind;
};

// The herd system's own lookup lists before any initialisation: some entries match national
// codes, some are the herd system's own.
const LookupEntry Lookups[] = {
    {6, 1, "SRB", 0},
    {6, 2, "SLB", 0},
    {6, 4, "SJB", 0},
    {6, 7, "MB", 0},
    {6, 31, "Brown Swiss", 0},
    {6, 99, "Korsning", 0},
    {14, 1, "Normal", 0},
    {14, 2, "Svår", 0},
    {14, 11, "Lätt, utan hjälp", 0},
    {14, 12, "Lätt, med hjälp", 0},
    {14, 13, "Svår, utan veterinär", 0},
    {14, 14, "Svår, med veterinär", 0},
    {14, 15, "Uppgift saknas", 0},
    {73, 1, "Liv", 0},
    {73, 2, "Slakt", 0},
    {73, 3, "Missbildad", 0},
    {73, 6, "Dödfödd", 0},
    {73, 7, "Självdöd", 0},
    {75, 3, "Ej dräktig", 0},
    {75, 10, "Svårmjölkad", 0},
    {75, 2, "Nedsatt fruktsamhet 6", 6},
    {75, 4, "Mastit 6", 6},
    {75, 12, "Hög ålder 6", 6},
    {75, 13, "Låg avkastning 6", 6},
    {75, 32, "Slakt 6", 6},
    {75, 51, "Självdöd 7", 7},
    {75, 52, "Avlivad 7", 7},
    {75, 46, "Hemslakt 8", 8},
    {78, 1, "Ej dräktig", 0},
    {78, 2, "Dräktig", 0},
    {78, 21, "Ej dräktig, ej undersökt", 0},
    {78, 22, "Dräktig, ej undersökt", 0},
    {79, 1, "Mycket svaga", 0},
    {79, 2, "Svaga", 0},
    {79, 3, "Tydliga", 0},
    {79, 4, "Starka", 0},
    {79, 5, "Mycket starka", 0},
};

// Returns false so that callers can write return Fail(query, error); the error text is copied only
// when error is given.
bool Fail(const QSqlQuery &query, QString *error)
{
    if (error)
        *error = query.lastError().text();
    return false;
}

bool Generator::Write(QSqlDatabase &db, DemoHerdSummary &summary, QString *error)
{
    QSqlQuery q(db);

    // Devices and their properties.
    if (!q.exec(QStringLiteral("INSERT INTO Property_Definition (SysPropertyGUID, PropertyName) VALUES "
                               "(1, 'MuNo'), (2, 'XRows'), (3, 'YRows')")))
        return Fail(q, error);
    // Each device gets GUID 1001 + d. Milk_Data_Ex rows refer to these GUIDs through 1001 +
    // a.device.
    QSqlQuery device(db), property(db);
    device.prepare(QStringLiteral("INSERT INTO Device_Data (SysDeviceGUID, DeviceName) VALUES (?, ?)"));
    property.prepare(
        QStringLiteral("INSERT INTO Property_Values (SysObjectGUID, SysPropertyGUID, ValINT) VALUES (?, ?, ?)"));
    for (int d = 0; d < devices_; ++d) {
        const int guid = 1001 + d;
        device.addBindValue(guid);
        device.addBindValue(QStringLiteral("MU %1").arg(d + 1));
        if (!device.exec())
            return Fail(device, error);
        // Values of the properties 1 to 3 defined above: the unit's own number, then 6 and 10 for
        // every unit.
        const int values[3] = {d + 1, 6, 10};
        for (int p = 0; p < 3; ++p) {
            property.addBindValue(guid);
            property.addBindValue(p + 1);
            property.addBindValue(values[p]);
            if (!property.exec())
                return Fail(property, error);
        }
    }
    summary.devices = devices_;

    QSqlQuery lookup(db);
    lookup.prepare(QStringLiteral(
        "INSERT INTO Text_Lookup (CollectionID, ItemCode, ItemName, ItemOrder, ItemKind) VALUES (?, ?, ?, 0, ?)"));
    for (const LookupEntry &e : Lookups) {
        lookup.addBindValue(e.collection);
        lookup.addBindValue(QString::number(e.code));
        lookup.addBindValue(QString::fromUtf8(e.name));
        lookup.addBindValue(e.kind);
        if (!lookup.exec())
            return Fail(lookup, error);
        // summary.lookups counts rows of the Lookups table, one per successful insert.
        ++summary.lookups;
    }

    QSqlQuery animal(db), calving(db), insemination(db), event(db);
    animal.prepare(QStringLiteral(
        "INSERT INTO Animal_Data (SysAnimalGUID, AnimalGUID, AnimalNumber, CullDate, AnimalName, Sex, BirthDate, "
        "BreedCode, DamGUID, GroupNo, LactationNo, LastCalvingDate, LastInseminationDate, InseminationCount, "
        "PregnancyCode, PregnancyCheckDate, PregnancyResult, DryOffDate, CalfUseCode) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    calving.prepare(QStringLiteral(
        "INSERT INTO Calving_Data (SysAnimalGUID, CalvingDate, LactationNo, Calf1Number, Calf1Sex, Calf1Ease, "
        "Calf1Use, Calf2Number, Calf2Sex, Calf2Ease, Calf2Use) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    insemination.prepare(QStringLiteral(
        "INSERT INTO Insemination_Data (SysAnimalGUID, InseminationDate, HeatStrength, BullID) VALUES (?, ?, ?, ?)"));
    event.prepare(
        QStringLiteral("INSERT INTO Herd_Event (SysAnimalGUID, EventType, EventDate, CullCode1, CullCode2, EventText) "
                       "VALUES (?, ?, ?, ?, ?, ?)"));

    for (const Animal &a : animals_) {
        const Calving *last = a.calvings.empty() ? nullptr : &a.calvings.back();
        std::optional<qint64> lastInsemination;
        int inseminationsSinceCalving = 0;
        // Only inseminations on or after the last calving day count. A cow with no calving counts
        // all of them, and young stock have none.
        for (const Insemination &i : a.inseminations) {
            if (!last || i.day >= last->day) {
                lastInsemination = i.day;
                ++inseminationsSinceCalving;
            }
        }
        const bool culled = a.cull != Never;
        animal.addBindValue(a.guid);
        animal.addBindValue(a.officialId);
        animal.addBindValue(a.number);
        // A culled animal's CullDate carries the cull day at 10:00, matching its cull event;
        // otherwise it is NULL.
        animal.addBindValue(culled ? QVariant(DateTimeText(QDateTime(DayDate(a.cull), QTime(10, 0)))) : QVariant());
        animal.addBindValue(a.name);
        animal.addBindValue(a.sex);
        animal.addBindValue(DayText(a.birth));
        animal.addBindValue(a.breed);
        // DamGUID holds the dam's official identity text, set only for young stock bred in the
        // herd.
        animal.addBindValue(a.dam.isEmpty() ? QVariant() : QVariant(a.dam));
        animal.addBindValue(a.group);
        // 0 when the animal never calved; its LastCalvingDate is then NULL.
        animal.addBindValue(last ? last->lactation : 0);
        animal.addBindValue(last ? DayText(last->day) : QVariant());
        animal.addBindValue(OptionalDayText(lastInsemination));
        // NULL rather than 0 when no insemination counted since the last calving.
        animal.addBindValue(lastInsemination ? QVariant(inseminationsSinceCalving) : QVariant());
        animal.addBindValue(a.pregnancyCheck ? QVariant(a.pregnancyResult) : QVariant());
        animal.addBindValue(OptionalDayText(a.pregnancyCheck));
        animal.addBindValue(a.pregnancyCheck ? QVariant(a.pregnancyResult) : QVariant());
        animal.addBindValue(OptionalDayText(a.dryOff));
        animal.addBindValue(a.calfUse);
        if (!animal.exec())
            return Fail(animal, error);
        ++summary.animals;
        if (a.cow)
            ++summary.cows;

        for (const Calving &c : a.calvings) {
            calving.addBindValue(a.guid);
            calving.addBindValue(DayText(c.day));
            calving.addBindValue(c.lactation);
            calving.addBindValue(OptionalInt(c.first.number));
            calving.addBindValue(c.first.sex);
            calving.addBindValue(c.first.ease);
            calving.addBindValue(c.first.use);
            // A single calving leaves all four second-calf columns NULL. A dead second calf has a
            // row with a NULL number.
            calving.addBindValue(c.second ? OptionalInt(c.second->number) : QVariant());
            calving.addBindValue(c.second ? QVariant(c.second->sex) : QVariant());
            calving.addBindValue(c.second ? QVariant(c.second->ease) : QVariant());
            calving.addBindValue(c.second ? QVariant(c.second->use) : QVariant());
            if (!calving.exec())
                return Fail(calving, error);
            ++summary.calvings;
        }
        for (const Insemination &i : a.inseminations) {
            insemination.addBindValue(a.guid);
            insemination.addBindValue(DayText(i.day));
            insemination.addBindValue(i.heat);
            insemination.addBindValue(i.bull);
            if (!insemination.exec())
                return Fail(insemination, error);
            ++summary.inseminations;
        }
    }

    // A sorted copy is taken, so events_ is left in build order. Rows go in by day, then by animal
    // guid.
    std::vector<HerdEvent> events = events_;
    std::stable_sort(events.begin(), events.end(), [](const HerdEvent &x, const HerdEvent &y) {
        return x.day != y.day ? x.day < y.day : x.animal < y.animal;
    });
    for (const HerdEvent &e : events) {
        event.addBindValue(e.animal);
        event.addBindValue(e.type);
        // Midnight of the event day plus secondOfDay; for example, 9 * 3600 gives 09:00:00.
        event.addBindValue(DateTimeText(QDateTime(DayDate(e.day), QTime(0, 0).addSecs(e.secondOfDay))));
        event.addBindValue(OptionalInt(e.cull1));
        event.addBindValue(OptionalInt(e.cull2));
        event.addBindValue(e.text);
        if (!event.exec())
            return Fail(event, error);
        ++summary.events;
    }

    // Milkings in time order: day by day, session by session, cow by cow. Every fourth week the
    // day before the end is a test day, on which each milking fills the next tube of its unit.
    QSqlQuery milk(db);
    milk.prepare(QStringLiteral(
        "INSERT INTO Milk_Data_Ex (SysAnimalGUID, SysDeviceGUID, BeginTime, MilkDuration, TotalYield, SampleTube, "
        "MilkStatus) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // Row 0 holds two milkings per day (05:00, 17:00) and row 1 holds three (04:00, 12:00, 20:00).
    // Cows never have fewer than two, so perDay - 2 stays 0 or 1.
    static const int SessionStart[2][3] = {{5 * 3600, 17 * 3600, 0}, {4 * 3600, 12 * 3600, 20 * 3600}};
    // More sessions than three are spread evenly over the day from 01:00.
    const auto sessionStart = [](int perDay, int session) {
        // For example, four per day start at 01:00, 07:00, 13:00 and 19:00.
        return perDay <= 3 ? SessionStart[perDay - 2][session] : 3600 + session * (24 * 3600 / perDay);
    };
    // Sessions run to at least three; cows with fewer milkings skip the extra sessions.
    const int sessions = std::max(3, milkingsPerDay_);
    // Each unit milks its cows one after the other; a session lasts at most three and a half hours.
    const int cowsPerUnit = int((animals_.size() + size_t(devices_) - 1) / size_t(devices_));
    // 12600 seconds divided by the cows per unit, kept within 30 to 480 seconds. For example, 33
    // cows per unit give 381 seconds between slots.
    const int spacing = std::clamp(int(3.5 * 3600) / std::max(cowsPerUnit, 1), 30, 480);
    // Each cow has a cursor into its periods. It only moves forward, because days only increase.
    std::vector<size_t> period(animals_.size(), 0);
    std::vector<int> tubes(size_t(devices_), 0);
    // The date part of begin is rewritten once a day and the time part per milking. The date part
    // of duration never changes. Only 19 characters are read, leaving out the terminator.
    char begin[20] = "YYYY-MM-DD HH:MM:SS";
    char duration[20] = "1899-12-30 HH:MM:SS";
    for (qint64 day = start_; day <= end_; ++day) {
        const QByteArray dayText = DayDate(day).toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        std::memcpy(begin, dayText.constData(), 10);
        // A test day falls on the day before end_ and on every 28th day before it.
        const bool testDay = (end_ - day) % 28 == 1;
        // Tube numbers restart at 0 each day and count per device.
        std::fill(tubes.begin(), tubes.end(), 0);
        for (int session = 0; session < sessions; ++session) {
            for (size_t i = 0; i < animals_.size(); ++i) {
                const Animal &a = animals_[i];
                // Only cows milk, and only in their own sessions, from their arrival until the day
                // before their cull.
                if (!a.cow || session >= a.milkingsPerDay || day < a.arrival || day >= a.cull)
                    continue;
                size_t &p = period[i];
                while (p < a.periods.size() && a.periods[p].to <= day)
                    ++p;
                // No milking while dry, before the first calving inside the cursor's reach, or
                // after the last period.
                if (p >= a.periods.size() || day < a.periods[p].from)
                    continue;
                // Days in milk start at 1 on the calving day.
                const double t = double(day - a.periods[p].from) + 1.0;
                const bool firstLactation = p == 0 && a.calvings.front().lactation == 1;
                // For example, level 20 on day 50 gives 20 * 2.187 * 0.819, about 35.8 kg. First
                // lactation takes 80% of the curve.
                const double daily =
                    a.yieldLevel * std::pow(t, 0.2) * std::exp(-0.004 * t) * (firstLactation ? 0.8 : 1.0);
                const double yield =
                    std::round(daily / a.milkingsPerDay * (0.92 + random_.Unit() * 0.16) * 100.0) / 100.0;
                // Start is the session start plus the cow's slot delay plus up to 2 minutes. It is
                // capped at 23:59:59 when written.
                const int start = sessionStart(a.milkingsPerDay, session) + a.slot * spacing + random_.Range(0, 120);
                // For example, 12 kg lasts 450 to 540 seconds.
                const int seconds = 150 + int(yield * 25.0) + random_.Range(0, 90);
                const double r = random_.Unit();
                // The status is 0x10 with 1% chance, 0x20 with 0.5%, 0x01 with 3.5%, else 0.
                const int status = r < 0.01 ? 0x10 : r < 0.015 ? 0x20 : r < 0.05 ? 0x01 : 0;
                PutTime(begin + 11, std::min(start, 86399));
                PutTime(duration + 11, std::min(seconds, 86399));
                milk.addBindValue(a.guid);
                milk.addBindValue(1001 + a.device);
                milk.addBindValue(QString::fromLatin1(begin, 19));
                milk.addBindValue(QString::fromLatin1(duration, 19));
                milk.addBindValue(yield);
                // On test days each milking takes its device's next tube, starting at 1; otherwise
                // the tube is 0.
                milk.addBindValue(testDay ? ++tubes[size_t(a.device)] : 0);
                milk.addBindValue(status);
                if (!milk.exec())
                    return Fail(milk, error);
                ++summary.milkings;
            }
        }
    }
    return true;
}

}  // namespace

// The whole herd is built in memory before the database is touched. summary is written only on
// success.
bool FillDemoHerd(QSqlDatabase &db, const DemoHerdOptions &options, DemoHerdSummary *summary, QString *error)
{
    DemoHerdSummary counts;
    Generator generator(options);
    generator.Build();
    // A large page cache keeps the index builds at the end off the disk.
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    pragma.exec(QStringLiteral("PRAGMA cache_size = -262144"));
    if (!CreateSchema(db, error, false))
        return false;
    // Rows and indexes go in one transaction, so a failure leaves none of them.
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    // Indexes are built after the rows are inserted.
    if (!generator.Write(db, counts, error) || !CreateIndexes(db, error)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        db.rollback();
        return false;
    }
    // Durability is restored only after a successful commit.
    pragma.exec(QStringLiteral("PRAGMA synchronous = FULL"));
    if (summary)
        *summary = counts;
    return true;
}

bool CreateDemoHerd(const QString &path, const DemoHerdOptions &options, bool replace, DemoHerdSummary *summary,
                    QString *error)
{
    const QFileInfo target(path);
    // An existing target is kept unless replace is given.
    if (target.exists() && !replace) {
        if (error)
            *error = QStringLiteral("%1 exists; give --replace to replace it").arg(path);
        return false;
    }
    if (!target.absoluteDir().exists()) {
        if (error)
            *error = QStringLiteral("Folder not found: %1").arg(target.absolutePath());
        return false;
    }
    // The herd is built in "path.new". A leftover from an earlier run is removed first.
    const QString temporary = target.absoluteFilePath() + QStringLiteral(".new");
    QFile::remove(temporary);
    // A fresh connection name keeps this database from clashing with other open connections.
    const QString connection = QStringLiteral("herdsim-demo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        // db lives in this inner scope so that no handle remains when CloseDatabase removes the
        // connection.
        QSqlDatabase db;
        // The new file is deleted on any failure, so it needs no rollback journal.
        ok = OpenDatabase(temporary, connection, db, error);
        if (ok) {
            QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = OFF"));
            ok = FillDemoHerd(db, options, summary, error);
        }
    }
    CloseDatabase(connection);
    if (ok) {
        // Move into place in one step: the old file stays until the new one is complete.
        std::error_code failure;
        // A single rename replaces the target. The error message comes from std::filesystem.
        std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                                std::filesystem::path(target.absoluteFilePath().toStdU16String()), failure);
        if (failure) {
            if (error)
                *error = QStringLiteral("Cannot write %1: %2").arg(path, QString::fromStdString(failure.message()));
            ok = false;
        }
    }
    // Any failure, the rename included, removes the temporary file and leaves the target as it
    // was.
    if (!ok)
        QFile::remove(temporary);
    return ok;
}

}  // namespace HerdSim
