// The English names of the emoji the composer's picker offers, for its search: each emoji's
// characters' Unicode names in lower case ("thumbs up sign", "face with tears of joy"). Pure.
#pragma once

#include <string_view>

namespace vennari::messages {

// The name of `emoji` (as UTF-8, its presentation selector included or not); empty when the
// picker does not offer it.
std::string_view emojiName(std::string_view emoji);

}  // namespace vennari::messages
