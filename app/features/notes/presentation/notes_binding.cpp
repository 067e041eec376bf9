#include "app/features/notes/presentation/notes_binding.h"

#include <algorithm>

#include "app/bloc/app_bloc.h"
#include "app/core/navigation/shell_services.h"
#include "app/core/session/call_session.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/history/bloc/live_feed/live_feed_bloc.h"
#include "app/features/notes/presentation/notes_session.h"
#include "app/loggers/app_logger.h"
#include "app/utils/restrictions/feature_restrictions.h"

namespace vennari {

namespace {

class NotesBinding final : public FamilyBinding {
public:
    explicit NotesBinding(SessionContext& context);
    ~NotesBinding() override { _ports.withdraw(*_notes); }
    std::string_view name() const override { return "notes"; }

private:
    SessionPorts& _ports;
    std::unique_ptr<notes::NotesSession> _notes;
};

NotesBinding::NotesBinding(SessionContext& context) : _ports(context.ports) {
    auto& appBloc = context.app;
    notes::NotesSession::Parts parts;
    parts.app = &appBloc;
    parts.calls = &context.calls.callBloc();
    auto* user = &context.user;
    auto& shell = context.shell;
    auto* ports = &context.ports;
    parts.crmRestricted = [user] {
        return FeatureRestrictions::isPlanLevelRestriction(*user, RestrictedFeature::crmContacts) ||
               FeatureRestrictions::isFeatureRestricted(*user, RestrictedFeature::crmContacts);
    };
    parts.toast = [&shell](const std::string& text) { shell.notice(text); };
    parts.autoNoteAllowed = [user] {
        return user->hasUserAiAutoNotePermission() && user->hasCompanyAiAutoNotePermission() &&
               user->hasCallRecordingPermission() && user->hasCompanyCallRecordingPermission();
    };
    parts.hasActiveCalls = [calls = &context.calls] { return calls->hasActiveCalls(); };
    parts.deskPhoneCallInProgress = [ports] {
        auto* feed = ports->find<LiveFeedBloc>();
        return feed && feed->isDeskPhoneCallOngoing();
    };
    // The live feed learns a call has ended before its contact is looked up, and asks for the
    // notes again after: both are changes the panel follows.
    parts.deskPhoneChanges = [ports, app = &appBloc](std::function<void()> changed) {
        auto* liveFeed = ports->find<LiveFeedBloc>();
        if (!liveFeed)
            return Subscription();
        auto feed = std::make_shared<Subscription>(
            liveFeed->listen([changed](const LiveFeedState&) { changed(); }));
        auto panel =
            std::make_shared<Subscription>(app->listen([changed](const AppState&) { changed(); }));
        return Subscription([feed, panel] {
            feed->cancel();
            panel->cancel();
        });
    };
    parts.deskPhoneNoteSaved = [ports] {
        if (auto* feed = ports->find<LiveFeedBloc>())
            feed->add(UserLiveFeedResetEvent{});
    };
    // The live feed's entry of the user's own softphone call: a note whose panel and draft
    // name no contact is saved against that call's contact and number. A desk-phone call is
    // not the softphone's (its notes have their own panel and request), nor is another call.
    parts.ownLiveCall = [ports](const std::string& callId) -> std::pair<std::string, std::string> {
        auto* feed = ports->find<LiveFeedBloc>();
        const auto own = feed ? feed->ownSoftphoneCall(callId) : std::nullopt;
        if (!own)
            return {};
        return {own->contactId.value_or(""), own->calleePhoneNumber.value_or("")};
    };
    parts.clock = &context.clock;
    parts.userLocale = [user] {
        const auto settings = user->userSettings();
        const std::string settingsLocale = settings && settings->locale ? *settings->locale : "";
        const auto company = user->company();
        const char* source = !settingsLocale.empty() && settingsLocale != "System Default"
                                 ? "userSettings.locale"
                             : company && company->locale ? "company.locale"
                                                          : "system";
        std::string locale = user->sourceLocale();
        Log::d(std::string("NetworkAssessmentOverlay: Locale source: ") + source +
               ", userSettings.locale: " + settingsLocale + ", sourceLocale: " + locale);
        std::replace(locale.begin(), locale.end(), '-', '_');
        return locale;
    };
    _notes = std::make_unique<notes::NotesSession>(context.engine, std::move(parts));
    _ports.publish(*_notes);
}

}  // namespace

std::unique_ptr<FamilyBinding> makeNotesBinding(SessionContext& context) {
    return std::make_unique<NotesBinding>(context);
}

}  // namespace vennari
