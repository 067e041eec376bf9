#pragma once
// Text helpers of the service's time texts and of labels.
#include <string>
#include <string_view>

namespace vennari {

// "…000" at the end becomes "…Z"; any other text is returned unchanged.
std::string replaceLastThreeZerosToZ(std::string_view text);
// A text that passes isValidFormat stays; any other gets ".000Z" appended.
std::string addLastThreeZerosToZ(std::string_view text);
// "yyyy-MM-dd HH:mm:ss.<digits>Z" exactly, with a blank between date and time.
bool isValidFormat(std::string_view text);
// First character upper-cased, the rest lower-cased: "SOFTPHONE" gives "Softphone".
std::string toCapitalizedFirst(std::string_view text);

}  // namespace vennari
