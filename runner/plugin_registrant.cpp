/*
 * Walks a constant table of components and registers those that have a plug-in. An entry with a
 * function gets a registrar from the engine under the entry's name; an entry without one is
 * documentation and is skipped. The context travels through the calls: the start link goes in, and
 * the deep-link plug-in comes back in it for the caller to use later.
 */
#include "runner/plugin_registrant.h"

#include <array>

#include "platform/deep_links/deep_links.h"
#include "platform/embedder/engine.h"
#include "plugin/vennari_kit_plugin_c_api.h"

namespace vennari::runner {
namespace {

// Reads `startLink`, so the caller must fill it in before registration. The pointer stored here is
// how later links reach the plug-in.
void registerDeepLinks(VennariPluginRegistrar* registrar, PluginContext& context) {
    context.deepLinks = platform::registerDeepLinkPlugin(registrar, context.startLink);
}

void registerKit(VennariPluginRegistrar* registrar, PluginContext&) {
    VennariKitPluginRegisterWithRegistrar(registrar);
}

// The size is part of the type: an entry beyond 20 does not compile, while a removed one leaves a
// zeroed entry at the end unless the number is lowered too.
constexpr std::array<PluginEntry, 20> kTable = {{
    {"deep links", platform::kDeepLinkRegistrarName, registerDeepLinks, nullptr},
    {"tones and audio devices", "VennariKitPlugin", registerKit, nullptr},
    {"connectivity", nullptr, nullptr, "platform/connectivity"},
    {"secondary windows", nullptr, nullptr, "platform/secondary_windows"},
    {"screen lock state", nullptr, nullptr, "platform/power_events"},
    {"window size limits", nullptr, nullptr, "the main window (QQuickView, or the Win32 window)"},
    {"emoji picker", nullptr, nullptr, "the UI kit's views"},
    {"file selector", nullptr, nullptr, "platform/file_selector"},
    {"cloud-messaging core", nullptr, nullptr,
     "nothing: the vendor has no desktop SDK for Linux (README)"},
    {"secure storage", nullptr, nullptr, "platform/secure_storage"},
    {"system volume", nullptr, nullptr, "platform/system_volume"},
    {"WebRTC", nullptr, nullptr, "platform/webrtc"},
    {"media playback runtime", nullptr, nullptr, "platform/media_player"},
    {"permissions", nullptr, nullptr, "platform/audio_recorder (the microphone permission)"},
    {"object database", nullptr, nullptr, "app/app_storage (SQLite)"},
    {"audio recording", nullptr, nullptr, "platform/audio_recorder"},
    {"screen geometry", nullptr, nullptr, "Qt's screens"},
    {"URL launcher", nullptr, nullptr, "platform/url_launcher"},
    {"web view", nullptr, nullptr, "platform/web_view"},
    {"window manager", nullptr, nullptr, "the main window (QQuickView, or the Win32 window)"},
}};

}  // namespace

// The span points at static storage and stays valid for the whole run.
std::span<const PluginEntry> nativePluginTable() {
    return kTable;
}

void registerNativePlugins(embedder::Engine& engine, PluginContext& context) {
    for (const auto& entry : kTable) {
        if (entry.registerWith)
            entry.registerWith(engine.registrarForPlugin(entry.registrarName), context);
    }
}

}  // namespace vennari::runner
