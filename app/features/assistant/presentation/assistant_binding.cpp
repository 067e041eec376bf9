/*
 * Gathers what the assistant panels need from the signed-in session into one AssistantParts and
 * attaches a scope holding it to the QML engine. The constructor first creates the adapters for
 * calls, plan events and insight records, then fills the parts with pointers to them and with
 * hooks that reach the session when they are called, not when they are built. The panels see only
 * these parts, so a hook left empty switches off the action that depends on it. The binding owns
 * the adapters and the category listener, and its destructor takes back the published records.
 */
#include "app/features/assistant/presentation/assistant_binding.h"

#include <set>

#include <QQmlEngine>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/bloc/app_bloc.h"
#include "app/core/navigation/router.h"
#include "app/core/navigation/shell_services.h"
#include "app/core/session/call_session.h"
#include "app/features/assistant/bloc/insights_panel_call_tracker.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/call_plan_categories_cache.h"
#include "app/features/assistant/data/call_plan_template_repository.h"
#include "app/features/assistant/data/kestra_ai_insight_repository.h"
#include "app/features/assistant/data/kestra_analytics.h"
#include "app/features/assistant/data/subscription_call_plan_events.h"
#include "app/features/assistant/presentation/assistant_scope.h"
#include "app/features/assistant/presentation/export_dialog.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"
#include "app/features/notes/presentation/notes_session.h"
#include "app/loggers/app_logger.h"
#include "app/managers/subscription_manager.h"
#include "app/models/participant.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {

// The call layer's live calls as the assistant panels read them; nothing once it has ended.
class AssistantCalls final : public PanelCallSource {
public:
    // The manager is wrapped by reference and the handle kept beside it: the handle tells whether
    // that reference may still be used.
    AssistantCalls(sip::CallManager& calls, CallLayerHandle handle)
        : _calls(calls), _handle(std::move(handle)) {}
    std::vector<callbloc::CallInfo> liveCalls() const override {
        // Tested on each read rather than once, because the call layer can end while the panels
        // still hold this source. The other reads follow the same rule with "no time" or false as
        // their answer.
        return !_handle ? std::vector<callbloc::CallInfo>{} : _calls.liveCalls();
    }
    std::optional<WallTime> startedAt(const callbloc::CallInfo& call) const override {
        return !_handle ? std::nullopt : _calls.startedAt(call);
    }
    std::optional<WallTime> mergedAt(const callbloc::CallInfo& call) const override {
        return !_handle ? std::nullopt : _calls.mergedAt(call);
    }
    bool isMerging(const callbloc::CallInfo& call) const override {
        return _handle && _calls.isMerging(call);
    }

private:
    CallManagerPanelCalls _calls;
    CallLayerHandle _handle;
};

class AssistantBinding final : public FamilyBinding {
public:
    explicit AssistantBinding(SessionContext& context);
    // The ports were given the records by reference, so they are withdrawn in the destructor's
    // body, while the object still exists; members are destroyed only after it.
    ~AssistantBinding() override { _ports.withdraw(*_assistantRecords); }
    std::string_view name() const override { return "assistant"; }

private:
    // Kept for the destructor, so the session's ports must outlive this binding.
    SessionPorts& _ports;
    // What the assistant panels read of the calls, the call-plan events and the local records.
    std::unique_ptr<AssistantCalls> _assistantCalls;
    std::unique_ptr<CallPlanEventSource> _assistantPlanEvents;
    std::unique_ptr<KestraAiInsightRepository> _assistantRecords;
    // Holds the listener that fetches call categories for as long as the binding lives.
    Subscription _categoryPrefetch;
};

AssistantBinding::AssistantBinding(SessionContext& context) : _ports(context.ports) {
    // The hooks below run after this constructor has returned. References captured by reference
    // still name the session's objects, while local pointers are captured by value, since the
    // locals themselves are gone by then. The session's objects must therefore outlive the scope.
    auto& clock = context.clock;
    auto& shell = context.shell;
    auto& appBloc = context.app;
    auto* callSession = &context.calls;
    // The handle is dereferenced here without a test, so the call layer has to be running when the
    // binding is built.
    _assistantCalls =
        std::make_unique<AssistantCalls>(*callSession->handle().get(), callSession->handle());
    _assistantPlanEvents =
        std::make_unique<SubscriptionCallPlanEvents>(SubscriptionManager::instance());
    _assistantRecords = std::make_unique<KestraAiInsightRepository>(AppStorage::instance());
    _ports.publish(*_assistantRecords);
    AssistantParts parts;
    parts.clock = &clock;
    auto* user = &context.user;
    // A question instead of a stored flag: the panel asks at each rebuild and so sees a changed
    // setting then.
    parts.enabled = [user] { return user->isKestraCallEnabled(); };
    // Each request makes a new data source; nothing is shared between those who ask.
    parts.dataSource = [&clock] { return std::make_shared<AiInsightsGraphqlDataSource>(clock); };
    parts.calls = &callSession->callBloc();
    parts.liveCalls = _assistantCalls.get();
    parts.planEvents = _assistantPlanEvents.get();
    parts.insightRecords = _assistantRecords.get();
    parts.userId = [&shell] { return shell.storedUserId(); };
    parts.contactName = [](const std::string& contactId) {
        const auto stored = AppStorage::instance().getContactById(contactId);
        if (!stored)
            return std::string();
        // Trimming removes the joining space when a name part is missing: "Ada" with no last name
        // gives "Ada ", then "Ada". With neither part the result is empty, the same as for an
        // unknown contact.
        return ascii::trim(stored->firstName.value_or("") + " " + stored->lastName.value_or(""));
    };
    if (auto* recording = &callSession->recording()) {
        using Status = dial::CallRecordingEnum;
        parts.callNotRecorded = [recording] {
            const auto status = recording->state().status;
            // NONE is left out together with RECORDING and PAUSE, so false does not prove that a
            // recording is running. The status is read at the moment of asking.
            return status != Status::RECORDING && status != Status::PAUSE && status != Status::NONE;
        };
        // Passes on only that something changed; the panel then reads callNotRecorded again. The
        // returned subscription belongs to the caller.
        parts.recordingChanges = [recording](std::function<void()> onChange) {
            return recording->listen(
                [onChange = std::move(onChange)](const dial::CallRecordingState&) { onChange(); });
        };
    }
    parts.listenExecuted = [](std::function<void(std::string, std::string)> onExecuted) {
        return SubscriptionManager::instance().callAiInsightExecutedStream.listen(
            [onExecuted](const graphql::MutationSaveCallAiInsightsResult& result) {
                // Missing fields arrive as empty strings, so the listener has to cope with an
                // empty call id.
                onExecuted(result.user_call_data_id.value_or(""), result.Message.value_or(""));
            });
    };
    parts.contact = [](const std::string& contactId) -> std::optional<Contact> {
        const auto stored = AppStorage::instance().getContactById(contactId);
        return stored ? std::optional<Contact>(stored->toContact()) : std::nullopt;
    };
    parts.dismiss = [&appBloc] { appBloc.add(AppDismissKestraInsightsEvent{}); };
    // /call places the call and shows the keypad tab; /message closes the panel and opens a new
    // conversation with the number; /note opens the notes panel with the text as the note.
    parts.callContact = [&shell](const std::string& contactId, const std::string& number,
                                 const std::string& name) {
        if (number.empty())
            return;
        // Contact id and name are added only when present, so an unknown caller is described by
        // the number alone and not by empty fields.
        nlohmann::ordered_json party = {{"number", number}};
        if (!contactId.empty())
            party["contactId"] = contactId;
        if (!name.empty())
            party["name"] = name;
        Log::d("[KestraPreCallAction] dispatching OnMakeCallEvent contactId=" + contactId +
               " phone=" + number);
        shell.callAndShowKeypad(Participant::makeCallParticipant(party));
    };
    parts.messageContact = [&appBloc, &shell](const std::string& contactId, const std::string& name,
                                              const std::string& number, const std::string& draft) {
        const auto phone = ascii::trim(number);
        // Checked before the panel is dismissed: without a usable number or a place to navigate
        // to, the panel stays open.
        if (phone.empty() || !shell.navigation())
            return;
        Log::d("[Zaderarid Slash] /message contactId=" + contactId + " phone=" + phone +
               " hasDraft=" + (draft.empty() ? "false" : "true"));
        appBloc.add(AppDismissKestraInsightsEvent{});
        // The conversation page opens straight away: a tab switch first would land a frame
        // later, over it.
        MessageDetailsRequest request;
        // The optional fields are set only from text that is not empty, so the page can tell "not
        // given" from a value.
        request.isNewThread = true;
        if (!contactId.empty())
            request.recipientContactId = contactId;
        if (!name.empty())
            request.recipientName = name;
        request.recipientPhoneNumber = phone;
        if (!draft.empty())
            request.initialDraftText = draft;
        shell.openMessageDetails(std::move(request));
    };
    parts.addNote = [ports = &context.ports](const std::string& contactId,
                                             const std::string& number, const std::string& body,
                                             const std::string& cdrCallId,
                                             const std::string& interactionId) {
        // Looked up at each call, so the notes family may be bound after this one. While no notes
        // session is published, the note is dropped.
        auto* notes = ports->find<notes::NotesSession>();
        if (!notes)
            return;
        // Stays empty for a number without a contact or a contact that is not stored; the note is
        // added all the same.
        std::optional<std::string> entity;
        if (!contactId.empty())
            if (const auto stored = AppStorage::instance().getContactById(contactId))
                entity = stored->entity;
        notes->addNote(contactId, ascii::trim(number), body, entity, {cdrCallId, interactionId});
    };
    parts.callPlanTemplates = []() -> QCoro::Task<std::vector<CallPlanTemplate>> {
        // Lives in the coroutine's frame and so lasts until the awaited fetch is done.
        GraphqlCallPlanTemplateRepository templates;
        co_return co_await templates.fetchAssigned();
    };
    // The id is taken by value because a coroutine keeps its own copy of such a parameter across
    // the await, whatever happens to the caller's string.
    parts.callCategories = [](std::string contactId) -> QCoro::Task<std::vector<std::string>> {
        co_return co_await CallPlanCategoriesCache::instance().getNames(
            KestraAnalytics::crmEntityOf(contactId));
    };
    // The form opened during a call finds the call categories at once: they are fetched when a
    // call is placed or arrives, and again for its contact once it is confirmed.
    _categoryPrefetch = callSession->callBloc().listen(
        [seen = std::set<std::string>{}](const callbloc::CallState& state) mutable {
            for (const auto& call : state.calls) {
                const auto entity =
                    call.contact ? call.contact->entity : std::optional<std::string>();
                // The set keeps up to two marks per call, so repeated states cause no further
                // fetches. Call "7" ringing adds "7" and fetches once; when confirmed it adds
                // "7|confirmed" and fetches again, with the contact known by then. A call first
                // seen already confirmed does both in one pass.
                if (seen.insert(call.id).second)
                    CallPlanCategoriesCache::instance().prefetch(entity);
                // isConfirmed is tested first, so the second mark is not used up while the call is
                // still ringing.
                if (call.isConfirmed && seen.insert(call.id + "|confirmed").second)
                    CallPlanCategoriesCache::instance().prefetch(entity);
            }
        });
    parts.chooseSavePath = [selector = &shell.fileSelector()](std::string title, std::string name,
                                                              std::string extension) {
        return askExportPath(*selector, std::move(title), std::move(name), std::move(extension));
    };
    parts.copyText = [&shell](const std::string& text) { shell.copyText(text); };
    // Without navigation the hook stays empty, and the panel's footer then offers no way to the
    // call details.
    if (shell.navigation())
        parts.openCallDetails = [&shell, &clock](const std::string& cdrCallId,
                                                 const std::string& number,
                                                 const std::string& interactionId) {
            shell.navigation()->navigateToCallDetails(
                buildCallDetailsNavArgs(cdrCallId, number, interactionId, clock.now()));
        };
    // Comes last because the parts are moved away here. The scope receives raw pointers to the
    // adapters, which is why those are members and not locals.
    AssistantScope::attach(context.engine, std::make_unique<AssistantScope>(std::move(parts)));
}

}  // namespace

std::unique_ptr<FamilyBinding> makeAssistantBinding(SessionContext& context) {
    return std::make_unique<AssistantBinding>(context);
}

}  // namespace vennari
