#include "adis/RawValueLines.h"

#include <cstring>

#include "adis/AdisDigits.h"
#include "common/TextFile.h"
#include "adis/AdisCodec.h"

namespace RawValueLines {

namespace {

[[noreturn]] void ThrowObjectNotSet()
{
    throw OrvexError(91, QStringLiteral("Object variable or With block variable not set"));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int Digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (p[i] - '0');
    return v;
}

bool AllDigits(const char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (!IsDigit(p[i]))
            return false;
    return true;
}

// Whether a field of plain ASCII bytes would be written back unchanged in its own width and
// resolution: all "?" (null) and all "|" (empty) always are; a number only in the form the writer
// gives it (right-aligned, no "+", no leading zero, at most 15 digits, so exact in a double); a
// date or time only as a valid eight- or six-digit field whose year the writer keeps; a text always.
bool WrittenUnchanged(const char *p, int n, int16_t dataType)
{
    if (n == 0)
        return true;
    const char first = p[0];
    if (first == '?' || first == '|') {
        int i = 1;
        while (i < n && p[i] == first)
            ++i;
        if (i == n)
            return true;
    }
    switch (dataType) {
    case 0: {
        int i = 0;
        while (i < n && p[i] == ' ')
            ++i;
        const bool negative = i < n && p[i] == '-';
        if (negative)
            ++i;
        const int digits = n - i;
        if (digits < 1 || digits > 15 || (p[i] == '0' && (digits > 1 || negative)))
            return false;
        return AllDigits(p + i, digits);
    }
    case 1: {
        if (n != 8 || !AllDigits(p, 8))
            return false;
        const int year = Digits(p, 4), month = Digits(p + 4, 2), day = Digits(p + 6, 2);
        if (year < 100 || month < 1 || month > 12 || day < 1)
            return false;
        const int nextYear = month == 12 ? year + 1 : year, nextMonth = month == 12 ? 1 : month + 1;
        return day <= AdisDigits::DaysFromCivil(nextYear, nextMonth, 1) - AdisDigits::DaysFromCivil(year, month, 1);
    }
    case 2:
        return n == 6 && AllDigits(p, 6) && Digits(p, 2) <= 23 && Digits(p + 2, 2) <= 59 && Digits(p + 4, 2) <= 59;
    default:
        return true;  // a text is written as it stands, and every byte survives decoding and encoding
    }
}

}  // namespace

char16_t Text::At(uint32_t i) const
{
    if (wide)
        return static_cast<const char16_t *>(data)[i];
    char16_t c;
    TextFile::DecodeWindows1252(static_cast<const char *>(data) + i, 1, &c);
    return c;
}

QStringView FieldChars(const Text &text, const Layout::Field &field, char16_t (&buf)[kMaxField + 1])
{
    const uint32_t start = 8 + uint32_t(field.start);
    if (start >= text.size)
        return {};
    const uint32_t n = std::min<uint32_t>(uint32_t(std::max<int16_t>(field.length, 0)), text.size - start);
    if (text.wide)
        return QStringView(static_cast<const char16_t *>(text.data) + start, qsizetype(n));
    TextFile::DecodeWindows1252(static_cast<const char *>(text.data) + start, qsizetype(n), buf);
    return QStringView(buf, qsizetype(n));
}

bool IsNullOrEmpty(QStringView chars, const Layout::Field &field, bool *isNull)
{
    // All "?" or all "|": the first character tells which one to look for.
    if (chars.size() != field.length)
        return false;
    if (field.length == 0) {
        *isNull = true;  // an empty field of length 0 is both; null wins
        return true;
    }
    const char16_t first = chars[0].unicode();
    if (first != u'?' && first != u'|')
        return false;
    qsizetype i = 1;
    while (i < chars.size() && chars[i].unicode() == first)
        ++i;
    *isNull = first == u'?';
    return i == chars.size();
}

Value FieldValue(QStringView chars, const Layout::Field &field)
{
    bool isNull = false;
    if (IsNullOrEmpty(chars, field, &isNull))
        return isNull ? Value::Null() : Value();
    if (!field.hasItem)
        ThrowObjectNotSet();
    return modADIS::ParseTypedFieldValue(chars, field.resolution, field.dataType);
}

void AppendKeyText(QString &key, QStringView chars, const Layout::Field &field)
{
    bool isNull = false;
    const bool text = field.dataType != 0 && field.dataType != 1 && field.dataType != 2;
    if (text && field.hasItem && !IsNullOrEmpty(chars, field, &isNull))
        key += chars;  // a text's key text is the text as it stands
    else
        FieldValue(chars, field).AppendKeyText(key);
}

void CheckFields(const Text &text, const Layout &layout)
{
    if (!layout.missingItems)
        return;
    char16_t buf[kMaxField + 1];
    for (const Layout::Field &f : layout.fields)
        if (!f.hasItem)
            FieldValue(FieldChars(text, f, buf), f);  // raises for a field that holds a value
}

std::shared_ptr<clsAdisItemValues> Values(const Text &text, const Layout &layout)
{
    std::vector<Value> values(layout.valueFields.size());
    char16_t buf[kMaxField + 1];
    for (size_t i = 0; i < values.size(); ++i) {
        const Layout::Field &f = layout.fields[layout.valueFields[i]];
        values[i] = FieldValue(FieldChars(text, f, buf), f);
    }
    return std::make_shared<clsAdisItemValues>(layout.valueDDNos, std::move(values));
}

void PreparePlan(WritePlan &plan, const Layout &layout, const clsAdisItems &items)
{
    if (plan.layout == &layout && plan.itemsStamp == items.Stamp())
        return;
    plan.layout = nullptr;
    plan.out.clear();
    plan.bytes = 0;
    for (size_t i = 0; i < layout.valueFields.size(); ++i) {
        const Layout::Field &f = layout.fields[layout.valueFields[i]];
        const auto item = items.Item(layout.valueDDNos->Key(i));
        if (!item)
            ThrowObjectNotSet();
        plan.out.push_back(
            {item->Length(), item->Resolution(), item->Length() == f.length && item->Resolution() == f.resolution});
        plan.bytes += std::max<int32_t>(item->Length(), 0) + 8;
    }
    plan.layout = &layout;
    plan.itemsStamp = items.Stamp();
}

namespace {
// Whether the writer copies the field of a line of Windows-1252 bytes (none for UTF-16 text).
bool CopiedField(const char *bytes, const Text &text, const Layout::Field &f, const WritePlan::Out &o)
{
    const uint32_t start = 8 + uint32_t(f.start);
    return bytes && o.sameWidth && start + uint32_t(f.length) <= text.size
           && WrittenUnchanged(bytes + start, f.length, f.dataType);
}
}  // namespace

bool CopiesWhole(const Text &text, const WritePlan &plan)
{
    const Layout &layout = *plan.layout;
    const char *bytes = text.wide ? nullptr : static_cast<const char *>(text.data);
    for (size_t i = 0; i < plan.out.size(); ++i)
        if (!CopiedField(bytes, text, layout.fields[layout.valueFields[i]], plan.out[i]))
            return false;
    const uint32_t end = layout.fields.empty() ? 0 : uint32_t(layout.fields.back().start + layout.fields.back().length);
    return layout.valueFields.size() == layout.fields.size() && text.size == 8 + end;
}

void AppendValues(modADIS::ValueBytes &out, const Text &text, const WritePlan &plan)
{
    const Layout &layout = *plan.layout;
    const char *bytes = text.wide ? nullptr : static_cast<const char *>(text.data);
    char16_t buf[kMaxField + 1];
    for (size_t i = 0; i < plan.out.size(); ++i) {
        const Layout::Field &f = layout.fields[layout.valueFields[i]];
        const WritePlan::Out &o = plan.out[i];
        const uint32_t start = 8 + uint32_t(f.start);
        if (CopiedField(bytes, text, f, o)) {
            if (f.length > 0) {
                std::memcpy(out.end, bytes + start, size_t(f.length));
                out.end += f.length;
                out.afterHighSurrogate = false;
            }
            continue;
        }
        modADIS::AppendAdisValue(out, FieldValue(FieldChars(text, f, buf), f), o.length, o.resolution);
    }
}

}  // namespace RawValueLines
