#pragma once
// Small rules that translate single values between the national program's coding and the herd
// system's coding, and choose the herd group of a new animal. The translations keep no state;
// the group choice reads the add-animals choices of the process-wide LinkSettings. None of them
// fails or changes its input.
#include <cstdint>

#include "adis/Value.h"

class clsAdisDataLine;

namespace modNational {

// Comparisons as the rules use them: numbers by value, texts by their characters (letter case
// counts), an empty value as 0 against a number and as the empty text against a text. Anything
// compared with null is false.
bool ValueEquals(const Value &value, const Value &other);
bool ValueGreater(const Value &value, const Value &other);

// The herd group of a new animal from one value line of national event 055501 and the
// add-animals choices of LinkSettings; 0 means "do not add". A value the line lacks counts as null.
int32_t GetNewAnimalGroup(const clsAdisDataLine &line);

// National pregnancy-examination code (DD 050305) to the herd pregnancy flag: 1 and 21 give 0,
// 2 and 22 give 1, anything else null.
Value MapPregnancyCode(const Value &code);

// Herd sex code 0/1 to "M"/"F" (an empty code counts as 0); anything else null.
Value MapSexCode01ToLetter(const Value &code);
// Herd sex code 1/2 to "M"/"F"; anything else null.
Value MapSexCode12ToLetter(const Value &code);
// National sex letter "M"/"F" to the herd's 0/1; anything else (also "f") null.
Value MapLetterToSexCode01(const Value &letter);

// True for the exit-kind codes of the newer culling tables: 1, 32, 46, 51, 52, 53 and 54.
bool IsCullKindCode(const Value &code);
// A detailed slaughter reason gives the exit kind slaughter (32); null or empty input gives null;
// every other code gives empty.
Value MapCullReasonToKind(const Value &code);

}  // namespace modNational
