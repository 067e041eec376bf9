#include "platform/webrtc/gst_support.h"

#include <mutex>

namespace vennari::webrtc::gst {

void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

std::string promiseError(const GstStructure* reply) {
    if (!reply || !gst_structure_has_field(reply, "error")) return {};
    GError* error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    std::string out = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return out;
}

}  // namespace vennari::webrtc::gst
