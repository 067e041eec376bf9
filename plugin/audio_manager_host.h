// The helper thread behind the audio manager's C exports (audio_manager_c_api.h): it creates the
// platform manager, runs every requested change under the one global lock and calls the
// caller's callbacks. State is process-wide.
#pragma once

#include <functional>
#include <memory>

#include "plugin/audio_manager.h"

namespace vennari_kit {

// Tests replace the platform manager; an empty function restores it. Only while stopped.
void setAppAudioManagerFactory(std::function<std::unique_ptr<AppAudioManager>()> factory);

class HelperMailbox;
// Tests replace the helper's mailbox likewise (a set-up that fails or is slow).
void setHelperMailboxFactory(std::function<std::unique_ptr<HelperMailbox>()> factory);

// Whether the helper thread is alive (not merely joinable).
bool audioManagerHelperAlive();
// Whether a stop has been asked for since the last start.
bool audioManagerStopRequested();

}  // namespace vennari_kit
