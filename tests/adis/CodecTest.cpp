// The field codec and the number readings: one table per function.
#include <gtest/gtest.h>

#include "tests/adis/AdisTestSupport.h"

using namespace modADIS;

namespace {

// Wrap a date or a time of day in a Value, to keep the case tables short.
Value Date(int y, int m, int d) { return Value(QDate(y, m, d)); }
Value Time(int h, int m, int s) { return Value(QTime(h, m, s)); }

}  // namespace

TEST(AdisCodec, FormatEventNoAndKeyText)
{
    // Event numbers are zero-padded to six digits. A wider number keeps all its digits, and a
    // negative one puts its sign before six padded digits, so -1 gives -000001.
    const std::vector<std::pair<int32_t, const char *>> cases = {
        {1, "000001"}, {123456, "123456"}, {1234567, "1234567"}, {-1, "-000001"}, {0, "000000"}};
    for (const auto &[n, text] : cases)
        EXPECT_EQ(FormatEventNo(n), QString::fromLatin1(text)) << n;
    EXPECT_EQ(FormatKeyText(50082), QStringLiteral("50082"));
    EXPECT_EQ(FormatKeyText(-5), QStringLiteral("-5"));
}

TEST(AdisCodec, FormatItemDef)
{
    // An item definition is the DD number padded to eight digits, the length padded to two, then
    // the resolution: 50082, 4, 1 gives 00050082, 04 and 1. A length of 100 makes the field one
    // character longer.
    EXPECT_EQ(FormatItemDef(50082, 4, 1), QStringLiteral("00050082041"));
    EXPECT_EQ(FormatItemDef(50082, 100, 0), QStringLiteral("000500821000"));
    EXPECT_EQ(FormatItemDef(0, 8, 0), QStringLiteral("00000000080"));
}

TEST(AdisCodec, FormatAdisValue)
{
    struct Case {
        Value value;
        int16_t length, resolution;
        const char *field;
    };
    // Numbers are written right-aligned without a point, scaled by the resolution and rounded half
    // to even: 12.34 at resolution 2 is 1234, 0.125 gives 12, 2.5 gives 2 but 3.5 gives 4. Text is
    // left-aligned and cut to the width. An empty Value fills the field with | and a null with ?.
    // A date needs eight places, so at seven it is unknown. A date-time writes its time at width 6
    // and its date at width 8.
    const std::vector<Case> cases = {
        {12.34, 6, 2, "  1234"},
        {0.125, 4, 2, "  12"},
        {2.5, 3, 0, "  2"},
        {3.5, 3, 0, "  4"},
        {-1.5, 4, 1, " -15"},
        {Value(QStringLiteral("AB")), 4, 0, "AB  "},
        {Value(QStringLiteral("ABCDEF")), 4, 0, "ABCD"},
        {Value(), 4, 0, "||||"},
        {Value::Null(), 4, 0, "????"},
        {Date(2023, 1, 15), 8, 0, "20230115"},
        {Time(13, 5, 9), 6, 0, "130509"},
        {Date(2023, 1, 15), 7, 0, "???????"},
        {Date(100, 1, 1), 8, 0, "01000101"},
        {Date(1, 1, 1), 8, 0, "00010101"},
        {Value(QDateTime(QDate(2023, 1, 15), QTime(23, 59, 59))), 6, 0, "235959"},
        {Value(QDateTime(QDate(1899, 12, 29), QTime(6, 0, 0))), 8, 0, "18991229"},
        {Value(QStringLiteral("123")), 5, 0, "123  "},
        {7, 0, 0, ""},
        // A number that does not fit is unknown, never cut to wrong digits.
        {123456, 4, 0, "????"},
        {-1000, 4, 0, "????"},
        {-999, 4, 0, "-999"},
        {99.95, 3, 1, "???"},
        // So is a date whose year needs more than four digits, or none.
        {Date(12000, 1, 1), 8, 0, "????????"},
        {Date(-5, 1, 1), 8, 0, "????????"},
        {Value(QDateTime(QDate(12000, 1, 1), QTime(6, 30, 0))), 6, 0, "063000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatAdisValue(c.value, c.length, c.resolution), QString::fromLatin1(c.field)) << c.field;
    // A negative length throws, while a length of zero gives the empty text.
    EXPECT_THROW(FormatAdisValue(Value(1), -1, 0), OrvexError);
}

TEST(AdisCodec, ParseAdisDate)
{
    // Impossible months and day 0 read as null, but a day past the month's end rolls into the next
    // month: 20230231 gives 3 March, 99991131 gives 1 December. Year 0000 is null. Years 0029 and
    // 0030 become 2029 and 1930, while 0100 stays year 100. Blanks inside a part are allowed, and
    // a sign makes the field null.
    const std::vector<std::pair<const char *, Value>> cases = {
        {"20230115", Date(2023, 1, 15)}, {"20231301", Value::Null()},    {"20230100", Value::Null()},
        {"00000101", Value::Null()},     {"20230231", Date(2023, 3, 3)}, {"20230431", Date(2023, 5, 1)},
        {"????????", Value::Null()},     {"||||||||", Value::Null()},    {"00290101", Date(2029, 1, 1)},
        {"00300101", Date(1930, 1, 1)},  {"2023", Value::Null()},        {"", Value::Null()},
        {"20240229", Date(2024, 2, 29)}, {"20230229", Date(2023, 3, 1)}, {"01000101", Date(100, 1, 1)},
        {"99991131", Date(9999, 12, 1)}, {"2023 1 5", Date(2023, 1, 5)}, {"-0230101", Value::Null()}};
    for (const auto &[field, expected] : cases)
        EXPECT_EQ(ParseAdisDate(QString::fromLatin1(field)), expected) << field;
}

TEST(AdisCodec, ParseAdisTime)
{
    // Hour 24 or minute 60 are null. A short field takes its missing parts as zero, so 1230 gives
    // 12:30:00. An unreadable part also reads as zero, so 12ab00 gives 12:00:00. An empty field is
    // midnight, not null.
    const std::vector<std::pair<const char *, Value>> cases = {
        {"130509", Time(13, 5, 9)}, {"240000", Value::Null()}, {"126000", Value::Null()}, {"1230", Time(12, 30, 0)},
        {"12ab00", Time(12, 0, 0)}, {"??????", Value::Null()}, {"||||||", Value::Null()}, {"", Time(0, 0, 0)}};
    for (const auto &[field, expected] : cases)
        EXPECT_EQ(ParseAdisTime(QString::fromLatin1(field)), expected) << field;
    // A bare time of day lies on the zero date.
    EXPECT_EQ(ParseAdisTime(u"130509").DatePart(), QDate(1899, 12, 30));
}

TEST(AdisCodec, ParseLineEventNo)
{
    // The number starts after the two-letter line type and is read leniently. A blank inside
    // counts for nothing, letters give 0, and a leading minus is kept.
    const std::vector<std::pair<const char *, int32_t>> cases = {
        {"VN000123xyz", 123}, {"VN00 123", 123}, {"VNabcdef", 0}, {"VN", 0}, {"RN-00001", -1}};
    for (const auto &[line, n] : cases)
        EXPECT_EQ(ParseLineEventNo(QString::fromLatin1(line)), n) << line;
}

TEST(AdisCodec, ExtractLineValue)
{
    // After the eight-character head each definition takes eleven characters, and the widths place
    // the values. 900002 is the second item, so its value is the eight characters after the first
    // item's eight.
    const QString def = QStringLiteral("DH990001") + "00000000080" + "00900002080";
    const QString values = QStringLiteral("VH990001") + "DD      " + "V22     ";
    EXPECT_EQ(ExtractLineValue(def, u"900002", values), Value(QStringLiteral("V22     ")));
    // A DD number absent from the definition yields the empty Value.
    EXPECT_EQ(ExtractLineValue(def, u"900003", values), Value());
    const QString numeric = QStringLiteral("VH990001") + "DD      " + "00000200";
    // A field that reads as a number comes back as a number, 00000200 as 200, and its text drops
    // the zeros.
    EXPECT_EQ(ExtractLineValue(def, u"900002", numeric), Value(200));
    EXPECT_EQ(ExtractLineValue(def, u"900002", numeric).ToText(), QStringLiteral("200"));
    // A definition whose length digits cannot be read throws OrvexError rather than taking some
    // width.
    EXPECT_THROW(ExtractLineValue(QStringLiteral("DH990001") + "00000000xx0" + "00900002080", u"900002", values),
                 OrvexError);
}

TEST(AdisCodec, NumberReadings)
{
    // IsNumeric takes a sign, surrounding blanks and a decimal point with a digit on at least one
    // side. Exponents, commas, doubled signs, a bare point and blank text are not numbers.
    const std::vector<std::pair<const char *, bool>> numeric = {
        {"12", true},   {" -1.5 ", true}, {"+3", true},   {".5", true},   {"5.", true}, {"", false},
        {"   ", false}, {"1e5", false},   {"1,5", false}, {"--1", false}, {".", false}, {"12ab", false}};
    for (const auto &[text, expected] : numeric)
        EXPECT_EQ(IsNumeric(QString::fromLatin1(text)), expected) << text;

    // StrictInt32 rounds half to even, as the field writer does, and throws on text or on values
    // past the 32-bit range. StrictInt16 takes -32768 but not 32768.
    EXPECT_EQ(StrictInt32(u"2.5"), 2);
    EXPECT_EQ(StrictInt32(u"3.5"), 4);
    EXPECT_EQ(StrictInt32(u" -7 "), -7);
    EXPECT_THROW(StrictInt32(u"ab"), OrvexError);
    EXPECT_THROW(StrictInt32(u"2147483648"), OrvexError);
    EXPECT_THROW(StrictInt16(u"32768"), OrvexError);
    EXPECT_EQ(StrictInt16(u"-32768"), -32768);
    // The error raised for unreadable text carries the number 13.
    try {
        StrictInt16(u"x");
    } catch (const OrvexError &e) {
        EXPECT_EQ(e.number(), 13);
    }

    // The lenient readings skip blanks, stop at the first other non-digit, give 0 when nothing is
    // read, and clamp at the 32-bit maximum instead of throwing.
    EXPECT_EQ(LenientInt32(u"00 123"), 123);
    EXPECT_EQ(LenientInt32(u"12ab34"), 12);
    EXPECT_EQ(LenientInt32(u"abc"), 0);
    EXPECT_EQ(LenientInt32(u"99999999999"), 2147483647);
    EXPECT_DOUBLE_EQ(LenientNumber(u" 1 2.5x"), 12.5);

    // Ties go to the even neighbour in both signs, so -2.5 rounds to -2 and 0.125 to 0.12.
    EXPECT_DOUBLE_EQ(RoundHalfEven(0.125, 2), 0.12);
    EXPECT_DOUBLE_EQ(RoundHalfEven(2.5), 2);
    EXPECT_DOUBLE_EQ(RoundHalfEven(-2.5), -2);
}

TEST(AdisValue, TextFormsAndComparisons)
{
    // KeyText gives the shortest decimal form, so 0.1 + 0.2 reads 0.3. Empty and Null are spelled
    // out, text keeps its blanks, and dates and times take ISO forms.
    EXPECT_EQ(Value(123).KeyText(), QStringLiteral("123"));
    EXPECT_EQ(Value(12.5).KeyText(), QStringLiteral("12.5"));
    EXPECT_EQ(Value(0.1 + 0.2).KeyText(), QStringLiteral("0.3"));
    EXPECT_EQ(Value(-0.25).KeyText(), QStringLiteral("-0.25"));
    EXPECT_EQ(Value().KeyText(), QStringLiteral("Empty"));
    EXPECT_EQ(Value::Null().KeyText(), QStringLiteral("Null"));
    EXPECT_EQ(Value(QStringLiteral("AB  ")).KeyText(), QStringLiteral("AB  "));
    EXPECT_EQ(Date(2023, 2, 1).KeyText(), QStringLiteral("2023-02-01"));
    EXPECT_EQ(Time(13, 5, 9).KeyText(), QStringLiteral("13:05:09"));
    // The key builder appends the same texts.
    for (const Value &v : {Value(123), Value(-7), Value(-0.0), Value(999999999999999.0), Value(1e15), Value(12.5),
                           Value(), Value::Null(), Value(QStringLiteral("AB")), Date(2023, 2, 1)}) {
        QString appended = QStringLiteral("x#");
        v.AppendKeyText(appended);
        EXPECT_EQ(appended, QStringLiteral("x#") + v.KeyText());
    }

    // A comparison with Null returns 0 and clears the flag. Empty equals zero and the empty text.
    // Texts compare by character code, so a sorts after B. A numeric text against a number
    // compares as a number, so 12 is above 9.
    bool comparable = true;
    EXPECT_EQ(CompareValues(Value(5), Value::Null(), &comparable), 0);
    EXPECT_FALSE(comparable);
    EXPECT_EQ(CompareValues(Value(), Value(0)), 0);
    EXPECT_EQ(CompareValues(Value(), Value(QString())), 0);
    EXPECT_EQ(CompareValues(Value(QStringLiteral("a")), Value(QStringLiteral("B"))), 1);  // by character code
    EXPECT_EQ(CompareValues(Date(2023, 1, 1), Date(2023, 1, 2)), -1);
    EXPECT_EQ(CompareValues(Value(QStringLiteral("12")), Value(9)), 1);
}
