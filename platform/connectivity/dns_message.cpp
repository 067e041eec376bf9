/*
 * Builds a DNS question for a name's IPv4 addresses and reads the reply, both as plain functions
 * over bytes. Numbers in the packet are big-endian and the header takes 12 bytes. The reader moves
 * one offset over the questions and then the records, checking it against the size before it reads
 * on.
 */
#include "platform/connectivity/dns_message.h"

namespace vennari::platform::dns {
namespace {

// The caller must have checked that at + 1 lies within the data.
uint16_t get16(const uint8_t* data, size_t at) {
    return uint16_t((data[at] << 8) | data[at + 1]);
}

// Skips a possibly compressed name; false when it runs past the end.
bool skipName(const uint8_t* data, size_t size, size_t& at) {
    while (at < size) {
        const uint8_t length = data[at];
        // Two set top bits mark a two-byte pointer, which ends the name. It is stepped over and
        // not followed, so pointers cannot form a loop.
        if ((length & 0xc0) == 0xc0) {
            at += 2;
            return at <= size;
        }
        at += 1 + length;
        if (length == 0)
            return at <= size;
    }
    return false;
}

}  // namespace

std::vector<uint8_t> query(uint16_t id, const std::string& host) {
    std::vector<uint8_t> packet;
    auto put16 = [&packet](uint16_t value) {
        packet.push_back(uint8_t(value >> 8));
        packet.push_back(uint8_t(value & 0xff));
    };
    put16(id);
    put16(0x0100);  // a standard query, recursion desired
    put16(1);
    put16(0);
    put16(0);
    put16(0);
    size_t start = 0;
    // Empty labels are skipped, so "a.bc" and "a.bc." both become 1 'a' 2 'b' 'c' 0.
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string::npos)
            end = host.size();
        const size_t length = end - start;
        if (length > 63)
            return {};
        if (length > 0) {
            packet.push_back(uint8_t(length));
            packet.insert(packet.end(), host.begin() + ptrdiff_t(start),
                          host.begin() + ptrdiff_t(end));
        }
        start = end + 1;
    }
    packet.push_back(0);
    put16(1);  // A
    put16(1);  // IN
    return packet;
}

DnsLookup::Answer parse(uint16_t id, const uint8_t* data, size_t size) {
    DnsLookup::Answer answer;
    // The size comes first because the header reads depend on it. Bit 0x8000 marks a response, so
    // an echoed question is not taken for one.
    if (size < 12 || get16(data, 0) != id || !(get16(data, 2) & 0x8000)) {
        answer.error = kNotOurs;
        return answer;
    }
    if (const int code = get16(data, 2) & 0x000f; code != 0) {
        answer.error = code == 3 ? "no such name" : "server error " + std::to_string(code);
        return answer;
    }
    size_t at = 12;
    for (int i = 0, questions = get16(data, 4); i < questions; ++i) {
        // Four bytes of type and class follow the name.
        if (!skipName(data, size, at) || (at += 4) > size) {
            answer.error = "malformed answer";
            return answer;
        }
    }
    for (int i = 0, records = get16(data, 6); i < records; ++i) {
        // Type, class, TTL and data length take 2 + 2 + 4 + 2 = 10 bytes, which puts the length at
        // offset 8.
        if (!skipName(data, size, at) || at + 10 > size) {
            answer.error = "malformed answer";
            return answer;
        }
        const uint16_t type = get16(data, at);
        const uint16_t length = get16(data, at + 8);
        at += 10;
        if (at + length > size) {
            answer.error = "malformed answer";
            return answer;
        }
        // Other records, such as aliases, are stepped over by their length.
        if (type == 1 && length == 4) {
            answer.addresses.push_back(
                std::to_string(data[at]) + "." + std::to_string(data[at + 1]) + "." +
                std::to_string(data[at + 2]) + "." + std::to_string(data[at + 3]));
        }
        at += length;
    }
    return answer;
}

}  // namespace vennari::platform::dns
