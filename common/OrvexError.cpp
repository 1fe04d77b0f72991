/*
 * Maps the classic run-time error numbers to their standard texts for OrvexError::Standard and
 * turns any exception into a "number description" report. An OrvexError reports itself, a
 * bad_alloc becomes error 7, and any other exception gets number 440 with its what() text.
 */
#include "common/OrvexError.h"

#include <new>

OrvexError OrvexError::Standard(int number)
{
    // The default text covers every number not listed below, including 326 and 440.
    const char *text = "Application-defined or object-defined error";
    switch (number) {
    case ErrorNumber::InvalidArgument:
        text = "Invalid procedure call or argument";
        break;
    case ErrorNumber::Overflow:
        text = "Overflow";
        break;
    case ErrorNumber::OutOfMemory:
        text = "Out of memory";
        break;
    case ErrorNumber::SubscriptOutOfRange:
        text = "Subscript out of range";
        break;
    case ErrorNumber::TypeMismatch:
        text = "Type mismatch";
        break;
    case ErrorNumber::BadFileName:
        text = "Bad file name or number";
        break;
    case ErrorNumber::FileNotFound:
        text = "File not found";
        break;
    case ErrorNumber::PermissionDenied:
        text = "Permission denied";
        break;
    case ErrorNumber::PathNotFound:
        text = "Path not found";
        break;
    case ErrorNumber::InvalidUseOfNull:
        text = "Invalid use of Null";
        break;
    case ErrorNumber::ObjectRequired:
        text = "Object required";
        break;
    case ErrorNumber::DuplicateKey:
        text = "This key is already associated with an element of this collection";
        break;
    default:
        break;
    }
    return OrvexError(number, QString::fromLatin1(text));
}

QString ErrorReport(const std::exception &e)
{
    // OrvexError is tested first because it is itself a std::runtime_error.
    if (const auto *error = dynamic_cast<const OrvexError *>(&e))
        return error->report();
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return OrvexError::Standard(ErrorNumber::OutOfMemory).report();
    // what() is decoded as local 8-bit text.
    return QString::number(ErrorNumber::Unexpected) + QLatin1Char(' ') + QString::fromLocal8Bit(e.what());
}
