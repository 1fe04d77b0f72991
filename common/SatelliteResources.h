#pragma once
// A language satellite: the program's numbered texts in another language. A satellite is a data
// file (never code): for the registry name "Name.dll" it is "Language/Name.lng" in the program
// folder, a Windows-1252 text table with the lines "Version=", "Language=" and "<number>=<text>".
#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>

class SatelliteResources {
public:
    // Loads the table of the satellite file; none when the file is missing or not a satellite.
    static std::shared_ptr<SatelliteResources> Create(const QString &className);
    // The table of a satellite file's bytes; none when they hold no "Version=" line.
    static std::shared_ptr<SatelliteResources> FromBytes(const QByteArray &bytes);
    QString GetVersion() const { return version_; }
    QString GetLanguageName() const { return language_; }
    // Raises an error for a number without a text.
    QString LoadResString(int32_t number) const;

    // Path of the satellite file for a class name such as "Svenska.clsResources".
    static QString FilePathForClass(const QString &className);

private:
    QString version_;
    QString language_;
    QHash<int32_t, QString> texts_;
};
