// The built-in herd dictionary: the editions the manufacturer version selects, item formats,
// event items as copies of the dictionary's items, and a save/load round trip of "dd.ini".
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/DictDump.h"
#include "herdlink/HerdDataDict.h"
#include "herdlink/HerdNumbers.h"
#include "common/OrvexError.h"
#include "common/modCommon.h"

namespace {

// Gathers each item's CollectionKey in the collection's iteration order, so later checks can
// compare both membership and order as one string list; an empty collection gives an empty list.
QStringList ItemKeys(const clsAdisItems &items)
{
    QStringList keys;
    for (const auto &item : items)
        keys << item->CollectionKey;
    return keys;
}

// One row per manufacturer version string: the expected counts of items, events and event items,
// and whether event 303085 holds items 355075 and 355080.
struct EditionCase {
    const char *version;
    int items;
    int events;
    int eventItems;
    bool has355075;
    bool has355080;
};

TEST(HerdDict, EditionsGiveTheirItemsEventsAndEventItems)
{
    // Only the exact "DD20071" yields the 218-item, 14-event edition. "VINDAR20" gives 87 event
    // items, and its 303085 lacks 355075. The empty string, "dd20071" and "SORVO22 " with its
    // trailing space all end in the same 194/19/88 edition with both items present.
    const EditionCase cases[] = {
        {"DD20071", 218, 14, 67, true, false}, {"VINDAR20", 194, 19, 87, false, true}, {"", 194, 19, 88, true, true},
        {"dd20071", 194, 19, 88, true, true},  // the comparison respects letter case
        {"SORVO22 ", 194, 19, 88, true, true},
    };
    for (const EditionCase &c : cases) {
        // The loop repeats the same assertions for every row, so the trace labels each failure
        // with its version; the empty version gives an empty label.
        SCOPED_TRACE(c.version);
        clsAdisDataDict dict;
        modTarvoCom::BuildHerdDataDict(dict, QString::fromLatin1(c.version));
        EXPECT_EQ(dict.Version(), QStringLiteral("2000"));
        EXPECT_TRUE(dict.NationalVersion().isEmpty());
        // The version string is stored as passed, trailing space included.
        EXPECT_EQ(dict.ManufacturerVersion(), QString::fromLatin1(c.version));
        EXPECT_EQ(dict.Items()->Count(), c.items);
        EXPECT_EQ(dict.Events()->Count(), c.events);
        EXPECT_EQ(EventItemCount(dict), c.eventItems);
        EXPECT_EQ(dict.CodeSets()->Count(), 0);
        EXPECT_EQ(dict.NotSupportedList()->Count(), 0);

        const auto event = dict.Events()->Item("303085");
        ASSERT_TRUE(event);
        EXPECT_EQ(event->Items()->Exists("355075"), c.has355075);
        EXPECT_EQ(event->Items()->Exists("355080"), c.has355080);
        // Whatever the edition, events 303092 to 303094 stand or fall together with 303330 and 303026.
        const bool newer = c.events == 19;
        for (const char *eventNo : {"303092", "303093", "303330", "303026", "303094"})
            EXPECT_EQ(dict.Events()->Exists(eventNo), newer) << eventNo;
        // Their items are dictionary items in every edition.
        EXPECT_TRUE(dict.Items()->Exists("355391"));
        // Item 1011 appears only for the exact "DD20071"; the lowercase "dd20071" gives false.
        EXPECT_EQ(dict.Items()->Exists("1011"), QString::fromLatin1(c.version) == QStringLiteral("DD20071"));
    }
}

TEST(HerdDict, ItemFormatsOrderAndEventCopies)
{
    clsAdisDataDict dict;
    modTarvoCom::BuildHerdDataDict(dict, QStringLiteral("DD20071"));
    const clsAdisItems &items = *dict.Items();

    struct Format {
        const char *key;
        int type, length, resolution;
    };
    // Each row fixes the numeric DataType, Length and Resolution of one key; the ASSERT stops the
    // test on a missing key because the next lines dereference the item.
    for (const Format &f :
         {Format{"300001", 0, 6, 0}, Format{"300127", 0, 4, 2}, Format{"300033", 1, 8, 0}, Format{"300119", 2, 6, 0},
          Format{"300348", 3, 15, 0}, Format{"303915", 0, 6, 2}, Format{"351407", 0, 3, 1}, Format{"350001", 3, 99, 0},
          Format{"1012", 0, 15, 0}, Format{"370010", 0, 6, 0}}) {
        const auto item = items.Item(f.key);
        ASSERT_TRUE(item) << f.key;
        EXPECT_EQ(item->DataType(), f.type) << f.key;
        EXPECT_EQ(item->Length(), f.length) << f.key;
        EXPECT_EQ(item->Resolution(), f.resolution) << f.key;
    }

    // Ranges are added in ascending order; the 001011-001034 run stands between 355393 and 370010.
    const QStringList keys = ItemKeys(items);
    // mid(4, 3) takes indices 4 to 6, so 300033 must be the fifth key.
    EXPECT_EQ(keys.mid(4, 3), (QStringList{"300033", "300034", "300035"}));
    const qsizetype at = keys.indexOf(QStringLiteral("355393"));
    EXPECT_EQ(keys.mid(at + 1, 2), (QStringList{"1011", "1012"}));
    // 1011 sits at at+1 and 1034 at at+24, so the 24 keys of the run follow each other with
    // nothing between.
    EXPECT_EQ(keys.at(at + 24), QStringLiteral("1034"));
    EXPECT_EQ(keys.last(), QStringLiteral("370010"));

    // Events in table order, items and key items in their order, items as separate copies.
    const QStringList firstEvents{"390001", "390002", "390006", "390055", "303078"};
    QStringList eventKeys;
    for (const auto &event : *dict.Events())
        eventKeys << event->CollectionKey;
    EXPECT_EQ(eventKeys.mid(0, 5), firstEvents);
    EXPECT_EQ(eventKeys.last(), QStringLiteral("303089"));

    const auto event = dict.Events()->Item("303085");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->EventNo(), HerdEvent::EventLog);
    EXPECT_EQ(ItemKeys(*event->Items()),
              (QStringList{"300001", "355071", "355072", "355073", "355074", "355075", "355078", "355079", "355089"}));
    QStringList keyItems;
    for (const auto &key : *event->KeyItems())
        keyItems << key->CollectionKey;
    // Key items keep their own order, which differs from the item order: 355078 comes first though
    // it is seventh among the items.
    EXPECT_EQ(keyItems, (QStringList{"355078", "355072", "355079", "355089"}));
    const auto copy = event->Items()->Item("355089");
    // Pointer comparison: the event holds its own item object, while the matching dumps show that
    // its fields equal the dictionary's item.
    EXPECT_NE(copy, items.Item("355089"));
    EXPECT_EQ(DumpItem(*copy), DumpItem(*items.Item("355089")));
}

TEST(HerdDict, ProcessWideBuilderFillsTheSharedDictionary)
{
    // The one-argument builder fills the process-wide modCommon::HerdDataDict, so the test first
    // installs a fresh empty dictionary there.
    modCommon::HerdDataDict = std::make_shared<clsAdisDataDict>();
    modTarvoCom::BuildHerdDataDict(QStringLiteral("DD20071"));
    EXPECT_EQ(modCommon::HerdDataDict->Items()->Count(), 218);
    EXPECT_EQ(modCommon::HerdDataDict->Events()->Count(), 14);

    // Without a dictionary object the failure passes to the caller instead of crashing.
    modCommon::HerdDataDict.reset();
    // After this the shared pointer stays null for any later test in the same process.
    EXPECT_THROW(modTarvoCom::BuildHerdDataDict(QStringLiteral("DD20071")), OrvexError);
}

TEST(HerdDict, SaveAndLoadRoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same file path is written again for the second version; QTemporaryDir removes the
    // directory when it goes out of scope.
    const QString path = dir.filePath(QStringLiteral("dd.ini"));
    for (const char *version : {"DD20071", "VINDAR20"}) {
        SCOPED_TRACE(version);
        clsAdisDataDict built;
        modTarvoCom::BuildHerdDataDict(built, QString::fromLatin1(version));
        built.Save(path);

        clsAdisDataDict loaded;
        // The ASSERT keeps DumpDict from running on a failed load; equal dumps show that Save
        // wrote everything Load needs.
        ASSERT_TRUE(loaded.Load(path));
        EXPECT_EQ(DumpDict(loaded), DumpDict(built));
    }
}

}  // namespace
