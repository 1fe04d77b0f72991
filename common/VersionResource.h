#pragma once
// The version block of a program file in the layout of the Windows version resource
// (VS_VERSIONINFO): a root node "VS_VERSION_INFO" holding the 52-byte fixed record, then
// "StringFileInfo" with one string table per translation ("040904b0": language, code page in
// hex) and "VarFileInfo\Translation" with the list of translations. Every node is
// wLength, wValueLength, wType (16 bits each, little-endian), a NUL-terminated UTF-16 key, the
// value and the children, each started on a 32-bit boundary.
//
// The build makes each program's block from one template (common/VersionInfo.in, filled per
// program by orvex_embed_version_info in common/VersionInfo.cmake) with make-version-block, and
// places it in the section ".orvex_version" of the executable; CFileVersionInfo reads it back.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// VS_FIXEDFILEINFO: thirteen 32-bit words.
struct FixedFileInfo {
    static constexpr quint32 Signature = 0xFEEF04BD;
    static constexpr int Size = 52;

    quint32 signature = 0;
    quint32 structVersion = 0;
    quint32 fileVersionMS = 0;
    quint32 fileVersionLS = 0;
    quint32 productVersionMS = 0;
    quint32 productVersionLS = 0;
    quint32 fileFlagsMask = 0;
    quint32 fileFlags = 0;
    quint32 fileOS = 0;
    quint32 fileType = 0;
    quint32 fileSubtype = 0;
    quint32 fileDateMS = 0;
    quint32 fileDateLS = 0;

    friend bool operator==(const FixedFileInfo &, const FixedFileInfo &) = default;
};

// One string table: the values of one translation, in the order given.
struct VersionStringTable {
    quint16 language = 0;
    quint16 codePage = 0;
    QList<QPair<QString, QString>> values;  // name, text; empty texts are left out of the block
};

struct VersionResource {
    FixedFileInfo fixed;
    QList<VersionStringTable> stringTables;
    QList<quint32> translations;  // language in the low 16 bits, code page in the high 16 bits
};

// The block of a version resource.
QByteArray BuildVersionBlock(const VersionResource &resource);

// The value of a node of the block, found like the platform's version query: subBlock is a
// path of node keys separated by "\" ("\" alone: the fixed record; "\VarFileInfo\Translation";
// "\StringFileInfo\040904b0\ProductName"), keys compared without regard to letter case. A text
// value comes back as its UTF-16 bytes without the terminating NUL. No answer for a path that
// is not there or a block that is damaged (every length is checked against its parent).
std::optional<QByteArrayView> QueryVersionValue(QByteArrayView block, QStringView subBlock);

// The text of a UTF-16 value of the block.
QString VersionText(QByteArrayView utf16);

// The fixed record from its 52 bytes (little-endian words).
FixedFileInfo ReadFixedFileInfo(QByteArrayView bytes);

// A version resource from the text of a filled template: "name=value" lines, "#" comments.
// "Fixed.FileVersion" and "Fixed.ProductVersion" take "a.b.c.d", "Fixed.FileType" a number,
// "Translation" one or more "llll cccc" hex pairs separated by ","; every other name is a string
// of the table of the first translation. Answers nothing and an explanation for a bad line.
std::optional<VersionResource> ParseVersionTemplate(const QString &text, QString *error);
