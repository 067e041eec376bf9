// SIP URI text, absolute URIs and the address-carrying header rules, and the written form of
// every URI that parses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/uri.h"
#include "app/sip/syntax/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vennari::sip;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto uri = URI::parse(text)) {
        const std::string written = uri->toString();
        (void)uri->toAor();
        (void)URI::parse(written);
        (void)uri->clone();
    }
    for (const char* rule : {"absoluteURI", "Refer_To", "Name_Addr_Header", "From", "Contact",
                             "host", "IPv6reference"}) {
        if (auto value = Grammar::tryParse(text, rule)) {
            if (auto header = value->nameAddr())
                (void)header->toString();
        }
    }
    (void)normalizeTarget(text, std::string_view("example.com"));
    return 0;
}
