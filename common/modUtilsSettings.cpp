// Registry values and INI keys: each call opens, works and closes; nothing is cached, nothing
// is reported, every failure comes back as false or as the default.
#include "common/ProfileFile.h"
#include "common/TextFile.h"
#include "common/modUtils.h"

#include <QtEndian>

namespace {

// What the classic profile reader answers for a missing key: the default without trailing
// blanks, cut to the same 254 characters as a value.
QString ProfileDefault(const QString &defaultText)
{
    QString text = defaultText;
    while (text.endsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char('\t')))
        text.chop(1);
    return text.left(254);
}

}  // namespace

namespace modUtils {

bool RegReadDword(int32_t &value, RegRoot root, const QString &keyPath, const QString &valueName)
{
    RegistryStore &store = Registry();
    if (!store.CanOpenKey(root, keyPath, true))
        return false;
    const auto stored = store.QueryValue(root, keyPath, valueName);
    // The type is not examined: up to four bytes are the low bytes of a little-endian number.
    if (!stored || stored->data.size() > 4)
        return false;
    char bytes[4] = {0, 0, 0, 0};
    std::copy(stored->data.cbegin(), stored->data.cend(), bytes);
    value = qFromLittleEndian<qint32>(bytes);
    return true;
}

bool RegWriteDword(int32_t value, RegRoot root, const QString &keyPath, const QString &valueName)
{
    return Registry().SetValue(root, keyPath, valueName, RegDwordValue(quint32(value)));
}

bool RegReadBool(bool &value, RegRoot root, const QString &keyPath, const QString &valueName)
{
    int32_t number = 0;
    const bool ok = RegReadDword(number, root, keyPath, valueName);
    value = number != 0;
    return ok;
}

bool RegReadString(QString &value, RegRoot root, const QString &keyPath, const QString &valueName)
{
    RegistryStore &store = Registry();
    if (!store.CanOpenKey(root, keyPath, false))
        return false;
    const auto stored = store.QueryValue(root, keyPath, valueName);
    if (!stored)
        return false;
    if (stored->type == RegType::String) {
        value = RegStringText(*stored);
        return true;
    }
    if (stored->type == RegType::Binary) {
        // Read into a zeroed four-byte field; the first two bytes are a signed 16-bit number.
        if (stored->data.size() > 4)
            return false;
        char bytes[4] = {0, 0, 0, 0};
        std::copy(stored->data.cbegin(), stored->data.cend(), bytes);
        value = QString::number(qFromLittleEndian<qint16>(bytes));
        return true;
    }
    return false;
}

bool RegWriteString(const QString &value, RegRoot root, const QString &keyPath, const QString &valueName)
{
    return Registry().SetValue(root, keyPath, valueName, RegStringValue(value));
}

bool RegWriteStrings(const QList<QPair<QString, QString>> &namesAndValues, RegRoot root, const QString &keyPath)
{
    QList<QPair<QString, RegValue>> values;
    for (const auto &[name, text] : namesAndValues)
        values.append({name, RegStringValue(text)});
    return values.isEmpty() || Registry().SetValues(root, keyPath, values);
}

bool IniReadString(QString &value, const QString &section, const QString &key, const QString &defaultText,
                   const QString &file)
{
    value = defaultText;
    const QString answer = ProfileFile::ReadString(file, section, key).value_or(ProfileDefault(defaultText));
    if (answer.isEmpty())
        return false;
    value = answer;
    return true;
}

int32_t IniReadInt(const QString &section, const QString &key, int32_t defaultValue, const QString &file)
{
    return ProfileFile::ReadInt(file, section, key, defaultValue);
}

bool IniReadBool(const QString &section, const QString &key, bool defaultValue, const QString &file)
{
    return IniReadInt(section, key, defaultValue ? 1 : 0, file) != 0;
}

bool IniWriteString(const QString &text, const QString &section, const QString &key, const QString &file)
{
    return ProfileFile::WriteString(file, section, key, text);
}

bool IniWriteLong(int32_t value, const QString &section, const QString &key, const QString &file)
{
    return IniWriteString(QString::number(value), section, key, file);
}

bool IniWriteBool(bool value, const QString &section, const QString &key, const QString &file)
{
    return IniWriteString(value ? QStringLiteral("1") : QStringLiteral("0"), section, key, file);
}

bool IniDeleteKey(const QString &section, const QString &key, const QString &file)
{
    QString current;
    if (!IniReadString(current, section, key, QString(), file))
        return false;
    return ProfileFile::DeleteKey(file, section, key);
}

bool IniDeleteSection(const QString &section, const QString &file)
{
    ProfileFile::WriteSection(file, section, {});
    return ProfileFile::DeleteSection(file, section);
}

}  // namespace modUtils
