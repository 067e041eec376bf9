#include "app/features/messages/presentation/messages_binding.h"

#include <QQmlEngine>
#include <QTimer>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/bloc/app_bloc.h"
#include "app/core/navigation/route_table.h"
#include "app/core/navigation/router.h"
#include "app/core/navigation/shell_services.h"
#include "app/core/session/call_session.h"
#include "app/core/state/present_values.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/dial/bloc/call/call_bloc_ports.h"
#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/managers/notification_sounds.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"
#include "app/utils/restrictions/feature_restrictions.h"

namespace vennari {

namespace {

class MessagesBinding final : public FamilyBinding {
public:
    explicit MessagesBinding(SessionContext& context);
    ~MessagesBinding() override;
    std::string_view name() const override { return "messages"; }

private:
    SessionPorts& _ports;
    std::unique_ptr<SmsThreadsBloc> _threads;
    // The context of what is posted to the thread holder for a later turn; it goes before the
    // holder does.
    std::unique_ptr<QObject> _threadsTurns;
    Subscription _signIns;
    // The engine's; published for the contact form's answer to a conversation.
    MessagesScope* _scope = nullptr;
};

MessagesBinding::MessagesBinding(SessionContext& context) : _ports(context.ports) {
    auto& appBloc = context.app;
    auto& shell = context.shell;
    _threads = std::make_unique<SmsThreadsBloc>(SmsThreadsDeps::standard(
        [&appBloc](int64_t total) { appBloc.add(AppMessageUnreadCountEvent{int(total)}); }));
    _ports.publish(*_threads);
    // A first message sync cut short in an earlier run goes on at sign-in, list opened or not.
    // The event reaches its listeners before the state holder's own handler has marked the
    // client signed in; a sync run then would be answered empty without asking the service and
    // would drop every stored conversation. It goes one turn later.
    _threadsTurns = std::make_unique<QObject>();
    // Readiness starts the application's counters from zero: the stored conversations' unread
    // total is told again after it, or the messages dot stays away until the store changes.
    _signIns = appBloc.listenEvents(
        [threads = _threads.get(), context = _threadsTurns.get()](const AppEvent& event) {
            if (std::holds_alternative<AppLoggedInEvent>(event))
                QTimer::singleShot(
                    0, context, [threads] { threads->add(ResumeInterruptedMessageSyncEvent{}); });
            if (std::holds_alternative<AppReadyToDialEvent>(event))
                QTimer::singleShot(0, context, [threads] {
                    threads->add(ThreadsChangedEvent{threads->getThreadsUseCase().execute()});
                });
        });
    MessagesHooks hooks;
    if (auto* router = shell.router()) {
        hooks.open = [&shell](const Thread& thread, std::optional<std::string> query) {
            MessageDetailsRequest request;
            request.thread = thread;
            request.searchQuery = std::move(query);
            shell.openMessageDetails(std::move(request));
        };
        hooks.newMessage = [&shell] {
            MessageDetailsRequest request;
            request.isNewThread = true;
            shell.openMessageDetails(std::move(request));
        };
        hooks.call = [&shell](const nlohmann::ordered_json& party) {
            shell.callAndShowKeypad(party);
        };
        hooks.newConversationTo = [&shell](const std::string& contactId, const std::string& name,
                                           const std::string& phone) {
            const auto given = [](const std::string& v) {
                return v.empty() ? std::nullopt : std::optional<std::string>(v);
            };
            MessageDetailsRequest request;
            request.isNewThread = true;
            request.replace = true;
            request.recipientContactId = given(contactId);
            request.recipientName = given(name);
            request.recipientPhoneNumber = given(phone);
            shell.openMessageDetails(std::move(request));
        };
        hooks.routeExtra = [&shell] { return shell.routeExtra(); };
        if (findRoute("/add-edit-contact"))
            hooks.addContact = [&shell](const std::string& phone, const std::string&) {
                shell.push(
                    "/add-edit-contact",
                    {{"routeSource", "smsMessage"},
                     {"phoneNumber", PhoneNumberFormatter::processNumberForDestination(phone)}});
            };
        // Adding the number in the CRM: the CRM's form for the chosen kind of contact opens in
        // the browser the call screens open CRM links in.
        hooks.crmContactsAllowed = [user = &context.user] {
            return !FeatureRestrictions::isPlanLevelRestriction(*user,
                                                                RestrictedFeature::crmContacts) &&
                   !FeatureRestrictions::isFeatureRestricted(*user, RestrictedFeature::crmContacts);
        };
        hooks.crmEntities = []() -> QCoro::Task<std::vector<graphql::CrmEntities>> {
            auto pending = graphql::Query::getCrmSettings(
                graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
            const auto settings = co_await std::move(pending);
            co_return settings ? presentValues(settings->entities)
                               : std::vector<graphql::CrmEntities>{};
        };
        hooks.openCrmLink = [crm = &context.calls.crmLinks()](const std::string& url) {
            crm->openInBrowser(url);
        };
        if (findRoute("/contacts/contacts-details"))
            hooks.openContact = [&shell](const std::string& contactId, const std::string& name) {
                shell.push("/contacts/contacts-details",
                           {{"contact-details",
                             {{"id", contactId}, {"firstName", name}, {"lastName", ""}}}});
            };
        // A page reached by going to it, not pushed, leaves for the conversation list.
        hooks.back = [router] {
            if (router->canPop())
                router->pop();
            else
                router->go("/messages");
        };
    }
    hooks.transcriptInputs = [&appBloc] {
        const auto* window = appBloc.state().as<appstate::SmsWindow>();
        if (!window)
            return nlohmann::ordered_json();
        return nlohmann::ordered_json{{"channelId", window->channelId},
                                      {"startDateInMs", window->startDateInMs},
                                      {"endDateInMs", window->endDateInMs},
                                      {"messageFrom", window->messageFrom}};
    };
    hooks.watchTranscriptInputs = [&appBloc](std::function<void()> changed) {
        // Only the panel's own states carry its inputs: a call badge recorded meanwhile is none.
        const auto* shown = appBloc.state().as<appstate::SmsWindow>();
        auto last = shown ? std::optional<appstate::SmsWindow>(*shown) : std::nullopt;
        return appBloc.listen(
            [changed = std::move(changed), last = std::move(last)](const AppState& state) mutable {
                const auto* window = state.kind == AppStateKind::ShowSmsTranscriptionSlidingBox
                                         ? state.as<appstate::SmsWindow>()
                                         : nullptr;
                if (!window || (last && *window == *last))
                    return;
                last = *window;
                changed();
            });
    };
    hooks.dismissPanel = [&shell] { shell.dismissPanel(); };
    hooks.track = [&shell](const std::string& event) { shell.track(event); };
    hooks.toast = [&shell](const std::string& text) { shell.notice(text, "Ok"); };
    hooks.storedCompany = [](const std::string& contactId) -> std::string {
        try {
            const auto stored = AppStorage::instance().getContactById(contactId);
            if (!stored)
                return "";
            const std::string company = ascii::trim(stored->company.value_or(""));
            return company.empty() ? ascii::trim(stored->companyName.value_or("")) : company;
        } catch (const std::exception& error) {
            Log::p(std::string("MessagesBinding: stored contact unreadable: ") + error.what());
            return "";
        }
    };
    // Each cue on a player of its own, released once its sound has ended; at half volume.
    auto cues = std::make_shared<NotificationSounds>();
    hooks.playCue = [cues](const MediaItem& sound) { cues->play(sound, 50); };
    _scope = &MessagesScope::attach(
        context.engine,
        std::make_unique<MessagesScope>(context.clock, *_threads, std::move(hooks)));
    _ports.publish(*_scope);
}

MessagesBinding::~MessagesBinding() {
    _ports.withdraw(*_scope);
    _ports.withdraw(*_threads);
    _signIns.cancel();
    _threadsTurns.reset();
    _threads->close();
    _threads.reset();
}

}  // namespace

std::unique_ptr<FamilyBinding> makeMessagesBinding(SessionContext& context) {
    return std::make_unique<MessagesBinding>(context);
}

}  // namespace vennari
