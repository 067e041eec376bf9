/*
 * Builds and parses length-prefixed frames; the reader keeps no state, so callers pass the whole
 * buffer again when more has arrived.
 */
#include "platform/single_instance/link_frame.h"

#include <cstdint>

namespace vennari::platform {

std::string encodeLinkFrame(std::string_view link) {
    const auto size = uint32_t(link.size());
    std::string frame;
    frame.reserve(4 + link.size());
    // Highest byte first: a size of 258 gives 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += char((size >> shift) & 0xff);
    frame += link;
    return frame;
}

LinkFrameRead readLinkFrame(std::string_view bytes, size_t limit) {
    if (bytes.size() < 4)
        return {};
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size = (size << 8) | uint8_t(bytes[size_t(i)]);
    // Tested before completeness, so an oversized frame is refused from its four length bytes
    // alone.
    if (size > limit)
        return {LinkFrameRead::Status::Invalid, 0, {}};
    if (bytes.size() - 4 < size)
        return {};
    return {LinkFrameRead::Status::Complete, 4 + size_t(size), std::string(bytes.substr(4, size))};
}

}  // namespace vennari::platform
