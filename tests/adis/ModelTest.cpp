// Keyed lists, element classes, events, requests and value lines.
#include <gtest/gtest.h>

#include "tests/adis/AdisTestSupport.h"

using namespace modADIS;

// Items are added out of numeric order to show that iteration and positions keep insertion order
// and are not sorted by DD number.
TEST(AdisKeyedList, OrderPositionsKeysAndFailures)
{
    clsAdisItems items;
    for (int dd : {100, 7, 50082})
        ASSERT_TRUE(items.AddItem(dd, 0, 4, 0));
    std::vector<int32_t> order;
    for (const auto &item : items)
        order.push_back(item->DDNo());
    EXPECT_EQ(order, (std::vector<int32_t>{100, 7, 50082}));
    // Positions count from 1, so position 2 is the second one added, DD 7; position 0 and position
    // 4, past the count of 3, give none.
    EXPECT_EQ(items.Item(2)->DDNo(), 7);
    // An item's key is its DD number as decimal text; no item has key "0".
    EXPECT_EQ(items.Item("7"), items.Item(2));
    EXPECT_EQ(items.Item("0"), nullptr);
    EXPECT_EQ(items.Item(4), nullptr);
    EXPECT_EQ(items.Item(0), nullptr);

    // A duplicate AddItem gives none and keeps the first definition.
    EXPECT_EQ(items.AddItem(50082, 0, 9, 2), nullptr);
    // The length stays 4, from the first AddItem, not the 9 of the duplicate.
    EXPECT_EQ(items.Item("50082")->Length(), 4);

    // Add of a held key fails and changes nothing; before/after insert by key or position.
    auto extra = std::make_shared<clsAdisItem>();
    extra->CollectionKey = QStringLiteral("7");
    try {
        items.Add(extra);
        FAIL();
    } catch (const OrvexError &e) {
        // Error 457 is the one for a key the list holds already; the count stays 3.
        EXPECT_EQ(e.number(), 457);
    }
    EXPECT_EQ(items.Count(), 3);
    extra->CollectionKey = QStringLiteral("x");
    // An empty first index and a key as the second insert after that key: "100" is at position 1,
    // so "x" goes to position 2.
    EXPECT_TRUE(items.Add(extra, ListIndex(), ListIndex(QStringLiteral("100"))));
    EXPECT_EQ(items.Item(2), extra);
    auto first = std::make_shared<clsAdisItem>();
    first->CollectionKey = QStringLiteral("first");
    // A position alone inserts before it, so the element becomes the new first; the count is now
    // 5.
    EXPECT_TRUE(items.Add(first, 1));
    EXPECT_EQ(items.Item(1), first);
    // An insert point that is not a held key throws, as does a null element.
    EXPECT_THROW(items.Add(std::make_shared<clsAdisItem>(), QStringLiteral("nope")), OrvexError);
    EXPECT_THROW(items.Add(nullptr), OrvexError);

    // Removing an unknown key or a position past the end (99 here, with 5 held) throws and removes
    // nothing.
    EXPECT_THROW(items.Remove("99"), OrvexError);
    EXPECT_FALSE(items.Exists("99"));
    EXPECT_THROW(items.Remove(99), OrvexError);
    // Removing "x" takes the count from 5 back to 4.
    items.Remove("X");  // keys ignore letter case
    EXPECT_FALSE(items.Exists("x"));
    EXPECT_EQ(items.Count(), 4);
}

// Keys "0" to "199" are added; "Inserted" goes to position 5, then "0" and position 10 (by then
// "9") are removed, which puts "Inserted" at position 4.
TEST(AdisKeyedList, LargeListsKeepKeysAndPositionsInStep)
{
    // Past the linear-search size the hash index must follow inserts and removals.
    clsAdisKeyItems keys;
    for (int i = 0; i < 200; ++i)
        keys.AddItem(i);
    auto inserted = std::make_shared<clsAdisKeyItem>();
    inserted->CollectionKey = QStringLiteral("Inserted");
    keys.Add(inserted, 5);
    keys.Remove("0");
    keys.Remove(10);
    EXPECT_EQ(keys.Item("INSERTED"), keys.Item(4));
    auto accented = std::make_shared<clsAdisKeyItem>();
    accented->CollectionKey = QStringLiteral("M\u00fcller-\u00c4b#Zz");  // letters past ASCII fold too
    keys.Add(accented);
    EXPECT_EQ(keys.Item(QStringLiteral("m\u00dcLLER-\u00e4B#zZ")), accented);
    // KeyAt counts from 0 while Item positions count from 1, hence p - 1.
    for (int32_t p = 1; p <= keys.Count(); ++p)
        EXPECT_EQ(keys.Item(keys.KeyAt(size_t(p - 1))), keys.Item(p)) << p;
    // Key "150" is still held, so adding it again gives none.
    EXPECT_EQ(keys.AddItem(150), nullptr);

    // Taking back the last element many times, as a reader does with a damaged block, and
    // removing from the middle keep the index and the positions in step.
    for (int i = 1000; i < 1500; ++i) {
        keys.AddItem(i);
        keys.Remove(QString::number(i));
    }
    // 200 keys, plus "Inserted" and the accented key, minus "0", "9", "100" and "1" leave 198.
    keys.Remove("100");
    keys.Remove(1);
    for (int32_t p = 1; p <= keys.Count(); ++p)
        EXPECT_EQ(keys.Item(keys.KeyAt(size_t(p - 1))), keys.Item(p)) << p;
    EXPECT_FALSE(keys.Exists("1000"));
    EXPECT_FALSE(keys.Exists("100"));
    EXPECT_TRUE(keys.Exists("199"));
    EXPECT_EQ(keys.Count(), 198);
}

// A list holds its elements by shared pointer, so clearing one list does not end an element
// another list still holds.
TEST(AdisKeyedList, SharedElementsOutliveAClearedList)
{
    clsAdisItems a, b;
    const auto item = a.AddItem(50082, 0, 4, 1);
    b.Add(item);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(b.Item(1), item);
}

TEST(AdisKeyedList, SpecialAddItemRules)
{
    // A data line with a key already held, even in other letter case, gives back the first line
    // unchanged, status and event number included.
    clsAdisDataLines lines;
    const auto line = lines.AddItem(QStringLiteral("AB"), QStringLiteral("V"), QStringLiteral("N"), 1);
    EXPECT_EQ(lines.AddItem(QStringLiteral("ab"), QStringLiteral("X"), QStringLiteral("F"), 2), line);
    EXPECT_EQ(line->Status(), QStringLiteral("N"));
    EXPECT_EQ(line->EventNo(), 1);

    clsAdisDataEvents dataEvents;
    // A data block for an event is found again on a repeated add; a nonzero second argument puts
    // "#" and that number after the six-digit event number in the key.
    const auto block = dataEvents.AddItem(1, 0);
    EXPECT_EQ(dataEvents.AddItem(1, 0), block);
    EXPECT_EQ(dataEvents.AddItem(1, 2)->CollectionKey, QStringLiteral("000001#2"));

    clsCodeSets sets;
    auto table = std::make_shared<clsCodeSetItems>();
    // A code set item is keyed by its number's decimal text.
    EXPECT_EQ(table->AddItem(3, QStringLiteral("s"), QStringLiteral("l"))->CollectionKey, QStringLiteral("3"));
    sets.AddItem(QStringLiteral("050082"), table);
    auto other = std::make_shared<clsCodeSetItems>();
    // A second table under a held key throws, yet by then that table has taken the key.
    EXPECT_THROW(sets.AddItem(QStringLiteral("050082"), other), OrvexError);
    EXPECT_EQ(other->CollectionKey, QStringLiteral("050082"));
    // A null table throws as well.
    EXPECT_THROW(sets.AddItem(QStringLiteral("x"), nullptr), OrvexError);

    clsAdisItem unset;
    // An item whose DD number was never set throws when it is asked for it.
    EXPECT_THROW(unset.DDNo(), OrvexError);
}

TEST(AdisElements, ItemStrings)
{
    clsAdisSearchItem search;
    search.SetDDNo(50082);
    search.SetLowValue(1.5);
    search.SetHighValue(Value::Null());
    EXPECT_EQ(search.ItemString(4, 1), QStringLiteral("00050082041") + "  15" + "????");
    clsAdisItemValue value;
    value.SetValue(Value(QDate(2023, 2, 1)));
    // A date value is written as year, month and day in eight digits.
    EXPECT_EQ(value.ItemString(8, 0), QStringLiteral("20230201"));
}

// An R line is line type, status and a six-digit event number ("RN000001"), followed by
// eleven-character item fields of DD number, length and decimals.
TEST(AdisEvents, RequestLinesAndSearchLines)
{
    const auto dict = AdisTest::MakeDictionary();
    clsAdisEvent event;
    ASSERT_TRUE(
        event.AddReqLineItems(*dict, QStringLiteral("RN000001") + "00050082041" + "00050077080" + "00050082062"));
    ASSERT_EQ(event.Items()->Count(), 2);  // the repeated DD number is skipped
    EXPECT_EQ(event.Items()->Item(1)->DataType(), 0);
    EXPECT_EQ(event.Items()->Item(2)->DataType(), -1);
    // "00050077080" gives length 08 and no decimals, so the second item has length 8.
    EXPECT_EQ(event.Items()->Item(2)->Length(), 8);
    event.SetEventNo(1);
    EXPECT_EQ(event.LineString("R", "N"), QStringLiteral("RN000001") + "00050082041" + "00050077080");

    // Each call starts the items over: a line with only its eight-character head leaves none, and
    // a trailing field shorter than eleven characters is dropped, yet both count as read.
    EXPECT_TRUE(event.AddReqLineItems(*dict, u"RN000001"));
    EXPECT_EQ(event.Items()->Count(), 0);
    EXPECT_TRUE(event.AddReqLineItems(*dict, QStringLiteral("RN000001") + "0005008204"));
    EXPECT_EQ(event.Items()->Count(), 0);
    // Spaces or a letter inside a field's digits make the whole line fail.
    EXPECT_FALSE(event.AddReqLineItems(*dict, QStringLiteral("RN000001") + "  050082041"));
    EXPECT_FALSE(event.AddReqLineItems(*dict, QStringLiteral("RN000001") + "000500820x1"));

    clsAdisEvent never;
    // An event whose number was never set cannot write its line.
    EXPECT_THROW(never.LineString("R", "N"), OrvexError);

    // After the item field come the low and high bound, each as wide as the item's length: "  10"
    // and "  25" with one decimal read as 1.0 and 2.5.
    const QString s = QStringLiteral("SN000001") + "00050082041" + "  10" + "  25";
    ASSERT_TRUE(event.AddSearchLineItems(*dict, s));
    const auto range = event.SearchItems()->Item("50082");
    EXPECT_EQ(range->LowValue(), Value(1.0));
    EXPECT_EQ(range->HighValue(), Value(2.5));
    // A six-character tail after the bounds is kept as the maximum record count, as text; a
    // five-character tail leaves the maximum empty.
    EXPECT_TRUE(event.SearchItems()->MaxRecords().IsEmpty());
    ASSERT_TRUE(event.AddSearchLineItems(*dict, s + "   100"));
    EXPECT_EQ(event.SearchItems()->MaxRecords(), Value(QStringLiteral("   100")));
    ASSERT_TRUE(event.AddSearchLineItems(*dict, s + "  100"));
    EXPECT_TRUE(event.SearchItems()->MaxRecords().IsEmpty());
    ASSERT_TRUE(event.AddSearchLineItems(*dict, QStringLiteral("SN000001") + "00050082041" + "????" + "  ab"));
    EXPECT_TRUE(event.SearchItems()->Item(1)->LowValue().IsNull());
    EXPECT_TRUE(event.SearchItems()->Item(1)->HighValue().IsNull());
    // A high bound one character short fails the line, as does the 50077 field here.
    EXPECT_FALSE(event.AddSearchLineItems(*dict, QStringLiteral("SN000001") + "00050082041" + "  10" + "  2"));
    EXPECT_FALSE(event.AddSearchLineItems(*dict, QStringLiteral("SN000001") + "00050077041" + "  10" + "  20"));

    // The S line written back; the maximum as a number or a numeric text.
    clsAdisSearchItems ranges;
    ranges.AddItem(50082, 1.5, Value::Null());
    ranges.SetMaxRecords(100);
    // A numeric maximum is written right-aligned in six characters ("   100"); a text maximum is
    // written as it stands.
    EXPECT_EQ(ranges.LineString(1, *dict->Items()), QStringLiteral("SN000001") + "00050082041" + "  15????" + "   100");
    ranges.SetMaxRecords(Value(QStringLiteral("000100")));
    EXPECT_TRUE(ranges.LineString(1, *dict->Items()).endsWith(u"000100"));
    ranges.AddItem(50077, 1, 2);
    // Once 50077 is in the ranges, writing the S line throws.
    EXPECT_THROW(ranges.LineString(1, *dict->Items()), OrvexError);
}

// Bounds are inclusive at both ends, a null or empty value is never in range, a null low bound
// leaves the range open below, and values without a range of their own are not checked.
TEST(AdisEvents, InSearchRange)
{
    clsAdisEvent event;
    clsAdisItemValues values;
    const auto v = values.AddItem(50082, 10);
    EXPECT_TRUE(event.InSearchRange(values));  // no search list
    const auto range = event.SearchItems()->AddItem(50082, 10, 20);
    const std::vector<std::pair<Value, bool>> cases = {
        {10, true}, {20, true}, {9.9, false}, {20.1, false}, {Value::Null(), false}, {Value(), false}};
    for (const auto &[value, inRange] : cases) {
        v->SetValue(value);
        EXPECT_EQ(event.InSearchRange(values), inRange) << value.KeyText().toStdString();
    }
    range->SetLowValue(Value::Null());
    v->SetValue(-1000);
    EXPECT_TRUE(event.InSearchRange(values));
    values.AddItem(50045, Value(QStringLiteral("zz")));  // a value without range does not count
    EXPECT_TRUE(event.InSearchRange(values));
}

// A renumbered event moves to the end of the list under its new six-digit key and keeps its shared
// item list, but its search ranges are not carried over; the change fails when the new number is
// held already.
TEST(AdisEvents, ChangeEventNo)
{
    clsAdisEvents events;
    const auto old = events.AddItem(5, std::make_shared<clsAdisKeyItems>(), 0, std::make_shared<clsAdisItems>());
    old->SearchItems()->AddItem(1, 1, 2);
    events.AddItem(7);
    EXPECT_TRUE(events.ChangeEventNo(5, 6));
    EXPECT_FALSE(events.Exists("000005"));
    const auto moved = events.Item(events.Count());
    EXPECT_EQ(moved->CollectionKey, QStringLiteral("000006"));
    EXPECT_EQ(moved->Items(), old->Items());
    EXPECT_EQ(moved->SearchItems()->Count(), 0);
    EXPECT_FALSE(events.ChangeEventNo(6, 7));

    clsAdisDataEvents blocks;
    const auto block = blocks.AddItem(5);
    block->DataLines()->AddItem("a", "V", "N", 5);
    blocks.AddItem(9);
    // For a data block, every value line of the block takes the new number too; a second change
    // from 5 fails because 5 is no longer held.
    EXPECT_TRUE(blocks.ChangeEventNo(5, 6));
    const auto last = blocks.Item(blocks.Count());
    EXPECT_EQ(last->EventNoStr(), QStringLiteral("000006"));
    EXPECT_EQ(last->DataLines()->Item(1)->EventNoStr(), QStringLiteral("000006"));
    EXPECT_FALSE(blocks.ChangeEventNo(5, 6));
}

// The D line defines the fields of every value line in the block: 50082 four wide with one
// decimal, 50045 eight wide.
TEST(AdisDataLines, ParseValueLines)
{
    const auto dict = AdisTest::MakeDictionary();
    const QString d = QStringLiteral("DN000001") + "00050082041" + "00050045080";
    clsAdisDataEvent block;
    ASSERT_TRUE(block.AddDefLineItems(*dict, d));
    // The value line length is the eight-character head plus the field widths: 8 + 4 + 8 = 20; a
    // block without items gives 8.
    EXPECT_EQ(block.GetValueLineLength(), 20);
    EXPECT_EQ(clsAdisDataEvent().GetValueLineLength(), 8);
    auto &lines = *block.DataLines();
    const auto &events = *dict->Events();

    const auto line = lines.AddItemEx(events, *block.Items(), d, QStringLiteral("VN000001") + "  15" + "AB      ");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->LineType(), QStringLiteral("V"));
    EXPECT_EQ(line->Status(), QStringLiteral("N"));
    EXPECT_EQ(line->EventNo(), 1);
    EXPECT_EQ(line->ItemValues()->Item("50082")->Value(), Value(1.5));
    EXPECT_EQ(line->ItemValues()->Item("50045")->Value(), Value(QStringLiteral("AB      ")));
    // For event 1 the line's key is the text of its 50045 value, trailing spaces kept.
    EXPECT_EQ(line->CollectionKey, QStringLiteral("AB      "));
    EXPECT_EQ(line->LineString(*block.Items()), QStringLiteral("VN000001") + "  15" + "AB      ");

    const std::vector<std::pair<const char *, Value>> fields = {
        {"????", Value::Null()}, {"||||", Value()}, {"  ab", Value::Null()}};
    int n = 0;
    for (const auto &[field, expected] : fields) {
        // Each line gets a key of its own ("K0      ", "K1      ", ...) so that none is taken as a
        // duplicate.
        const QString key = QStringLiteral("K%1    ").arg(n++).left(8);
        const auto l = lines.AddItemEx(events, *block.Items(), d, QStringLiteral("VN000001") + field + key);
        ASSERT_TRUE(l) << field;
        EXPECT_EQ(l->ItemValues()->Item(1)->Value(), expected) << field;
    }
    // A second line with a key already held gives none, as does an event number other than the D
    // line's or one that is not all digits; the count stays at the first line plus the three
    // above.
    EXPECT_EQ(lines.AddItemEx(events, *block.Items(), d, QStringLiteral("VN000001") + "  99" + "AB      "), nullptr);
    EXPECT_EQ(lines.AddItemEx(events, *block.Items(), d, QStringLiteral("VN000004") + "  15" + "ZZ      "), nullptr);
    EXPECT_EQ(lines.AddItemEx(events, *block.Items(), d, QStringLiteral("VN00000A") + "  15" + "ZZ      "), nullptr);
    EXPECT_EQ(lines.Count(), 4);

    // Two key items: "1.5#Null", "Empty#AB      ".
    const QString d3 = QStringLiteral("DN000003") + "00050082041" + "00050045080";
    clsAdisDataEvent block3;
    ASSERT_TRUE(block3.AddDefLineItems(*dict, d3));
    // With two key items the key joins their values with "#", null and empty values as "Null" and
    // "Empty".
    EXPECT_EQ(block3.DataLines()
                  ->AddItemEx(events, *block3.Items(), d3, QStringLiteral("VN000003") + "  15" + "????????")
                  ->CollectionKey,
              QStringLiteral("1.5#Null"));
    EXPECT_EQ(block3.DataLines()
                  ->AddItemEx(events, *block3.Items(), d3, QStringLiteral("VN000003") + "||||" + "AB      ")
                  ->CollectionKey,
              QStringLiteral("Empty#AB      "));

    // A repeated DD number: its second field is skipped, later fields still line up.
    const QString dr = QStringLiteral("DN000001") + "00050045080" + "00050045080" + "00050082041";
    clsAdisDataEvent blockR;
    ASSERT_TRUE(blockR.AddDefLineItems(*dict, dr));
    // The repeated DD number's second field ("SECOND  ") is stepped over by its width, so "  15"
    // is still read for 50082.
    const auto lr = blockR.DataLines()->AddItemEx(events, *blockR.Items(), dr,
                                                  QStringLiteral("VN000001") + "FIRST   SECOND  " + "  15");
    ASSERT_TRUE(lr);
    EXPECT_EQ(lr->ItemValues()->Count(), 2);
    EXPECT_EQ(lr->ItemValues()->Item("50045")->Value(), Value(QStringLiteral("FIRST   ")));
    EXPECT_EQ(lr->ItemValues()->Item("50082")->Value(), Value(1.5));

    // A field of a DD number the block's items lack is an error; nothing is stored.
    clsAdisItems partial;
    partial.AddItem(50082, 0, 4, 1);
    // Here the items lack 50045, so the line throws and is not added.
    EXPECT_THROW(lines.AddItemEx(events, partial, d, QStringLiteral("VN000001") + "  15" + "QQ      "), OrvexError);
    EXPECT_EQ(lines.Count(), 4);
}

// Event 2 has no key items, so two identical value lines are both stored, each under a key of its
// own.
TEST(AdisDataLines, LinesOfEventsWithoutKeyItemsAreAllKept)
{
    const auto dict = AdisTest::MakeDictionary();
    const QString d = QStringLiteral("DN000002") + "00050082041" + "00050010062";
    clsAdisDataEvent block;
    ASSERT_TRUE(block.AddDefLineItems(*dict, d));
    const QString v = QStringLiteral("VN000002") + "  10" + "  1234";
    ASSERT_TRUE(block.DataLines()->AddItemEx(*dict->Events(), *block.Items(), d, v));
    ASSERT_TRUE(block.DataLines()->AddItemEx(*dict->Events(), *block.Items(), d, v));
    EXPECT_EQ(block.DataLines()->Count(), 2);
    EXPECT_NE(block.DataLines()->Item(1)->CollectionKey, block.DataLines()->Item(2)->CollectionKey);
}

// The block's event number, 4, is given to every line the builders add.
TEST(AdisBuilders, AddValueLines)
{
    clsAdisDataEvent block;
    block.SetEventNo(4);
    for (int dd : {1, 2, 3})
        block.Items()->AddItem(dd, 0, 4, 0);
    modADIS::AddValueLine3(block, 5, 7, Value::Null());
    modADIS::AddValueLine3(block, 5, 7, 2);
    modADIS::AddValueLine2(block, 12.5, Value(QStringLiteral("x")));
    modADIS::AddValueLine2(block, Value::Null(), 1);
    modADIS::AddValueLine2(block, 12.5, 99);  // same key: nothing changes
    ASSERT_EQ(block.DataLines()->Count(), 4);
    // AddValueLine3 with 5, 7 and a third value keys the line by the third value and then the
    // first: "Null#5" and "2#5".
    EXPECT_EQ(block.DataLines()->Item(1)->CollectionKey, QStringLiteral("Null#5"));
    EXPECT_EQ(block.DataLines()->Item(2)->CollectionKey, QStringLiteral("2#5"));
    // AddValueLine2 keys by its first value and stores its second under the block's second item,
    // DD 2.
    EXPECT_EQ(block.DataLines()->Item("12.5")->ItemValues()->Item("2")->Value(), Value(QStringLiteral("x")));
    EXPECT_TRUE(block.DataLines()->Item("Null"));
    EXPECT_EQ(block.DataLines()->Item(3)->EventNo(), 4);

    clsAdisDataEvent small;
    small.Items()->AddItem(1, 0, 4, 0);
    // With only one item in the block, AddValueLine2 has no item for its second value and throws.
    EXPECT_THROW(modADIS::AddValueLine2(small, 1, 2), OrvexError);
}

// One D line with three fields; the two value lines share the block's items but each has its own
// values.
TEST(AdisDataLines, ValuesReadFromAFileAreOneListWhetherReadCompactlyOrAsElements)
{
    const auto dict = AdisTest::MakeDictionary();
    const QString d = QStringLiteral("DN000001") + "00050082041" + "00050045080" + "00050001080";
    clsAdisDataEvent block;
    ASSERT_TRUE(block.AddDefLineItems(*dict, d));
    const auto &events = *dict->Events();
    const auto first = block.DataLines()->AddItemEx(events, *block.Items(), d,
                                                    QStringLiteral("VN000001") + "  15" + "AB      " + "20230115");
    const auto second = block.DataLines()->AddItemEx(events, *block.Items(), d,
                                                     QStringLiteral("VN000001") + "  25" + "CD      " + "????????");
    ASSERT_TRUE(first && second);

    // Read without elements: keys are the DD numbers' plain decimal texts, nothing else.
    const clsAdisItemValues &values = *first->ItemValues();
    EXPECT_EQ(values.Count(), 3);
    // KeyAt and DDNoAt count from 0, unlike Item's positions: KeyAt(1) is the second value, 50045,
    // and DDNoAt(2) the third, 50001.
    EXPECT_EQ(values.KeyAt(1), QStringLiteral("50045"));
    EXPECT_EQ(values.DDNoAt(2), 50001);
    // Only the exact decimal text of a DD number finds a value: no leading zero or sign, no space,
    // no prefix.
    for (const char *absent : {"050082", "+50082", "50082 ", "5008", "", "-0", "99999999999"})
        EXPECT_FALSE(values.Exists(absent)) << absent;
    EXPECT_TRUE(values.Exists("50082"));
    ASSERT_TRUE(values.ValueOf(50001));
    EXPECT_EQ(*values.ValueOf(50001), Value(QDate(2023, 1, 15)));
    // ValueOf gives a pointer to the value, or null for a DD number the line does not hold.
    EXPECT_EQ(values.ValueOf(50010), nullptr);

    // An element asked for is the list's own: a change through it is read back and written.
    first->ItemValues()->Item("50082")->SetValue(Value(7.5));
    EXPECT_EQ(*values.ValueOf(50082), Value(7.5));
    EXPECT_EQ(values.ValueAt(0), Value(7.5));
    EXPECT_EQ(values.Item(1), values.Item("50082"));
    // The changed value is written back: 7.5 with one decimal becomes "  75".
    EXPECT_EQ(first->LineString(*block.Items()), QStringLiteral("VN000001") + "  75" + "AB      " + "20230115");
    // The other line, sharing the block's fields, is untouched, and so are its additions.
    const auto added = second->ItemValues()->AddItem(50010, Value(1));
    EXPECT_EQ(added, second->ItemValues()->Item("50010"));
    EXPECT_EQ(second->ItemValues()->Count(), 4);
    EXPECT_EQ(values.Count(), 3);
    // Written with the dictionary's items, the added 50010 is six wide with two decimals: 1 × 100
    // = "   100".
    EXPECT_EQ(second->LineString(*dict->Items()),
              QStringLiteral("VN000001") + "  25" + "CD      " + "????????" + "   100");
    // Removing from the second line leaves the first line's value for 50045 in place.
    second->ItemValues()->Remove("50045");
    EXPECT_FALSE(second->ItemValues()->Exists("50045"));
    EXPECT_TRUE(values.Exists("50045"));
}
