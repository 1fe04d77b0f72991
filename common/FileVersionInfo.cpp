/*
 * ReadVersionBlock copies the raw bytes of the named ELF section with libelf. Load then takes the
 * fixed record and the first translation from that block and keeps the block, so GetValue can
 * later look up string values through a query path built from that translation. A failed Load
 * leaves the object reset, and GetValue returns empty text until a Load succeeds.
 */
#include "common/FileVersionInfo.h"

#include <QFile>
#include <QtEndian>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <memory>
#include <unistd.h>

namespace {

// Names by index; the lookup ignores letter case, so the historical spellings
// "LegalCopyRight" and "OriginalFileName" find the standard entries.
constexpr std::array<const char16_t *, 12> ValueNames = {
    u"CompanyName", u"FileDescription", u"FileVersion", u"InternalName",    u"LegalCopyRight", u"OriginalFileName",
    u"ProductName", u"ProductVersion",  u"Comments",    u"LegalTrademarks", u"PrivateBuild",   u"SpecialBuild"};

// Owns the descriptor through a heap int. Because fdGuard is declared before the Elf guard,
// elf_end runs first and close follows on every return path.
struct FileCloser {
    void operator()(const int *fd) const
    {
        ::close(*fd);
        delete fd;
    }
};

}  // namespace

std::optional<QByteArray> ReadVersionBlock(const QString &path)
{
    // libelf requires elf_version before any other libelf call.
    if (elf_version(EV_CURRENT) == EV_NONE)
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const std::unique_ptr<const int, FileCloser> fdGuard(new int(fd));
    const std::unique_ptr<Elf, int (*)(Elf *)> elf(elf_begin(fd, ELF_C_READ, nullptr), elf_end);
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF)
        return std::nullopt;
    size_t namesIndex = 0;
    // The index of the section-name string table, which elf_strptr needs to read each section's
    // name.
    if (elf_getshdrstrndx(elf.get(), &namesIndex) != 0)
        return std::nullopt;
    for (Elf_Scn *section = elf_nextscn(elf.get(), nullptr); section; section = elf_nextscn(elf.get(), section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header))
            return std::nullopt;
        const char *name = elf_strptr(elf.get(), namesIndex, header.sh_name);
        if (!name || std::strcmp(name, VersionSectionName) != 0)
            continue;
        // A SHT_NOBITS section takes no bytes in the file, so there is no block to read.
        if (header.sh_type == SHT_NOBITS)
            return std::nullopt;
        QByteArray bytes;
        // A section's raw data can come in several pieces, which are joined untranslated.
        for (Elf_Data *data = elf_rawdata(section, nullptr); data; data = elf_rawdata(section, data))
            if (data->d_buf)
                bytes.append(static_cast<const char *>(data->d_buf), qsizetype(data->d_size));
        // Only the first section with the name is read.
        return bytes;
    }
    return std::nullopt;
}

void CFileVersionInfo::Reset()
{
    path_.clear();
    block_.clear();
    translation_ = 0;
    fixed_ = FixedFileInfo();
}

bool CFileVersionInfo::Load(const QString &path)
{
    // Resetting first means every failure below leaves the object empty.
    Reset();
    std::optional<QByteArray> block = ReadVersionBlock(path);
    if (!block || block->isEmpty())
        return false;
    const std::optional<QByteArrayView> fixed = QueryVersionValue(*block, u"\\");
    if (!fixed)
        return false;
    const FixedFileInfo info = ReadFixedFileInfo(*fixed);
    const std::optional<QByteArrayView> translations = QueryVersionValue(*block, u"\\VarFileInfo\\Translation");
    // The first translation entry needs 4 bytes: language and code page as two little-endian
    // 16-bit words.
    if (!translations || translations->size() < 4)
        return false;
    translation_ = qFromLittleEndian<quint32>(translations->data());
    // Members are set only after all checks have passed.
    fixed_ = info;
    block_ = std::move(*block);
    path_ = path;
    return true;
}

QString CFileVersionInfo::ValueName(int index)
{
    if (index < 0 || index >= int(ValueNames.size()))
        return QString();
    return QString::fromUtf16(ValueNames[size_t(index)]);
}

QString CFileVersionInfo::GetValue(int index) const
{
    if (index < 0 || index >= int(ValueNames.size()))
        return QString();
    return GetValue(QStringView(ValueNames[size_t(index)]));
}

QString CFileVersionInfo::GetValue(QStringView name) const
{
    if (block_.isEmpty() || name.isEmpty())
        return QString();
    // Translation 0x04B00409 gives "\StringFileInfo\040904b0\" followed by the name: the language
    // comes first, then the code page, in lowercase hex padded to four digits.
    const QString query = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                              .arg(translation_ & 0xFFFF, 4, 16, QLatin1Char('0'))
                              .arg(translation_ >> 16, 4, 16, QLatin1Char('0'))
                              .arg(name);
    const std::optional<QByteArrayView> value = QueryVersionValue(block_, query);
    return value ? VersionText(*value) : QString();
}
