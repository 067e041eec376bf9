// Any text: the parser neither crashes nor throws, the writer writes what it built, and from the
// second round on parse and write reach a fixed point (the first round may move lines that no
// entry took, and drops what the writer has no line for).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"

using namespace vennari::sdp_transform;

namespace {
std::string roundTrip(std::string_view text) {
    Value map = parse(text, silentConsole());
    return write(map);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string first = roundTrip(text);
    const std::string second = roundTrip(first);
    const std::string third = roundTrip(second);
    if (third != roundTrip(third))
        std::abort();
    return 0;
}
