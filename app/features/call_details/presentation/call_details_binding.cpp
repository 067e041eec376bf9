#include "app/features/call_details/presentation/call_details_binding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QStandardPaths>

#include "app/app_storage/app_storage.h"
#include "app/bloc/app_bloc.h"
#include "app/components/audio_source_fetch.h"
#include "app/core/navigation/route_table.h"
#include "app/core/navigation/router.h"
#include "app/core/navigation/shell_services.h"
#include "app/core/session/call_session.h"
#include "app/core/state/run_detached.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/kestra_ai_insight_repository.h"
#include "app/features/assistant/data/kestra_analytics.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/call_details/presentation/call_details_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/history/data/call_activity/history_context.h"
#include "app/features/notes/bloc/notes_category_bloc.h"
#include "app/features/notes/data/auto_note_use_case.h"
#include "app/features/notes/presentation/notes_session.h"
#include "app/loggers/app_logger.h"
#include "app/managers/subscription_manager.h"
#include "app/services/domain/contact_services.h"
#include "app/utils/restrictions/feature_restrictions.h"
#include "app/utils/url_launcher.h"
#include "platform/device_info/device_info.h"

namespace vennari {

namespace {

// Both post-call reads of a call at once, for its details' assistant row. Free functions, so
// the frames keep what they use when the row that asked is gone.
QCoro::Task<call_details::AssistantResultsAnswer> fetchAssistantResults(
    std::shared_ptr<AiInsightsGraphqlDataSource> source, std::string cdrCallId,
    std::optional<std::string> interactionId) {
    // Both tasks are created before either is awaited. A QCoro task starts running when it is
    // created, so the two reads overlap and the wait is about as long as the slower one; awaiting
    // each call directly would run them one after the other.
    auto insightsRead = source->fetchCallAiInsights(cdrCallId, interactionId);
    auto summaryRead = source->fetchCallSummaryAiInsights(cdrCallId, interactionId);
    const auto insights = co_await std::move(insightsRead);
    const auto summary = co_await std::move(summaryRead);
    // Generic because the two reads have different Kind enums with the same three outcomes. A
    // summary that was not found gives "CallSummaryAiInsightsNotFound"; a kind that is neither
    // found nor notFound ends as "Error".
    const auto kind = [](auto found, const char* name) {
        using Kind = decltype(found);
        return std::string(name) + (found == Kind::found      ? "Found"
                                    : found == Kind::notFound ? "NotFound"
                                                              : "Error");
    };
    call_details::AssistantResultsAnswer answer;
    // One of the two is enough. Insights found with a failed summary still answer found, and the
    // two kind texts tell which read gave what.
    answer.found = insights.kind == CallAiInsightsFetch::Kind::found ||
                   summary.kind == CallSummaryAiInsightsFetch::Kind::found;
    answer.insightsKind = kind(insights.kind, "CallAiInsights");
    answer.summaryKind = kind(summary.kind, "CallSummaryAiInsights");
    co_return answer;
}

// Answers whether the transcription is completed and nothing finer: any other status gives false,
// so the caller can't tell the reasons for a false apart.
QCoro::Task<bool> assistantTranscriptionCompleted(
    std::shared_ptr<AiInsightsGraphqlDataSource> source, std::string cdrCallId) {
    auto checking = source->checkTranscription(cdrCallId);
    const auto status = co_await std::move(checking);
    co_return status == TranscriptionStatus::completed;
}

// An absent contact or number becomes an empty string here. The saveRecord port does the reverse
// and leaves an empty string absent, so the two conversions have to change together.
call_details::AssistantRowRecord rowRecord(const KestraAiInsightRecord& stored) {
    return {.cdrCallId = stored.cdrCallId,
            .aiSessionId = stored.aiSessionId,
            .contactId = stored.contactId.value_or(""),
            .phoneNumber = stored.phoneNumber.value_or(""),
            .savedAt = stored.savedAt};
}

// The recording saved in the Downloads folder as the call record's id with ".wav": the name is
// cleaned to letters, digits, "-" and "_" so it names nothing outside the folder, and a file
// already there is kept (the new one gets " (2)", " (3)", ...). The folder, or none.
QCoro::Task<std::optional<std::string>> saveRecording(std::string url, std::string name) {
    // The recording is first fetched into a file of its own and copied to its final name at the
    // end, so a failed fetch leaves nothing in the Downloads folder. An empty file path is how the
    // fetch reports failure.
    auto fetching = fetchAudioSource(url);
    const AudioSourceCopy copy = co_await std::move(fetching);
    if (copy.file.empty()) {
        Log::d("CallDetails: recording download failed: " + copy.error);
        co_return std::nullopt;
    }
    // Qt gives an empty path when it can't determine the location. The mkpath call also succeeds
    // for a folder that already exists, so a false from it means the folder could not be made.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        Log::d("CallDetails: recording download failed: no Downloads folder");
        co_return std::nullopt;
    }
    // "ab/../c:1" becomes "abc1": the slashes, dots and colon are dropped. The test against 0x80
    // is needed because isLetterOrNumber also accepts letters and digits of other scripts.
    QString base;
    for (const QChar c : QString::fromStdString(name))
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == '-' || c == '_'))
            base += c;
    // A name with no usable character, such as "../", would otherwise give a file called just
    // ".wav".
    if (base.isEmpty())
        base = QStringLiteral("recording");
    const QDir dir(folder);
    QString target = dir.filePath(base + ".wav");
    // With "abc.wav" and "abc (2).wav" already there, the loop tries 2, then 3, and stops at "abc
    // (3).wav".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = dir.filePath(base + " (" + QString::number(n) + ").wav");
    // QFile::copy never overwrites. If another program creates the target after the loop's check,
    // the copy fails, that file is kept and the download is reported as failed.
    if (!QFile::copy(QString::fromStdString(copy.file), target)) {
        Log::d("CallDetails: recording download failed: the file could not be written");
        co_return std::nullopt;
    }
    Log::d("CallDetails: recording downloaded into " + folder.toStdString());
    co_return folder.toStdString();
}

// Declares no state of its own: the constructor does all the work and gives the result to the
// scope.
class CallDetailsBinding final : public FamilyBinding {
public:
    explicit CallDetailsBinding(SessionContext& context);
    std::string_view name() const override { return "call details"; }
};

CallDetailsBinding::CallDetailsBinding(SessionContext& sessionContext) {
    auto& appBloc = sessionContext.app;
    auto& shell = sessionContext.shell;
    using call_details::CallDetailsPanel;
    auto context = defaultHistoryContext();
    call_details::CallDetailsHooks hooks;
    hooks.ownUserId = [stored = context.storedUser] {
        auto facts = stored ? stored() : std::nullopt;
        return facts ? facts->id : std::string();
    };
    hooks.liveCalls = context.liveCallStream;
    hooks.track = [&shell](const std::string& event, const nlohmann::ordered_json& properties) {
        shell.track(event, properties);
    };
    hooks.screen = [&shell](const std::string& name) { shell.screen(name); };
    hooks.copyText = [&shell](const std::string& text) { shell.copyText(text); };
    hooks.toast = [&shell](const std::string& text) { shell.toast(text, std::chrono::seconds(2)); };
    hooks.notice = [&shell](const std::string& text) { shell.notice(text, "Ok"); };
    hooks.downloadRecording = [](std::string url, std::string name) {
        return saveRecording(std::move(url), std::move(name));
    };
    hooks.showFolder = [](const std::string& folder) { runDetached(openPathOnExplorer(folder)); };
    // One service for the page's look-ups; it lives with the hooks, so a look-up's wait
    // outlives no service.
    auto contacts = std::make_shared<ContactService>();
    hooks.contactEntity = [contacts](std::string id) -> QCoro::Task<std::optional<std::string>> {
        auto pending = contacts->getContactByContactIdStoreFirst(std::move(id));
        const auto contact = co_await std::move(pending);
        co_return contact ? contact->entity : std::nullopt;
    };
    auto* user = &sessionContext.user;
    hooks.hasSmsPermission = [user] { return user->hasSmsPermission(); };
    hooks.crmContactsRestricted = [user] {
        return FeatureRestrictions::isPlanLevelRestriction(*user, RestrictedFeature::crmContacts);
    };
    hooks.openDefaultContact = [&shell](const std::string& number, const std::string& id) {
        shell.openDefaultContact(number, id, std::nullopt);
    };
    hooks.rights = [user] { return call_details::callDetailsRights(*user); };
    auto* app = &appBloc;
    hooks.summaryUserIds = [app] { return app->summaryUserIds(); };
    hooks.openPanel = [app](CallDetailsPanel panel, const Call& call) {
        switch (panel) {
            case CallDetailsPanel::summary:
                app->add(AppShowCallSummarySlidingBoxEvent{call.id});
                break;
            case CallDetailsPanel::transcription:
                app->add(AppShowTranscriptionSlidingBoxEvent{
                    call.id, call_details::abandonedQueueCall(call)});
                break;
            case CallDetailsPanel::earlierCalls:
                app->add(AppShowHistoricalSummarySlidingBoxEvent{call.id});
                break;
            case CallDetailsPanel::autoNote:
                app->add(AppShowAiAutoNoteSlidingBoxEvent{call.id});
                break;
        }
    };
    hooks.dismissPanel = [&shell] { shell.dismissPanel(); };
    // The header's feedback button follows the rules the shell applies before it shows the
    // rating sheet, so a shown button always leads to the sheet.
    hooks.feedbackOffered = [user](const Call& call) {
        const auto company = user->company();
        const auto settings = user->userSettings();
        if (!company || !company->settings ||
            !company->settings->callFeedbackPrompt.value_or(false) || !settings ||
            !settings->callFeedbackPrompt || !settings->callFeedbackPrompt->enabled.value_or(false))
            return false;
        if (!settings->callFeedbackPrompt->enabledForCallsOverNDuration.value_or(true))
            return true;
        return call.duration.value_or(0) >= 180;
    };
    hooks.submitFeedback = [app, own = hooks.ownUserId](const Call& call) {
        const auto package = platform::packageInfo();
        callbloc::CallRating rating;
        rating.callId = call.callId;
        rating.userDataCallId = call.id;
        rating.userId = own ? own() : std::string();
        rating.appVersion = package.versionWithBuild();
        if (call.duration)
            rating.callDurationSec = int(*call.duration);
        AppMaybeShowCallRatingEvent show;
        show.callId = !call.callId.empty() ? call.callId : call.id;
        show.callRating = rating.toJson().dump();
        show.callDurationSec = rating.callDurationSec.value_or(0);
        show.fromCallDetails = true;
        app->add(std::move(show));
    };
    // A note saved in the notes panel (an apply the service took), for the page to show, or the
    // panel closed after the call without a save. A failed save keeps the panel up.
    hooks.listenNoteSaved = [ports = &sessionContext.ports](
                                std::function<void(const call_details::PanelSavedNote&)> onSaved) {
        auto* notesSession = ports->find<notes::NotesSession>();
        if (!notesSession)
            return Subscription();
        return notesSession->bloc().listen([onSaved](const notes::NotesCategoryState& state) {
            if (auto saved = panelSavedNoteOf(state))
                onSaved(*saved);
        });
    };
    // The rating the note's prompt took the place of, once no call is on; the call layer's
    // record of it, given both ids, goes with it.
    hooks.offerRatingAfterNote = [app, calls = &sessionContext.calls](const std::string& platformId,
                                                                      const std::string& cdrId) {
        if (calls->hasActiveCalls())
            return;
        auto& callBloc = calls->callBloc();
        auto rating = callBloc.getCallRatingByCallId(platformId);
        if (!rating)
            rating = callBloc.getCallRatingByCallId(cdrId);
        if (rating) {
            callBloc.initializeCallRating(platformId, cdrId);
            rating = callBloc.getCallRatingByCallId(platformId.empty() ? cdrId : platformId);
        }
        AppMaybeShowCallRatingEvent offer;
        offer.callId = platformId.empty() ? cdrId : platformId;
        if (rating) {
            offer.callRating = rating->toJson().dump();
            offer.callDurationSec = rating->callDurationSec.value_or(0);
        }
        offer.delayed = true;
        app->add(std::move(offer));
    };
    // The AI AutoNote row, with the notes panel's operations over the service.
    hooks.autoNotes = notes::autoNoteServiceUseCase();
    hooks.autoNoteFeature = [user] { return user->hasAIAutonoteFeaturePermission(); };
    hooks.assistantEnabled = [user] { return user->isKestraCallEnabled(); };
    hooks.recordingFeature = [user] { return user->hasCallRecordingFeature(); };
    // The assistant's row reads the call's results, keeps its local record and hears the
    // post-call feeds; View opens the assistant's side panel on the call's party.
    hooks.assistantPorts = [sessionPorts = &sessionContext.ports, clock = context.clock] {
        call_details::AssistantRowPorts ports;
        auto source = std::make_shared<AiInsightsGraphqlDataSource>(*clock);
        auto* records = sessionPorts->find<KestraAiInsightRepository>();
        ports.readRecord =
            [records](const std::string& id) -> std::optional<call_details::AssistantRowRecord> {
            auto stored = records ? records->getByCdrCallIdSync(id) : std::nullopt;
            if (!stored)
                return std::nullopt;
            return rowRecord(*stored);
        };
        ports.saveRecord = [records](const call_details::AssistantRowRecord& record) {
            if (!records)
                return;
            KestraAiInsightRecord stored;
            stored.cdrCallId = record.cdrCallId;
            stored.aiSessionId = record.aiSessionId;
            if (!record.contactId.empty())
                stored.contactId = record.contactId;
            if (!record.phoneNumber.empty())
                stored.phoneNumber = record.phoneNumber;
            stored.savedAt = record.savedAt;
            records->save(stored);
        };
        ports.fetchResults = [source](std::string id, std::optional<std::string> interaction) {
            return fetchAssistantResults(source, std::move(id), std::move(interaction));
        };
        ports.transcriptionCompleted = [source](std::string id) {
            return assistantTranscriptionCompleted(source, std::move(id));
        };
        ports.endedWithoutRecording = [](const std::string& id) {
            return ExecutedCallPlanRegistry::instance().didCallEndWithoutRecording(id);
        };
        ports.listenExecuted = [](std::function<void(std::string, std::string)> onExecuted) {
            return SubscriptionManager::instance().callAiInsightExecutedStream.listen(
                [onExecuted](const graphql::MutationSaveCallAiInsightsResult& result) {
                    onExecuted(result.user_call_data_id.value_or(""), result.Message.value_or(""));
                });
        };
        ports.listenSummaryDone = [](std::function<void(std::string)> onDone) {
            return SubscriptionManager::instance().callPlanEvents.listen(
                [onDone](const CallPlanEvent& event) {
                    if (event.kind == CallPlanEvent::Kind::executedWithSummary)
                        onDone(event.cdrCallId);
                });
        };
        return ports;
    };
    hooks.openAssistant = [app](const call_details::AssistantRowRecord& record,
                                const call_details::AssistantRowCall& call) {
        KestraAnalyticsFields fields;
        fields.cdrCallId = record.cdrCallId;
        fields.pageSource = "callDetails";
        KestraAnalytics::trackRaw(record.contactId, "RE Vuvoruzov Opened from Call Details",
                                  fields);
        // The panel opens on this call: its results, its length and when it ended.
        AppShowKestraInsightsEvent show{record.contactId, call.phoneNumber, false};
        show.cdrCallId = record.cdrCallId;
        show.callDurationSeconds = call.durationSeconds;
        if (!call.interactionId.empty())
            show.interactionId = call.interactionId;
        show.callEndedAt = call.endedAt();
        app->add(std::move(show));
    };
    // The live call's historical-summary panel shows what the shell asked for and got.
    hooks.listenSummaries = [app](call_details::CallDetailsHooks::SummariesListener onSummaries) {
        return app->listenEvents([onSummaries = std::move(onSummaries)](const AppEvent& event) {
            if (std::holds_alternative<AppRequestHistoricalSummaryEvent>(event))
                onSummaries(std::nullopt);
            else if (const auto* answer = std::get_if<AppResultHistoricalSummaryEvent>(&event))
                onSummaries(answer->summaries);
        });
    };
    if (shell.navigation()) {
        hooks.back = [&shell] { shell.back(); };
        hooks.routeExtra = [&shell] { return shell.routeExtra(); };
        hooks.listenAskedAgain = [&shell](
                                     const nlohmann::ordered_json& page,
                                     std::function<void(const nlohmann::ordered_json&)> onAgain) {
            Router* router = shell.router();
            if (!router)
                return Subscription();
            const std::string key = pageKey(Location{std::string(routes::kCallDetails), {}, page});
            return router->listenAsked([key, onAgain = std::move(onAgain)](const Location& asked) {
                if (pageKey(asked) == key)
                    onAgain(asked.extra);
            });
        };
        hooks.push = [&shell](const std::string& location, const nlohmann::ordered_json& extra) {
            shell.push(location, extra);
        };
        hooks.openConversation = [&shell](const std::string& number, const std::string& contactId,
                                          const std::string& contactName) {
            shell.openConversation(number, contactId, contactName);
        };
        // The dial pad's make-call: it places the call beside a live one and never resets it.
        hooks.call = [&shell](const nlohmann::ordered_json& party) {
            shell.callAndShowKeypad(party);
        };
    }
    call_details::CallDetailsScope::attach(
        sessionContext.engine, std::make_unique<call_details::CallDetailsScope>(
                                   *context.clock, AppStorage::instance(), std::move(hooks)));
}

}  // namespace

std::optional<call_details::PanelSavedNote> panelSavedNoteOf(
    const notes::NotesCategoryState& state) {
    // The outcome is read without a check from here on, so a state without one must leave at this
    // point.
    if (state.kind != notes::NotesCategoryState::Kind::NoteSavedOrFailed || !state.outcome)
        return std::nullopt;
    // With no note typed the note's write is skipped; an AI AutoNote accepted in the same save
    // is then all that was saved.
    const bool autoNoteOnly = state.outcome->message == notes::NotesCategoryBloc::kSkipped &&
                              state.autoNote && state.autoNote->isAccepted();
    // A panel closed after the call without a save hands the call over to the details too.
    if (!state.outcome->success && !autoNoteOnly && !state.outcome->handedOver)
        return std::nullopt;
    // Three endings get here: a successful save, a save that just accepted the AI AutoNote, and a
    // panel closed with the call handed over. Of these, only the successful save can carry a typed
    // note. Both ids go along, because the page accepts a match on either.
    call_details::PanelSavedNote saved;
    saved.sessionId = state.sessionId;
    saved.cdrCallId = state.cdrCallId;
    // The panel's typed text is the note it saved; a kept draft gives the rest.
    if (state.outcome->success && (state.draft || state.isManualNoteNotEmpty())) {
        Note note = state.draft.value_or(Note{});
        // A draft's own session id wins over the state's; a note started from nothing takes the
        // state's.
        if (note.sessionId.empty())
            note.sessionId = state.sessionId;
        // The typed text replaces the draft's whenever it is set, even when it is empty, so a
        // draft whose text was cleared does not bring the old words back.
        if (state.manualNote)
            note.notes = *state.manualNote;
        if (state.selected)
            note.callCategory = state.selected->name;
        saved.note = std::move(note);
    }
    // Passed on as the state has it, accepted or not; the page decides what to show.
    saved.autoNote = state.autoNote;
    return saved;
}

// The class is local to this source, so callers get it as a FamilyBinding and own it.
std::unique_ptr<FamilyBinding> makeCallDetailsBinding(SessionContext& context) {
    return std::make_unique<CallDetailsBinding>(context);
}

}  // namespace vennari
