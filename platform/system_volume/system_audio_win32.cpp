#include "platform/system_volume/system_audio.h"

namespace vennari::platform {

// The Windows endpoints come through the tone plug-in's Core Audio manager; this layer has no
// Windows back-end of its own yet.
std::unique_ptr<SystemAudio> createSystemAudio() {
    return nullptr;
}

}  // namespace vennari::platform
