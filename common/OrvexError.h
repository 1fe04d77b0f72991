#pragma once
// The one error type of the program: a number and a description, reported everywhere as
// "number, one blank, description". Numbers follow the classic run-time error numbers where one fits.
#include <QString>
#include <stdexcept>

namespace ErrorNumber {
constexpr int InvalidArgument = 5;
constexpr int Overflow = 6;
constexpr int OutOfMemory = 7;
constexpr int SubscriptOutOfRange = 9;
constexpr int TypeMismatch = 13;
constexpr int BadFileName = 52;
constexpr int FileNotFound = 53;
constexpr int PermissionDenied = 70;
constexpr int PathNotFound = 76;
constexpr int InvalidUseOfNull = 94;
constexpr int ResourceNotFound = 326;
constexpr int ObjectRequired = 424;
constexpr int DuplicateKey = 457;
constexpr int Unexpected = 440;
}  // namespace ErrorNumber

class OrvexError : public std::runtime_error {
public:
    OrvexError(int number, const QString &description)
            : std::runtime_error(description.toStdString()),
              number_(number),
              description_(description)
    {
    }

    int number() const { return number_; }
    const QString &description() const { return description_; }
    // The classic error of a number: "Invalid procedure call or argument" for 5, "Overflow" for 6,
    // "Subscript out of range" for 9, "Type mismatch" for 13 and so on. A number without a classic
    // text gets "Application-defined or object-defined error".
    static OrvexError Standard(int number);

    // "number description", the form every report uses.
    QString report() const { return QString::number(number_) + QLatin1Char(' ') + description_; }

private:
    int number_;
    QString description_;
};

// Turns any exception into the "number description" report form.
QString ErrorReport(const std::exception &e);
