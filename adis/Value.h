#pragma once
// One field of an ADIS value line: empty (not given), null (unknown), a number, a point in time
// (a date, a time of day on the zero date, or both) or a text. Sixteen bytes and cheap to copy:
// numbers and times are stored inline, a text sits in one shared, reference-counted box (a file
// holds millions of values, most of them numbers).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>
#include <atomic>
#include <cstdint>

class Value {
public:
    enum class Kind : quint8 { Empty, Null, Number, DateTime, Text };

    Value() noexcept : kind_(Kind::Empty), number_(0) {}
    Value(double number) noexcept : kind_(Kind::Number), number_(number) {}
    Value(int number) noexcept : kind_(Kind::Number), number_(number) {}
    Value(qint64 number) noexcept : kind_(Kind::Number), number_(double(number)) {}
    Value(const QString &text) : kind_(Kind::Text), text_(new TextBox{1, text}) {}
    Value(QString &&text) : kind_(Kind::Text), text_(new TextBox{1, std::move(text)}) {}
    Value(const char *text) : Value(QString::fromUtf8(text)) {}
    // Date and time as wall-clock values (no time zone). An invalid date-time gives null.
    Value(const QDateTime &dateTime);
    Value(QDate date);  // the date at 00:00:00
    Value(QTime time);  // the time of day on the zero date

    Value(const Value &other) noexcept : kind_(other.kind_), msecs_(other.msecs_)
    {
        if (kind_ == Kind::Text)
            text_->ref.fetch_add(1, std::memory_order_relaxed);
    }
    Value(Value &&other) noexcept : kind_(other.kind_), msecs_(other.msecs_) { other.kind_ = Kind::Empty; }
    Value &operator=(const Value &other) noexcept
    {
        Value copy(other);
        Swap(copy);
        return *this;
    }
    Value &operator=(Value &&other) noexcept
    {
        Value moved(std::move(other));
        Swap(moved);
        return *this;
    }
    ~Value()
    {
        if (kind_ == Kind::Text && text_->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete text_;
    }

    static Value Empty() noexcept { return Value(); }
    static Value Null() noexcept
    {
        Value v;
        v.kind_ = Kind::Null;
        return v;
    }
    static Value FromDateTime(QDate date, QTime time);  // invalid parts count as the zero date / midnight
    // A date-time from milliseconds since the zero date.
    static Value FromMsecsSinceZeroDate(qint64 msecs) noexcept
    {
        Value v;
        v.kind_ = Kind::DateTime;
        v.msecs_ = msecs;
        return v;
    }

    Kind kind() const noexcept { return kind_; }
    bool IsEmpty() const noexcept { return kind_ == Kind::Empty; }
    bool IsNull() const noexcept { return kind_ == Kind::Null; }
    bool IsNumber() const noexcept { return kind_ == Kind::Number; }
    bool IsDateTime() const noexcept { return kind_ == Kind::DateTime; }
    bool IsText() const noexcept { return kind_ == Kind::Text; }

    double Number() const noexcept { return kind_ == Kind::Number ? number_ : 0.0; }  // 0 for other kinds
    const QString &Text() const noexcept { return kind_ == Kind::Text ? text_->text : EmptyText(); }
    QDate DatePart() const;  // the zero date for a bare time of day
    QTime TimePart() const;
    QDateTime ToDateTime() const;  // local wall-clock date-time
    // DatePart and TimePart as numbers, without making QDate and QTime (date-times only).
    void DateTimeParts(int &year, int &month, int &day, int &hour, int &minute, int &second) const;
    // Milliseconds since the zero date, 30 December 1899 00:00:00 (date-times only).
    qint64 MsecsSinceZeroDate() const noexcept { return kind_ == Kind::DateTime ? msecs_ : 0; }
    // The day count of the classic date serial: days since the zero date plus the time as fraction.
    double DateSerial() const noexcept;

    // The plain text form, independent of the locale: a text as it stands, a number in plain
    // decimal ("123", "12.5", "-0.25"), a date "yyyy-MM-dd", a time of day "hh:mm:ss", a date with
    // a time "yyyy-MM-dd hh:mm:ss"; empty and null give the empty text.
    QString ToText() const;
    // The text form inside line keys: "Empty" and "Null" for those kinds, else ToText().
    QString KeyText() const;
    // KeyText() appended to a buffer.
    void AppendKeyText(QString &out) const;

    // Same kind and same content (texts compared exactly).
    bool operator==(const Value &other) const noexcept;
    bool operator!=(const Value &other) const noexcept { return !(*this == other); }

private:
    struct TextBox {
        std::atomic<int> ref;
        QString text;
    };
    static const QString &EmptyText() noexcept;
    // The text form of a date-time into a buffer of at least 48 characters; returns the length.
    int DateTimeChars(char *buffer) const;
    void Swap(Value &other) noexcept
    {
        std::swap(kind_, other.kind_);
        std::swap(msecs_, other.msecs_);
    }

    Kind kind_;
    union {
        double number_;
        qint64 msecs_;  // also the whole payload when a value is copied or moved
        TextBox *text_;
    };
};
static_assert(sizeof(Value) == 16, "a value is a kind and eight bytes");

// Ordering of two values as the search ranges use it: numbers numerically, date-times
// chronologically, texts by character code. An empty value counts as 0 against a number or a
// date-time and as the empty text against a text. A text against a number (or date-time) compares
// numerically when the text passes the numeric test, else the text is the greater. Returns -1, 0
// or 1; `comparable` is false (and the result 0) when either side is null.
int CompareValues(const Value &a, const Value &b, bool *comparable = nullptr);
