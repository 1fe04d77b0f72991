#pragma once
// Shared pieces of the end-to-end tests: whole-file reads and writes, and the masking of the
// moments and folders that differ from run to run before files are compared with fixtures.
#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>

#include "TextFile.h"

inline QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void WriteAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The moments a run writes into its files: the date and time of an ADIS header ("VH990001DD" and
// the version, then fourteen digits) and of a link-log title line (after the version text), and
// today's date where a request range ends today. The program folder, which differs per run,
// becomes "{APP}".
inline QByteArray Masked(QByteArray bytes, const QString &appFolder)
{
    QString text = TextFile::DecodeWindows1252(bytes);
    static const QRegularExpression header(QStringLiteral("^(VH990001DD      .{8})\\d{14}"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression title(QStringLiteral("^(Kavrel Orvex Deru DO 2\\.02  ).*$"),
                                          QRegularExpression::MultilineOption);
    text.replace(header, QStringLiteral("\\1YYYYMMDDHHMMSS"));
    text.replace(title, QStringLiteral("\\1{DATE}"));
    text.replace(appFolder, QStringLiteral("{APP}"));
    text.replace(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")), QStringLiteral("{TODAY}"));
    return TextFile::EncodeWindows1252(text);
}
