#pragma once
// One field of an ADIS value line: empty (not given), null (unknown), a number, a point in time
// (a date, a time of day on the zero date, or both) or a text. Small and cheap to copy: the text
// is implicitly shared, numbers and times are stored inline.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>
#include <cstdint>

class Value {
public:
    enum class Kind : quint8 { Empty, Null, Number, DateTime, Text };

    Value() noexcept : kind_(Kind::Empty), number_(0) {}
    Value(double number) noexcept : kind_(Kind::Number), number_(number) {}
    Value(int number) noexcept : kind_(Kind::Number), number_(number) {}
    Value(qint64 number) noexcept : kind_(Kind::Number), number_(double(number)) {}
    Value(const QString &text) : kind_(Kind::Text), number_(0), text_(text) {}
    Value(QString &&text) noexcept : kind_(Kind::Text), number_(0), text_(std::move(text)) {}
    Value(const char *text) : kind_(Kind::Text), number_(0), text_(QString::fromUtf8(text)) {}
    // Date and time as wall-clock values (no time zone). An invalid date-time gives null.
    Value(const QDateTime &dateTime);
    Value(QDate date);                                      // the date at 00:00:00
    Value(QTime time);                                      // the time of day on the zero date

    static Value Empty() noexcept { return Value(); }
    static Value Null() noexcept { Value v; v.kind_ = Kind::Null; return v; }
    static Value FromDateTime(QDate date, QTime time);      // invalid parts count as the zero date / midnight

    Kind kind() const noexcept { return kind_; }
    bool IsEmpty() const noexcept { return kind_ == Kind::Empty; }
    bool IsNull() const noexcept { return kind_ == Kind::Null; }
    bool IsNumber() const noexcept { return kind_ == Kind::Number; }
    bool IsDateTime() const noexcept { return kind_ == Kind::DateTime; }
    bool IsText() const noexcept { return kind_ == Kind::Text; }

    double Number() const noexcept { return number_; }             // the number (0 for other kinds)
    const QString &Text() const noexcept { return text_; }         // the text (empty for other kinds)
    QDate DatePart() const;                                        // the zero date for a bare time of day
    QTime TimePart() const;
    QDateTime ToDateTime() const;                                  // local wall-clock date-time
    // Milliseconds since the zero date, 30 December 1899 00:00:00 (date-times only).
    qint64 MsecsSinceZeroDate() const noexcept { return msecs_; }
    // The day count of the classic date serial: days since the zero date plus the time as fraction.
    double DateSerial() const noexcept;

    // The plain text form, independent of the locale: a text as it stands, a number in plain
    // decimal ("123", "12.5", "-0.25"), a date "yyyy-MM-dd", a time of day "hh:mm:ss", a date with
    // a time "yyyy-MM-dd hh:mm:ss"; empty and null give the empty text.
    QString ToText() const;
    // The text form inside line keys: "Empty" and "Null" for those kinds, else ToText().
    QString KeyText() const;

    // Same kind and same content (texts compared exactly).
    bool operator==(const Value &other) const noexcept;
    bool operator!=(const Value &other) const noexcept { return !(*this == other); }

private:
    Kind kind_;
    union {
        double number_;
        qint64 msecs_;
    };
    QString text_;
};

// Ordering of two values as the search ranges use it: numbers numerically, date-times
// chronologically, texts by character code. An empty value counts as 0 against a number or a
// date-time and as the empty text against a text. A text against a number (or date-time) compares
// numerically when the text passes the numeric test, else the text is the greater. Returns -1, 0
// or 1; `comparable` is false (and the result 0) when either side is null.
int CompareValues(const Value &a, const Value &b, bool *comparable = nullptr);
