#include "app/sip/parsed_data.h"

namespace vennari::sip {

std::optional<SipMethod> ParsedData::method() const {
  if (!method_text) return std::nullopt;
  return SipMethodHelper::fromString(*method_text);
}

}  // namespace vennari::sip
