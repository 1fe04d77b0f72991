/*
 * Holds the program's built-in English texts in a constant array ordered by number and answers
 * lookups by binary search, so nothing is allocated until a match is turned into a QString. The
 * numbers match the TextId constants. Gaps such as 103, 116, 117 and 129 are numbers with no
 * built-in text, for which Find answers nothing.
 */
#include "common/StringTable.h"

#include <algorithm>
#include <iterator>

namespace {

// One entry: a text number paired with a pointer to a NUL-terminated UTF-16 literal with static
// storage, so the table needs no construction at run time.
struct Text {
    int32_t number;
    const char16_t *text;
};

// Sorted by number. "&" marks the access key of a caption.
constexpr Text Texts[] = {
    {101, u"&Herd number:"},
    {102, u"&Remote connection"},
    {104, u"Add Animals"},
    {105, u"Group"},
    {106, u"Lactation 1"},
    {107, u"Lactation 2-"},
    {108, u"&Cows"},
    {109, u"&Heifers"},
    {110, u"&Inseminated"},
    {111, u"&Pregnant"},
    {112, u"&Bulls"},
    {113, u"&Steers"},
    {114, u"New Herd"},
    {115, u"Remove Herd?"},
    {118, u"&File"},
    {119, u"&New Herd"},
    {120, u"&Remove Herd"},
    {121, u"&Select Herd"},
    {122, u"&Print..."},
    {123, u"&Exit"},
    {124, u"F&unction"},
    {125, u"&Initialize"},
    {126, u"&Check"},
    {127, u"&Send ADIS Data..."},
    {128, u"&Add Animals..."},
    {130, u"&Options"},
    {131, u"&Settings..."},
    {132, u"S&elect Language..."},
    {133, u"View &Log"},
    {134, u"&Help"},
    {135, u"&About..."},
    {136, u"Herd number:"},
    {138, u"Exit"},
    {139, u"Print"},
    {140, u"Initialize"},
    {141, u"Check"},
    {143, u"Settings"},
    {144, u"View Log"},
    {145, u"About"},
    {147, u"Version"},
    {148, u"OK"},
    {149, u"Cancel"},
    {150, u"Information"},
    {151, u"Confirm"},
    {152, u"You must restart %x for this setting to take effect!"},
    {156, u"Initialization failed!"},
    {158, u"All cow id's are correct!"},
    {159, u"No data available!"},
    {161, u"Sending data ..."},
    {162, u"Receiving data ..."},
    {166, u"Error running ISO application!"},
    {167, u"Data successfully transfered!"},
    {168, u"Error"},
    {170, u"File not found:"},
    {171, u"Permission denied:"},
    {172, u"Processing ADIS File ..."},
    {174, u"Errors found!"},
    {177, u"Invalid ADIS file!"},
    {178, u"Wrong herd number!"},
    {179, u"Required data missing in ADIS file!"},
    {180, u"Select Language"},
    {181, u"Select a language"},
    {182, u"English"},
    {192, u"Value out of range, allowed range is %x to %x."},
    {244, u"All Files"},
    {245, u"ADIS Files"},
    {300, u"Invalid id's was found for the following cows:"},
    {301, u"Duplicate id's was found for the following cows:"},
    {302, u"Cow %x with id: '%x'"},
    {303, u"The link log could not be written:"},
};

}  // namespace

namespace StringTable {

std::optional<QString> Find(int32_t number)
{
    // lower_bound relies on the ascending order of Texts; an entry added out of order can make
    // lookups of its own or neighbouring numbers miss. It returns the first entry whose number is
    // not below the one asked for.
    const auto it = std::lower_bound(std::begin(Texts), std::end(Texts), number,
                                     [](const Text &t, int32_t n) { return t.number < n; });
    // The entry found may hold a larger number: Find(103) lands on 104 and answers nothing, and
    // any number above 303 reaches the end of the table.
    if (it == std::end(Texts) || it->number != number)
        return std::nullopt;
    // fromUtf16 without a length reads up to the literal's terminating NUL.
    return QString::fromUtf16(it->text);
}

}  // namespace StringTable
