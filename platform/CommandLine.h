#pragma once
// How the system hands a program its command line, and which characters begin an option there.
#include <QChar>
#include <QString>
#include <optional>

namespace Platform {

// Whether c begins an option: "-" everywhere, and "/" too where that is the custom (Windows).
bool IsOptionMark(QChar c);

// The program's command line as one text, program name included, where the system hands it over
// that way (Windows). Nothing where the arguments arrive one by one, as the shell or the caller
// separated them.
std::optional<QString> WholeCommandLine();

}  // namespace Platform
