// AppAudioDeviceManager: the application's capture level at the tone plug-in, through the
// channel "vennari_app_audio". Stateless; UI thread.
#pragma once

#include <qcoro/qcorotask.h>

namespace vennari::channels {
class BinaryMessenger;
}

namespace vennari {

class AppAudioDeviceManager {
public:
    // Asks the plug-in to set the application's input volume (0..1) and logs the outcome the
    // plug-in reports: success only when it answers true. Never throws. True when it was set.
    static QCoro::Task<bool> setAppInputVolume(channels::BinaryMessenger* messenger, double volume);
};

}  // namespace vennari
