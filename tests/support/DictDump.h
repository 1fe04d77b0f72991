#pragma once
// A dictionary as lines of text (versions, items, events with their items and key items, code
// tables with their rows), so that two dictionaries compare with a readable difference.
#include <QStringList>

#include "adis/clsAdisDataDict.h"

inline QString DumpItem(const clsAdisItem &item)
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(item.CollectionKey, item.DDNoStr())
        .arg(item.DataType())
        .arg(item.Length())
        .arg(item.Resolution());
}

inline QStringList DumpDict(const clsAdisDataDict &dict)
{
    QStringList lines{QStringLiteral("versions [%1] [%2] [%3]")
                          .arg(dict.Version(), dict.NationalVersion(), dict.ManufacturerVersion())};
    for (const auto &item : *dict.Items())
        lines << QStringLiteral("item ") + DumpItem(*item);
    for (const auto &event : *dict.Events()) {
        lines << QStringLiteral("event %1 %2").arg(event->CollectionKey).arg(event->EventNo());
        for (const auto &item : *event->Items())
            lines << QStringLiteral("  item ") + DumpItem(*item);
        for (const auto &key : *event->KeyItems())
            lines << QStringLiteral("  key %1 %2").arg(key->CollectionKey, key->DDNoStr());
    }
    for (const auto &table : *dict.CodeSets()) {
        lines << QStringLiteral("codeset ") + table->CollectionKey;
        for (const auto &row : *table)
            lines << QStringLiteral("  %1 %2 [%3] [%4]")
                         .arg(row->CollectionKey)
                         .arg(row->Code())
                         .arg(row->ShortText(), row->LongText());
    }
    for (const auto &dd : *dict.NotSupportedList())
        lines << QStringLiteral("notsupported %1 %2").arg(dd->CollectionKey).arg(dd->DDNo);
    return lines;
}

// Total number of items over all events.
inline int EventItemCount(const clsAdisDataDict &dict)
{
    int n = 0;
    for (const auto &event : *dict.Events())
        n += event->Items()->Count();
    return n;
}
