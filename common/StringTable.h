#pragma once
// The program's own English texts, by number.
#include <QString>
#include <cstdint>
#include <optional>

namespace StringTable {
std::optional<QString> Find(int32_t number);
}  // namespace StringTable
