#include "platform/audio_recorder/microphone_permission.h"

namespace vennari::platform {

// A desktop session grants every unconfined application its sound server's microphones; a
// missing microphone shows as an empty device list, not as a refusal.
bool microphonePermission() {
    return true;
}

}  // namespace vennari::platform
