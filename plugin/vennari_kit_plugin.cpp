/*
 * Turns calls from two method channels into operations on the tone players and the audio manager.
 * Registration creates the plug-in object, gives each channel its handler and then installs the
 * audio manager's callbacks; the plug-in's destructor clears them again and stops the manager.
 * Both handlers compare the method name, check the arguments, act and answer through the result
 * object. They do this inside one wrapper that turns an exception into an error reply.
 */
#include "plugin/vennari_kit_plugin.h"

#include <cstdio>
#include <exception>
#include <new>
#include <variant>

#include "plugin/audio_manager_c_api.h"
#include "plugin/tone_players.h"
#include "plugin/vennari_kit_plugin_c_api.h"

namespace vennari_kit {

using vennari::channels::EncodableMap;
using vennari::channels::EncodableValue;
using vennari::channels::MethodCall;
using vennari::channels::MethodResult;

namespace {

// Takes volume reports for output and input alike and drops them; the registration function
// installs it for both.
void ignoreVolume(float, bool) {}
void ignoreMigration(const wchar_t*) {}

// Looks up a required key of the call's argument map; null when the arguments are no map or lack
// it.
const EncodableValue* argument(const MethodCall& call, const char* key) {
    // A null return means a missing key or arguments that are no map; the type of a value that was
    // found is still unchecked, which is what required() is for.
    return vennari::channels::findKey(call.arguments, key);
}

// The texts the application expects for these failures are fixed, whatever this standard
// library's own wording is.
class BadVariantAccess : public std::exception {
public:
    const char* what() const noexcept override { return "bad variant access"; }
};

// Throws when the value holds another type, so inside guarded a wrongly typed argument is answered
// with NATIVE_EXCEPTION and the text "bad variant access".
template <class T>
const T& required(const EncodableValue& value) {
    if (!value.is<T>())
        throw BadVariantAccess();
    return value.get<T>();
}

// Runs the body and converts whatever it throws into an error reply. The bodies send their reply
// as the last step, so an exception from a player or from required() comes before any other answer
// has been given.
template <class Body>
void guarded(MethodResult& result, const char* unknownMessage, Body body) {
    try {
        body();
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, its base class, or the
        // fixed text would give way to the library's own what().
        result.error("NATIVE_EXCEPTION", std::string("bad allocation"));
    } catch (const std::exception& e) {
        result.error("NATIVE_EXCEPTION", std::string(e.what()));
    } catch (...) {
        result.error("NATIVE_EXCEPTION", std::string(unknownMessage));
    }
}

}  // namespace

// Clears the three callbacks before stopping the manager, so that they are already gone while it
// shuts down.
VennariKitPlugin::~VennariKitPlugin() {
    RegisterVolumeChangeCallback(nullptr);
    RegisterInputVolumeChangeCallback(nullptr);
    RegisterDeviceMigrationCallback(nullptr);
    StopAudioManager();
}

void VennariKitPlugin::HandleMethodCall(const MethodCall& call,
                                        std::unique_ptr<MethodResult> result) {
    // The lambda captures by reference, which works because guarded runs it before this method
    // returns; result therefore still exists when a catch block needs it.
    guarded(*result, "Unknown native exception in HandleMethodCall", [&] {
        const std::string& method = call.method;
        if (method == "startDTMFTone") {
            const auto* digit = argument(call, "digit");
            // A missing digit and one of the wrong type get the same reply here. The other
            // arguments go through required(), so for them a wrong type ends in NATIVE_EXCEPTION
            // instead.
            if (!digit || !digit->is<std::string>()) {
                result->error("Invalid Arguments", std::string("Expected 'digit' argument"));
                return;
            }
            DtmfTonePlayer::instance().startTone(digit->get<std::string>());
            result->success();
        } else if (method == "stopDTMFTone") {
            DtmfTonePlayer::instance().stopTone();
            result->success();
        } else if (method == "startRing") {
            const auto* locale = argument(call, "locale");
            if (!locale) {
                result->error("INVALID_ARGUMENT", std::string("Locale is required"));
                return;
            }
            RingPlayer::instance().startRing(required<std::string>(*locale));
            result->success();
        } else if (method == "stopRing") {
            RingPlayer::instance().stopRing();
            result->success();
        } else if (method == "playErrorTone") {
            RingPlayer::instance().playErrorTone();
            result->success();
        } else if (method == "playCallWaitingTone") {
            RingPlayer::instance().playCallWaitingTone();
            result->success();
        } else if (method == "startReconnectionPing") {
            std::printf("Starting reconnection ping...\n");
            std::fflush(stdout);
            ReconnectionPingPlayer::instance().start();
            result->success();
        } else if (method == "stopReconnectionPing") {
            ReconnectionPingPlayer::instance().stop();
            result->success();
        } else if (method == "setDTMFOutputDevice") {
            const auto* name = argument(call, "deviceName");
            if (!name) {
                result->error("INVALID_ARGUMENTS", std::string("Device name not provided"));
                return;
            }
            const auto& deviceName = required<std::string>(*name);
            DtmfTonePlayer::instance().setOutputDevice(deviceName);
            // The reply repeats the requested name; isBluetooth is a constant and says nothing
            // about the device.
            result->success(EncodableMap{
                {"success", true}, {"deviceName", deviceName}, {"isBluetooth", false}});
        } else if (method == "setRingAudioOutput") {
            const auto* device = argument(call, "outputDevice");
            if (!device) {
                result->error("INVALID_ARGUMENTS", std::string("Output device not provided"));
                return;
            }
            RingPlayer::instance().setOutputDevice(required<std::string>(*device));
            result->success();
        } else {
            result->notImplemented();
        }
    });
}

void HandleAppAudioMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    std::printf("[AppAudio] Method call received: %s\n", call.method.c_str());
    std::fflush(stdout);
    guarded(*result, "Unknown native exception in HandleAppAudioMethodCall", [&] {
        // Calls with these names are answered with true and have no other effect here; their
        // arguments are not looked at.
        static const char* const kAcceptedWithTrue[] = {
            "startAudioManager",         "attachToSession",
            "setAppAudioDevice",         "setApplicationVolume",
            "setApplicationInputDevice", "setAppInputDevice",
            "setUserChangeGracePeriod",  "testConnection",
            "testVolumeCallback",        "testAudioMonitoring",
            "forceAttachToSession",
        };
        const std::string& method = call.method;
        for (const char* name : kAcceptedWithTrue) {
            if (method == name) {
                result->success(true);
                return;
            }
        }
        if (method == "setApplicationInputVolume") {
            const auto* volume = argument(call, "volume");
            if (!volume) {
                result->error("INVALID_ARGUMENTS", std::string("Volume not provided"));
                return;
            }
            // The value must arrive as a double. An integer such as 1 fails the type check in
            // required() and is answered with NATIVE_EXCEPTION.
            const float level = static_cast<float>(required<double>(*volume));
            const bool applied = SetApplicationInputVolumeThreadSafe(level);
            // Say so when nothing happened: the audio manager only runs for native callers.
            if (!applied) {
                std::printf(
                    "[AppAudio] Input volume not applied: the audio manager is not running\n");
                std::fflush(stdout);
            }
            result->success(applied);
        } else if (method == "getCurrentAudioDevice") {
            result->success(std::string());
        } else if (method == "getAvailableAppAudioDevices" ||
                   method == "getAvailableInputDevices") {
            result->success(vennari::channels::EncodableList{});
        } else {
            result->notImplemented();
        }
    });
}

}  // namespace vennari_kit

// Connects the plug-in to the registrar behind the handle: both channels share its messenger, and
// the registrar takes ownership of the plug-in object.
extern "C" void VennariKitPluginRegisterWithRegistrar(VennariPluginRegistrar* handle) {
    using namespace vennari::channels;
    auto* registrar = PluginRegistrarManager::instance().registrarFor(handle);
    MethodChannel tones(registrar->messenger(), vennari_kit::kToneChannel);
    auto plugin = std::make_unique<vennari_kit::VennariKitPlugin>();
    // The handler keeps a raw pointer because ownership moves to the registrar below; it must not
    // be called after the registrar has destroyed the plug-in.
    tones.setMethodCallHandler(
        [raw = plugin.get()](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            raw->HandleMethodCall(call, std::move(result));
        });
    MethodChannel appAudio(registrar->messenger(), vennari_kit::kAppAudioChannel);
    appAudio.setMethodCallHandler(&vennari_kit::HandleAppAudioMethodCall);
    registrar->addPlugin(std::move(plugin));
    RegisterVolumeChangeCallback(&vennari_kit::ignoreVolume);
    RegisterInputVolumeChangeCallback(&vennari_kit::ignoreVolume);
    RegisterDeviceMigrationCallback(&vennari_kit::ignoreMigration);
}
