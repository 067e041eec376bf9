// Text frames of the browser extension, which any local program can send once connected: the
// frame reader either throws its reason or gives an object whose "data" is an object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/managers/browser_extension_server_isolate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const vennari::WorkerMessage frame = vennari::parseExtensionFrame(text);
        if (!frame.is_object() || (frame.contains("data") && !frame["data"].is_object()))
            std::abort();
        // What the server answers with must always be writable.
        (void)frame.dump(-1, ' ', false, vennari::WorkerMessage::error_handler_t::replace);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
