// The DNS messages of a probe sent to a given server: one question for a name's IPv4 addresses,
// and the reading of the answer. Qt-free, no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/connectivity/dns_lookup.h"

namespace vennari::platform::dns {

// Empty when `host` cannot be a DNS name (a label longer than 63 bytes).
std::vector<uint8_t> query(uint16_t id, const std::string& host);

// The text that answers to another question (or no answer at all) carry; such a datagram is
// passed over and the lookup waits on.
inline constexpr const char* kNotOurs = "not an answer to the question";

// The IPv4 addresses of the answer to `id`, or the reason there are none.
DnsLookup::Answer parse(uint16_t id, const uint8_t* data, size_t size);

}  // namespace vennari::platform::dns
