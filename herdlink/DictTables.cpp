/*
 * Turns fixed item and event tables into calls on a data dictionary. AddItemRows parses each row's
 * format with ParseItemFormat and its single DD number or hyphenated range, then adds one item per
 * number. AddEventRows adds an event's key items first, then its items, skipping rows and items
 * whose Condition fails for the manufacturer version. A malformed format or DD number throws
 * OrvexError through ThrowBadRow, and rows added before it stay in the dictionary.
 */
#include "herdlink/DictTables.h"

#include <QByteArray>

#include "common/OrvexError.h"
#include "adis/clsAdisDataDict.h"

namespace DictTables {

namespace {

[[noreturn]] void ThrowBadRow(const char *what, const char *text)
{
    throw OrvexError(ErrorNumber::InvalidArgument, QStringLiteral("Invalid %1 in a dictionary table: \"%2\"")
                                                       .arg(QLatin1String(what), QString::fromUtf8(text ? text : "")));
}

// A decimal number of the whole text, or -1.
int32_t ParseNumber(QByteArrayView text)
{
    bool ok = false;
    // toInt reads the whole text, so trailing characters fail it; a negative number parses but is
    // still turned into -1.
    const int32_t n = text.isEmpty() ? -1 : text.toByteArray().toInt(&ok, 10);
    return ok && n >= 0 ? n : -1;
}

}  // namespace

ItemFormat ParseItemFormat(const char *format)
{
    const QByteArrayView text(format ? format : "");
    if (text == "D")
        return {TypeDate, 8, 0};
    if (text == "T")
        return {TypeTime, 6, 0};
    if (text.size() >= 2 && (text.front() == 'N' || text.front() == 'X')) {
        const qsizetype slash = text.indexOf('/');
        const bool number = text.front() == 'N';
        // The length digits sit between the letter and the slash or the end: "N6/2" gives length 6
        // and resolution 2, while "N6/" has empty resolution text, which gives -1 and is rejected.
        const int32_t length = ParseNumber(text.sliced(1, (slash < 0 ? text.size() : slash) - 1));
        const int32_t resolution = slash < 0 ? 0 : ParseNumber(text.sliced(slash + 1));
        // The resolution must be below the length, and a text format takes no slash, so "X20/1"
        // throws.
        if (length > 0 && length <= 255 && resolution >= 0 && resolution < length && (number || slash < 0))
            return {number ? TypeNumber : TypeText, int16_t(length), int16_t(resolution)};
    }
    ThrowBadRow("item format", format);
}

bool Condition::Holds(const QString &manufacturerVersion) const
{
    switch (kind) {
    case OnlyWhen:
        return manufacturerVersion == QLatin1String(version);
    case OnlyUnless:
        return manufacturerVersion != QLatin1String(version);
    case Always:
        break;
    }
    // Always, and any kind the switch does not name, holds for every version.
    return true;
}

void AddItemRows(clsAdisDataDict &dict, std::span<const ItemRow> rows)
{
    for (const ItemRow &row : rows) {
        const ItemFormat format = ParseItemFormat(row.Format);
        const QByteArrayView ddNos(row.DDNos ? row.DDNos : "");
        const qsizetype hyphen = ddNos.indexOf('-');
        const int32_t first = ParseNumber(hyphen < 0 ? ddNos : ddNos.first(hyphen));
        // "300033-300035" gives first 300033 and last 300035, so three items are added; "300033-"
        // or a reversed range throws.
        const int32_t last = hyphen < 0 ? first : ParseNumber(ddNos.sliced(hyphen + 1));
        if (first < 0 || last < first)
            ThrowBadRow("DD number", row.DDNos);
        for (int32_t ddNo = first; ddNo <= last; ++ddNo)
            dict.AddItem(ddNo, format.DataType, format.Length, format.Resolution);
    }
}

void AddEventRows(clsAdisDataDict &dict, std::span<const EventRow> rows, const QString &manufacturerVersion)
{
    for (const EventRow &row : rows) {
        if (!row.When.Holds(manufacturerVersion))
            continue;
        if (!row.KeyItems.empty())
            dict.AddEventKeyDDNo(row.EventNo, row.KeyItems);
        for (const EventItem &item : row.Items)
            if (item.When.Holds(manufacturerVersion))
                dict.AddEventDDNo(row.EventNo, item.DDNo);
    }
}

}  // namespace DictTables
