// Bytes a local peer sends to the running instance: the frame reader never reads past what it
// was given, a complete frame re-encodes to exactly the bytes it took, and the link check
// accepts nothing it should not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/deep_links/deep_links.h"
#include "platform/single_instance/link_frame.h"

using namespace vennari::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto frame = readLinkFrame(bytes, kMaxDeepLinkBytes);
    if (frame.status == LinkFrameRead::Status::Complete) {
        if (frame.consumed > size || encodeLinkFrame(frame.link) != bytes.substr(0, frame.consumed))
            std::abort();
        if (isAppLink(frame.link)) {
            if (frame.link.size() > kMaxDeepLinkBytes)
                std::abort();
            for (char c : frame.link)
                if (static_cast<unsigned char>(c) < 0x20)
                    std::abort();
        }
    }
    return 0;
}
