// Outside bytes on a method channel: decoding must fail cleanly or give a value whose encoding
// decodes and encodes again to the same bytes (bytes, not values: NaN is not equal to itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/channels/standard_codec.h"

using namespace vennari::channels;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteView bytes(data, size);
    if (auto value = StandardMessageCodec::decode(bytes)) {
        Bytes first = StandardMessageCodec::encode(*value.value);
        auto again = StandardMessageCodec::decode(first);
        if (!again || StandardMessageCodec::encode(*again.value) != first)
            std::abort();
    }
    if (auto call = StandardMethodCodec::decodeMethodCall(bytes)) {
        Bytes first = StandardMethodCodec::encodeMethodCall(*call.value);
        auto again = StandardMethodCodec::decodeMethodCall(first);
        if (!again || StandardMethodCodec::encodeMethodCall(*again.value) != first)
            std::abort();
    }
    StandardMethodCodec::decodeReply(bytes);
    return 0;
}
