#pragma once
// The version information of a program file: the reader behind both programs' About boxes.
// On Windows it is the file's version resource; elsewhere the same block (VersionResource.h)
// lives in the ELF section ".orvex_version" of the executable, placed there at build time.
#include "common/VersionResource.h"

#include <QByteArray>
#include <QString>

// The section of an executable that holds its version block (ELF platforms).
inline constexpr char VersionSectionName[] = ".orvex_version";

class CFileVersionInfo {
public:
    // Indexes of GetValue.
    enum Value {
        CompanyName = 0,
        FileDescription = 1,
        FileVersion = 2,
        InternalName = 3,
        LegalCopyright = 4,
        OriginalFilename = 5,
        ProductName = 6,
        ProductVersion = 7,
        Comments = 8,
        LegalTrademarks = 9,
        PrivateBuild = 10,
        SpecialBuild = 11,
    };

    CFileVersionInfo() = default;
    ~CFileVersionInfo() { Reset(); }
    CFileVersionInfo(const CFileVersionInfo &) = default;
    CFileVersionInfo &operator=(const CFileVersionInfo &) = default;

    // Empties the path, the block, the translation and the fixed record.
    void Reset();
    // Reads the version information of the file at path; false (and reset) when the file is
    // missing, unreadable, not a program, or has no version block with a translation list.
    bool Load(const QString &path);
    // The text of the value of the given index (0 to 11, see Value) in the string table of
    // the first translation; empty for another index, a missing value or nothing loaded.
    QString GetValue(int index) const;
    // The same for any value name; names are compared without regard to letter case.
    QString GetValue(QStringView name) const;

    bool IsLoaded() const { return !block_.isEmpty(); }
    const QString &FilePath() const { return path_; }
    // First entry of the translation list: language in the low 16 bits, code page in the high.
    quint32 Translation() const { return translation_; }
    const FixedFileInfo &FixedInfo() const { return fixed_; }

    // The value name of an index ("CompanyName" ... "SpecialBuild"); empty outside 0 to 11.
    static QString ValueName(int index);

private:
    QString path_;
    QByteArray block_;
    quint32 translation_ = 0;
    FixedFileInfo fixed_;
};

// The raw version block of the program file at path: the contents of its version section.
// Nothing for a missing or unreadable file, a file that is not a program, or a program without
// the section. (A Windows backend would ask GetFileVersionInfoSizeW/GetFileVersionInfoW here.)
std::optional<QByteArray> ReadVersionBlock(const QString &path);
