// The tone plug-in object and the handlers of its two method channels, "vennari_kit" and
// "vennari_app_audio". Runs on the runner's main thread; the registrar owns the plug-in object.
#pragma once

#include <memory>

#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registrar.h"

namespace vennari_kit {

inline constexpr const char* kToneChannel = "vennari_kit";
inline constexpr const char* kAppAudioChannel = "vennari_app_audio";

class VennariKitPlugin : public vennari::channels::Plugin {
public:
    VennariKitPlugin() = default;
    ~VennariKitPlugin() override;

    // Answers every call before it returns.
    void HandleMethodCall(const vennari::channels::MethodCall& call,
                          std::unique_ptr<vennari::channels::MethodResult> result);
};

void HandleAppAudioMethodCall(const vennari::channels::MethodCall& call,
                              std::unique_ptr<vennari::channels::MethodResult> result);

}  // namespace vennari_kit
