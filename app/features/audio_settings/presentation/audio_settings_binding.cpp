#include "app/features/audio_settings/presentation/audio_settings_binding.h"

#include "app/core/navigation/router.h"
#include "app/core/navigation/shell_services.h"
#include "app/core/session/call_session.h"
#include "app/features/audio_settings/data/audio_settings_prefs.h"
#include "app/features/audio_settings/presentation/audio_settings_session.h"

namespace vennari {

namespace {

class AudioSettingsBinding final : public FamilyBinding {
public:
    explicit AudioSettingsBinding(SessionContext& context) : _ports(context.ports) {
        AudioSettingsSession::Parts parts;
        auto& shell = context.shell;
        parts.tones = &context.calls.tones();
        parts.dtmf = &context.calls.keyTones();
        parts.messenger = context.messenger;
        if (shell.navigation()) {
            parts.hooks.push = [&shell](const std::string& path) { shell.push(path); };
            parts.hooks.back = [&shell] { shell.back(); };
        }
        parts.hooks.dismissPanel = [&shell] { shell.dismissPanel(); };
        parts.hooks.isCallActive = [calls = &context.calls] { return calls->hasActiveCalls(); };
        _audio = std::make_unique<AudioSettingsSession>(context.engine, std::move(parts));
        _ports.publish(*_audio);
        // A user who taps another tab has moved on: the first-run banner is not offered again.
        if (auto* navigation = shell.navigation()) {
            _tabTaps = navigation->tabTaps().listen([prefs = &_audio->prefs()](int) {
                if (!prefs->hasSeenFirstRunBanner())
                    prefs->markFirstRunBannerSeen();
            });
        }
    }
    ~AudioSettingsBinding() override { _ports.withdraw(*_audio); }
    std::string_view name() const override { return "audio settings"; }

private:
    SessionPorts& _ports;
    std::unique_ptr<AudioSettingsSession> _audio;
    Subscription _tabTaps;
};

}  // namespace

std::unique_ptr<FamilyBinding> makeAudioSettingsBinding(SessionContext& context) {
    return std::make_unique<AudioSettingsBinding>(context);
}

}  // namespace vennari
