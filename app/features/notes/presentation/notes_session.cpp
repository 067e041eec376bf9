#include "app/features/notes/presentation/notes_session.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <optional>
#include <utility>
#include <vector>

#include "app/bloc/app_bloc.h"
#include "app/bloc/app_event.h"
#include "app/bloc/app_modal.h"
#include "app/core/state/run_detached.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/notes/bloc/auto_note_polls.h"
#include "app/features/notes/bloc/call_rating_bloc.h"
#include "app/features/notes/bloc/notes_category_bloc.h"
#include "app/features/notes/data/auto_note_use_case.h"
#include "app/features/notes/data/note_service.h"
#include "app/features/notes/presentation/native_program_service.h"
#include "app/features/notes/presentation/notes_scope.h"
#include "app/loggers/app_logger.h"
#include "app/services/analytics_services.h"
#include "app/services/domain/small_services.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"
#include "app/utils/url_launcher.h"
#include "platform/pinned_program/pinned_program.h"

namespace vennari::notes {

namespace {

std::string text(const nlohmann::ordered_json& map, const char* key) {
    if (!map.is_object())
        return {};
    auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool anonymous(const nlohmann::ordered_json& party) {
    const auto type = text(party, "participantType");
    return type == "Anonymous" || type == "ANONYMOUS";
}

NotesCategoryBloc::Ports servicePorts(NotesSession::Parts& parts) {
    NotesCategoryBloc::Ports ports;
    ports.fetchCategories =
        [](std::optional<std::string> entity) -> QCoro::Task<std::vector<NoteCategory>> {
        CategoryService service;
        auto pending = service.fetchCategories(std::move(entity));
        const auto answer = co_await std::move(pending);
        std::vector<NoteCategory> out;
        for (const auto& c : answer)
            out.push_back({c.id.value_or(""), c.name, c.externalId, c.entity});
        co_return out;
    };
    ports.createNote = &NoteService::createNote;
    ports.createCallCategory = [](std::string sessionId,
                                  std::string name) -> QCoro::Task<NotesCategoryBloc::Answer> {
        CallCategoryService service;
        auto pending = service.createCallCategory(
            std::move(sessionId), name.empty() ? std::nullopt : std::optional<std::string>(name));
        const auto [message, success] = co_await std::move(pending);
        co_return NotesCategoryBloc::Answer{success, message};
    };
    ports.createQueueCategory =
        [](std::string name, std::string interactionId) -> QCoro::Task<NotesCategoryBloc::Answer> {
        CallCategoryService service;
        auto pending = service.createQueueCategory(
            name.empty() ? std::nullopt : std::optional<std::string>(name),
            std::move(interactionId));
        const auto [message, success] = co_await std::move(pending);
        co_return NotesCategoryBloc::Answer{success, message};
    };
    ports.track = [](const std::string& event, const nlohmann::ordered_json& properties) {
        AnalyticsService::getInstance().track(event, properties);
    };
    const auto autoNotes = autoNoteServiceUseCase();
    ports.fetchTemplates =
        [fetch = autoNotes.fetchTemplates]() -> QCoro::Task<std::vector<NoteTemplate>> {
        auto pending = fetch();
        const auto templates = co_await std::move(pending);
        std::vector<NoteTemplate> out;
        for (const auto& t : templates)
            out.push_back({t.templateId.value_or(""), t.name.value_or("")});
        co_return out;
    };
    ports.createAutonote = autoNotes.createAutonote;
    ports.updateAutonote = [update = autoNotes.updateAutonote](
                               std::string text, std::string status,
                               std::string cdrCallId) -> QCoro::Task<NotesCategoryBloc::Answer> {
        auto pending = update(std::move(text), std::move(status), std::move(cdrCallId));
        const auto answer = co_await std::move(pending);
        co_return NotesCategoryBloc::Answer{answer.success, answer.message};
    };
    ports.toast = parts.toast;
    ports.crmRestricted = parts.crmRestricted;
    return ports;
}

// A rating leaves as one analytics event and nothing else.
QCoro::Task<bool> submitRating(CallRatingRecord record) {
    try {
        AnalyticsService::getInstance().track("call_quality_feedback_submitted",
                                              record.toSegmentProperties(nowDateTime()));
        co_return true;
    } catch (const std::exception& error) {
        Log::printWrapped(std::string("CallRatingRemoteDataSource: submitCallRating failed - ") +
                          error.what());
        co_return false;
    }
}

}  // namespace

std::string text(const QString& value) {
    return value.toStdString();
}

// The build's settings of the network assessment; an outside address may replace the test
// server (as the sandbox's test runs do).
AssessmentHooks assessmentSettings() {
    AssessmentHooks hooks;
    hooks.americasServer = VENNARI_ASSESSMENT_SERVER_AMERICAS;
    hooks.europeServer = VENNARI_ASSESSMENT_SERVER_EUROPE;
    if (qEnvironmentVariableIsSet("VENNARI_ASSESSMENT_SERVER")) {
        hooks.americasServer = text(qEnvironmentVariable("VENNARI_ASSESSMENT_SERVER"));
        hooks.europeServer = hooks.americasServer;
    }
    hooks.supportEmail = VENNARI_SUPPORT_EMAIL;
    hooks.vendorDomain = VENNARI_NETWORK_TEST_VENDOR_DOMAIN;
    hooks.pageTemplate = [] {
        QFile page(QStringLiteral(":/vennari/assets/html/network_assessment.html"));
        if (!page.open(QIODevice::ReadOnly))
            return std::string();
        return page.readAll().toStdString();
    };
    return hooks;
}

NotesSession::NotesSession(QQmlEngine& engine, Parts parts)
    : _app(parts.app),
      _calls(parts.calls),
      _bloc(std::make_unique<NotesCategoryBloc>(servicePorts(parts))),
      _deskPhone(std::make_unique<NotesCategoryBloc>(servicePorts(parts), "DeskPhoneBloc")),
      _rating(std::make_unique<CallRatingBloc>(&submitRating)),
      _native(std::make_unique<NativeProgramService>(platform::makePinnedPrograms(),
                                                     VENNARI_NETWORK_TEST_PROGRAM_URL,
                                                     VENNARI_NETWORK_TEST_PROGRAM_SHA256)),
      _assessedRating(std::make_shared<nlohmann::ordered_json>()) {
    const auto autoNotes = autoNoteServiceUseCase();
    AutoNotePolls::Ports waits{autoNotes.getAutonote, autoNotes.recordingUrl};
    if (parts.clock)
        _polls = std::make_unique<AutoNotePolls>(*parts.clock, std::move(waits));
    NotesHooks hooks;
    auto* app = parts.app;
    auto* calls = parts.calls;
    hooks.request = [app]() -> std::optional<NotesPanelRequest> {
        if (!app)
            return std::nullopt;
        const auto& state = app->state();
        NotesPanelRequest request;
        if (const auto* note =
                state.kind == AppStateKind::ShowAddNote ? state.as<appstate::Note>() : nullptr) {
            request.sessionId = note->lumoraCallId;
            request.cdrCallId = note->cdrCallId.value_or("");
            request.contactId = note->contactId;
            request.phoneNumber = note->phoneNumber;
            request.contactEntity = note->entity;
            request.isRecorded = note->isRecording.value_or(false);
            return request;
        }
        const auto* desk = state.kind == AppStateKind::ShowDeskPhoneNotePanel
                               ? state.as<appstate::DeskPhoneNote>()
                               : nullptr;
        if (!desk)
            return std::nullopt;
        // The live-feed entry the panel was asked for.
        request.deskPhone = true;
        request.interactionId = desk->call.interactionId.value_or("");
        request.sessionId = desk->call.callId;
        request.cdrCallId = desk->call.cdrCallId.value_or("");
        request.contactId = desk->call.contactId.value_or("");
        request.phoneNumber = desk->call.calleePhoneNumber.value_or("");
        request.contactEntity = desk->entity;
        request.isRecorded = desk->isRecording.value_or(false);
        return request;
    };
    hooks.currentCall = [calls]() -> std::optional<NotesCallFacts> {
        if (!calls || !calls->state().call)
            return std::nullopt;
        const auto& call = *calls->state().call;
        NotesCallFacts facts;
        facts.connected = call.isConfirmed && !call.isEnded;
        facts.lumoraCallId = call.lumoraCallId;
        facts.queueInteractionId = call.queueInteractionId;
        const auto first = call.participants.empty() ? nlohmann::ordered_json::object()
                                                     : call.participants.front();
        if (call.contact)
            facts.contactId = call.contact->id;
        else if (!anonymous(first))
            facts.contactId = text(first, "id");
        facts.phoneNumber = text(first, "number");
        if (call.contact && call.contact->entity)
            facts.entity = call.contact->entity;
        else if (!text(first, "entity").empty())
            facts.entity = text(first, "entity");
        else if (first.contains("data") && !text(first["data"], "entity").empty())
            facts.entity = text(first["data"], "entity");
        return facts;
    };
    hooks.callChanges = [calls](std::function<void()> changed) {
        if (!calls)
            return Subscription();
        return calls->listen(
            [changed = std::move(changed)](const callbloc::CallState&) { changed(); });
    };
    hooks.crmIntegrationName = []() -> QCoro::Task<std::optional<std::string>> {
        CategoryService service;
        auto pending = service.getCrmIntegrationName();
        co_return co_await std::move(pending);
    };
    hooks.dismiss = [app] {
        if (app)
            app->add(OnAppDismissSlidingBoxEvent{});
    };
    hooks.track = [](const std::string& event, const nlohmann::ordered_json& properties) {
        AnalyticsService::getInstance().track(event, properties);
    };
    hooks.ratingRequest = [app]() -> std::optional<CallRatingRequest> {
        const auto* rating = app && app->state().kind == AppStateKind::ShowCallRating
                                 ? app->state().as<appstate::Rating>()
                                 : nullptr;
        if (!rating)
            return std::nullopt;
        CallRatingRequest request;
        request.callId = rating->callId;
        if (!rating->record.empty())
            request.record = CallRatingRecord::fromJsonText(rating->record);
        request.fromCallDetails = rating->fromCallDetails;
        return request;
    };
    hooks.showDialog = [app](const NotesDialog& dialog) {
        if (!app)
            return;
        std::vector<AppModalButton> buttons;
        if (!dialog.secondary.empty())
            buttons.push_back({dialog.secondary, false, "", dialog.onSecondary});
        buttons.push_back({dialog.primary, true, "", dialog.onPrimary});
        app->add(AppShowModalEvent{AppModal::alert(dialog.title, dialog.text, std::move(buttons))});
    };
    hooks.now = [] { return nowDateTime(); };
    auto assessed = _assessedRating;
    hooks.runAssessment = [app, assessed](const nlohmann::ordered_json& record) {
        if (!app)
            return;
        *assessed = record;
        app->add(AppShowNetworkAssessmentOverlayEvent{record.dump()});
    };
    hooks.assessment = assessmentSettings();
    hooks.assessment.userLocale = parts.userLocale;
    hooks.assessment.ratingProperties = [assessed] {
        if (!assessed->is_object())
            return nlohmann::ordered_json();
        return CallRatingRecord::fromJsonText(assessed->dump()).ratingProperties();
    };
    hooks.assessment.native = _native.get();
    hooks.assessment.clock = parts.clock;
    hooks.assessment.closed = [app] {
        if (app)
            app->add(AppDismissNetworkAssessmentOverlayEvent{});
    };
    hooks.assessment.toast = parts.toast;
    hooks.assessment.copy = [](const std::string& value) {
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setText(QString::fromStdString(value));
    };
    hooks.assessment.openMail = [](const std::string& address) {
        runDetached(UrlLauncher::launch(address));
    };
    hooks.assessment.callConnected = [calls](std::function<void()> connected) {
        if (!calls)
            return Subscription();
        auto was = std::make_shared<bool>(false);
        return calls->listen([connected = std::move(connected), was](const callbloc::CallState& s) {
            const bool now = s.call && s.call->isConfirmed && !s.call->isEnded;
            if (now && !*was)
                connected();
            *was = now;
        });
    };
    // The live calls' reads go to the faces as the session was handed them.
    NotesLiveCalls& liveCalls = hooks;
    liveCalls = parts;
    if (auto* polls = _polls.get()) {
        hooks.pollRecording = [polls](std::string cdrCallId) {
            return polls->pollRecording(std::move(cdrCallId));
        };
        hooks.pollAutonote = [polls](std::string cdrCallId) {
            return polls->pollAutonote(std::move(cdrCallId));
        };
    }
    _scope = &NotesScope::attach(
        engine,
        std::make_unique<NotesScope>(*_bloc, std::move(hooks), _rating.get(), _deskPhone.get()));
}

bool NotesSession::holdsTypedNote() const {
    return _bloc->state().isManualNoteNotEmpty() || _deskPhone->state().isManualNoteNotEmpty();
}

void NotesSession::addNote(const std::string& contactId, const std::string& number,
                           const std::string& body, const std::optional<std::string>& contactEntity,
                           const NoteCall& panelCall) {
    const auto* live = _calls && _calls->state().call ? &*_calls->state().call : nullptr;
    // A live call other than the panel's (the panel stays on an ended call) is not the note's.
    const auto* call =
        live && (panelCall.cdrCallId.empty() || live->cdrCallId == panelCall.cdrCallId) ? live
                                                                                        : nullptr;
    const std::string sessionId = call ? call->lumoraCallId : std::string();
    const std::string cdrCallId =
        call && !call->cdrCallId.empty() ? call->cdrCallId : panelCall.cdrCallId;
    const std::string interactionId = call ? call->queueInteractionId : panelCall.interactionId;
    Note note;
    note.sessionId = sessionId;
    note.contactId = contactId;
    note.participantPhoneNumber = number;
    note.notes = ascii::trim(body);
    note.subject = "Call Note";
    note.interactionType = "CallNotes";
    _bloc->openFor(sessionId, interactionId);
    _bloc->changeNote(body, note);
    if (!_app)
        return;
    AppShowNoteSlidingBoxEvent open;
    open.lumoraCallId = sessionId;
    open.cdrCallId = cdrCallId;
    if (!contactId.empty())
        open.contactId = contactId;
    if (!number.empty())
        open.phoneNumber = number;
    open.entity = contactEntity;
    if (call)
        open.isRecording = call->isRecorded;
    _app->add(std::move(open));
}

NotesSession::~NotesSession() {
    if (_scope)
        delete _scope.data();
    _polls.reset();
    _rating->close();
    _deskPhone->close();
    _bloc->close();
}

}  // namespace vennari::notes
