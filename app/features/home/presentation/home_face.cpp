/*
 * Gives the home screen's QML its values and passes the user's taps on. build creates the state
 * holders for the panel, the modal and the assistant, then listens to them and to the tabs, the
 * router, the application state and the calls. Most changes end in the one stateChanged signal,
 * after which QML reads the getters again; these compute their answers from the holders' current
 * states. Actions go the other way, through the navigation helpers, the application state holder
 * or the screen's own cubit. Until build has run, the getters answer with defaults.
 */
#include "app/features/home/presentation/home_face.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>

#include "app/bloc/app_bloc.h"
#include "app/bloc/modal_overlay_bloc.h"
#include "app/core/navigation/router.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/presentation/call_face.h"
#include "app/features/home/bloc/bottom_nav_cubit.h"
#include "app/features/home/bloc/home_screen_cubit.h"
#include "app/features/home/bloc/kestra_panel_controller.h"
#include "app/features/home/bloc/resume_to_call.h"
#include "app/features/home/presentation/route_views.h"
#include "app/loggers/app_logger.h"
#include "app/main/app_scope.h"
#include "app/main/app_session.h"
#include "app/services/qt_app_lifecycle.h"
#include "app/utils/date_time_text.h"
#include "app/utils/window_manager_helper/window_manager_helper.h"

namespace vennari {
namespace {
// The side panels: each one's title and its view, by its name in the table of views.
struct SidePanel {
    AppStateKind kind;
    const char* title;
    const char* view;
};

// The kinds listed here are those to which HomeScreenCubit::panelShare gives a height, and the two
// must stay in step: a kind missing here rises as a panel with no title or view, and one missing
// there never rises.
constexpr SidePanel kSidePanels[] = {
    {AppStateKind::ShowAdd2Call, "Add to call", "AddOrTransferPanel"},
    {AppStateKind::ShowTransferCall, "Transfer call", "AddOrTransferPanel"},
    {AppStateKind::ShowAiAssistCall, "Historical summary", "AiAssistPanel"},
    {AppStateKind::ShowCallRating, "Call feedback", "CallRatingPanel"},
    {AppStateKind::ShowAddNote, "Notes", "NotesPanel"},
    {AppStateKind::ShowAudioSetting, "Audio settings", "AudioSettingsPanel"},
    {AppStateKind::ShowDeskPhoneNotePanel, "Desk phone notes", "NotesPanel"},
    {AppStateKind::ShowKeyboardCall, "Keypad", "KeypadPanel"},
    {AppStateKind::ShowSelectDefaultContactCall, "CRM SYNC CONTACT", "DefaultContactPanel"},
    {AppStateKind::ShowSlidingBoxTeam, "FILTER COLLEAGUES", "TeamFilterPanel"},
    {AppStateKind::ShowSlidingBoxContact, "FILTER CONTACTS", "ContactFilterPanel"},
    {AppStateKind::ShowSlidingBoxBulkContactSharing, "SHARE WITH ORGANIZATION",
     "ShareContactsPanel"},
    {AppStateKind::ShowSlidingBoxImportContact, "IMPORT CONTACTS FROM PHONE", "ImportContactsPage"},
    {AppStateKind::AiAutonoteSlidingBox, "AutoNote", "AutoNotePanel"},
    {AppStateKind::ShowParticipantsCall, "Participants", "ParticipantsPanel"},
    {AppStateKind::ShowTranscriptionSlidingBox, "TRANSCRIPTION", "TranscriptionPanel"},
    {AppStateKind::ShowSmsTranscriptionSlidingBox, "SMS TRANSCRIPTION", "SmsTranscriptionPanel"},
    {AppStateKind::ShowHistoricalSummarySlidingBox, "HISTORICAL SUMMARY", "EarlierCallsPanel"},
    {AppStateKind::ShowCallSummarySlidingBox, "SUMMARY", "CallSummaryPanel"},
};

// Null for a kind with no panel, such as Initial; the callers turn that into an empty title or
// source.
const SidePanel* sidePanelOf(AppStateKind kind) {
    for (const auto& panel : kSidePanels)
        if (panel.kind == kind)
            return &panel;
    return nullptr;
}
}  // namespace

HomeFace::HomeFace(QObject* parent) : ScopedFace(parent) {}

// The subscriptions are cancelled before any member is destroyed, because their callbacks use the
// assistant, the modal buttons and the scope. The modal holder is closed after that, so nothing it
// may still emit is heard here.
HomeFace::~HomeFace() {
    _recordingStarts.cancel();
    _callChanges.cancel();
    _assistantChanges.cancel();
    _routeChanges.cancel();
    _modalChanges.cancel();
    _appChanges.cancel();
    _tabChanges.cancel();
    if (_modal)
        _modal->close();
}

// The engine keeps a compiled view while a component of it lives; these live with the screen.
void HomeFace::preloadTabPages() {
    // Null when the face was not created by a QML engine; there is then nothing to compile for.
    QQmlEngine* engine = qmlEngine(this);
    if (!engine)
        return;
    for (const QString& view : RouteViewsFace::tabPageSources())
        new QQmlComponent(engine, QUrl(view), QQmlComponent::Asynchronous, this);
}

// The order matters: the holders exist before their listeners are attached, and the assistant
// before followCalls, which hands it the current call state at once.
void HomeFace::build(AppScope& scope) {
    _scope = &scope;
    // A second after the screen is up (its first frame and first loads done), the tab pages'
    // views are compiled in the background, so that no tab's first visit waits for that.
    QTimer::singleShot(1000, this, &HomeFace::preloadTabPages);
    // The call screens offer a panel only when it has a view here.
    dial::CallScope::setPanelLookup(
        [](const QString& view) { return !RouteViewsFace::source(view).isEmpty(); });
    _screen = std::make_unique<HomeScreenCubit>(scope.appBloc(), scope.clock());
    _modal = std::make_unique<ModalOverlayBloc>(scope.appBloc());
    // Without the signed-in session (a view tested on its own) no call is ever up.
    auto* session = scope.session();
    std::function<bool()> inActiveCall = [] { return false; };
    // The session is captured as a bare pointer, here and for the resume handling below, so it
    // must outlive both holders.
    if (session)
        inActiveCall = [session] { return session->hasActiveCalls(); };
    _assistant = std::make_unique<KestraPanelController>(
        scope.appBloc(), scope.clock(), WindowManagerHelper::control(), std::move(inActiveCall),
        session ? session->kestraFacts() : nullptr);
    follow(*_screen);
    // The tab dots are brought up to date before the signal, so that a binding it wakes doesn't
    // read old counters.
    auto changed = [this] {
        refreshTabs();
        Q_EMIT stateChanged();
    };
    _tabChanges = scope.tabs().listen([changed](const int&) { changed(); });
    _appChanges = scope.appBloc().listen([changed](const AppState&) { changed(); });
    _modalChanges = _modal->listen([this, changed](const ModalOverlayState& state) {
        // The buttons are replaced before the signal goes out, so that QML never pairs a new
        // modal's title with the previous modal's buttons.
        _modalButtons.show(state.modal);
        changed();
    });
    _routeChanges = scope.router().listen([changed](const RouterState&) { changed(); });
    _assistantChanges = _assistant->listen([changed](const KestraPanelState&) { changed(); });
    if (auto* calls = session ? session->callBloc() : nullptr)
        followCalls(*calls);
    if (session)
        _resume = std::make_unique<ResumeToCall>(
            QtAppLifecycle::instance(), [session] { return session->hasActiveCalls(); },
            [this] {
                if (_scope)
                    _scope->navigation().navigateToKeypad();
            });
    // The bar shows the tab of the route the screen opened on; a route of no tab leaves it.
    auto root = shellTabRootForPath(scope.router().currentPath());
    // A path under no tab root selects the keypad, index 2.
    scope.tabs().select(root ? shellTabIndex(*root) : BottomNavCubit::kKeypad);
    // Fills the tab dots now, without waiting for a first change to reach a listener.
    refreshTabs();
}

// The same handler runs once for the current state and then for each later one, so a call already
// up when the screen is built is noticed too.
void HomeFace::followCalls(callbloc::CallBloc& calls) {
    auto follow = [this](const callbloc::CallState& next) {
        // Read before it is overwritten, to find the moment a call comes up. The drawer is closed
        // only at that moment, so a user who opens it again during the call keeps it open.
        bool wasInCall = _callUp;
        _callUp = next.isInCall();
        // The call's screen takes the keypad page, where the side menu opens: a call that comes
        // up (one ringing in above all) is not left behind the open menu.
        if (!wasInCall && _callUp && _scope && _scope->navigation().drawerOpen()) {
            Log::printWrapped("NavManager: a call came up: closing drawer");
            _scope->navigation().closeDrawer();
        }
        // The assistant gets each state, not just the start and end of a call, because it tells
        // ringing from answered and watches conferences.
        _assistant->followCallState(next);
        // A step within a call, such as ringing to connected, leaves inCall unchanged if both
        // count as in a call, so no signal is sent for it.
        if (wasInCall != _callUp)
            Q_EMIT stateChanged();
    };
    follow(calls.state());
    _callChanges = calls.listen(follow);
    _recordingStarts = calls.recordingStartedCalls().listen(
        [this](const std::string& callId) { _assistant->recordingStarted(callId); });
}

// True only while the keypad tab shows the call: with a call up and tab 1 selected it is false.
bool HomeFace::inCall() const {
    return _callUp && tab() == BottomNavCubit::kKeypad;
}

void HomeFace::refreshTabs() {
    if (_scope)
        _tabs.update(_scope->tabs().state(), _scope->appBloc().state().counts);
}

int HomeFace::tab() const {
    return _scope ? _scope->tabs().state() : BottomNavCubit::kKeypad;
}
bool HomeFace::slideUpVisible() const {
    return _screen && _screen->state().slideUpVisible;
}
QString HomeFace::panelName() const {
    return _screen ? QString::fromLatin1(appStateName(_screen->state().panel)) : QString();
}
QString HomeFace::panelTitle() const {
    if (!_screen)
        return QString();
    // Voicemail and call transcriptions share one kind and one view; the flag taken from the
    // request tells them apart.
    if (_screen->state().panel == AppStateKind::ShowTranscriptionSlidingBox &&
        _screen->state().panelVoicemail)
        return QStringLiteral("Voicemail Transcription");
    const SidePanel* panel = sidePanelOf(_screen->state().panel);
    return QString::fromLatin1(panel ? panel->title : "");
}
// Differs from panelTitle for the audio settings alone: "Audio Settings" here, "Audio settings"
// there.
QString HomeFace::panelTitleLabel() const {
    if (_screen && _screen->state().panel == AppStateKind::ShowAudioSetting)
        return QStringLiteral("Audio Settings");
    return panelTitle();
}
QString HomeFace::panelCloseLabel() const {
    if (_screen && _screen->state().panel == AppStateKind::ShowAudioSetting)
        return QStringLiteral("Audio Settings cross close button");
    return QStringLiteral("Close");
}
QString HomeFace::panelSource() const {
    // The view comes from the one table of views, as the routes' pages do.
    if (!_screen)
        return {};
    const SidePanel* panel = sidePanelOf(_screen->state().panel);
    return panel ? RouteViewsFace::source(QString::fromLatin1(panel->view)) : QString();
}
// Add and transfer open the same view, AddOrTransferPanel, and this word tells it which of the two
// was asked for. Other panels get an empty string.
QString HomeFace::panelAction() const {
    if (!_screen)
        return {};
    switch (_screen->state().panel) {
        case AppStateKind::ShowAdd2Call:
            return QStringLiteral("add");
        case AppStateKind::ShowTransferCall:
            return QStringLiteral("transfer");
        default:
            return {};
    }
}
QString HomeFace::panelCallId() const {
    return _screen ? QString::fromStdString(_screen->state().panelCallId) : QString();
}
bool HomeFace::networkAssessmentHeld() const {
    return _screen && _screen->state().networkAssessmentHeld;
}
bool HomeFace::assistantContentVisible() const {
    return _assistant && _assistant->state().contentVisible;
}
bool HomeFace::assistantPersistent() const {
    return tab() == BottomNavCubit::kKeypad;
}
// Follows the request itself, not its visibility: it can be true while the content or the divider
// is hidden.
bool HomeFace::assistantHeld() const {
    return _assistant && _assistant->state().shown.has_value();
}
bool HomeFace::assistantDividerVisible() const {
    return _assistant && _assistant->state().dividerVisible;
}
QString HomeFace::assistantSource() const {
    return RouteViewsFace::source(QStringLiteral("InsightsPanel"));
}
namespace {
// Null when there is no controller, no request, or a request of another type, so the getters below
// need a single test. The pointer leads into the controller's state and must not be kept past its
// next change.
const appstate::Assistant* assistantRequest(const KestraPanelController* controller) {
    return controller && controller->state().shown
               ? controller->state().shown->as<appstate::Assistant>()
               : nullptr;
}
}  // namespace
QString HomeFace::assistantContactId() const {
    const auto* shown = assistantRequest(_assistant.get());
    return shown ? QString::fromStdString(shown->contactId) : QString();
}
QString HomeFace::assistantPhoneNumber() const {
    const auto* shown = assistantRequest(_assistant.get());
    return shown ? QString::fromStdString(shown->phoneNumber) : QString();
}
QString HomeFace::assistantCdrCallId() const {
    const auto* shown = assistantRequest(_assistant.get());
    return shown ? QString::fromStdString(shown->cdrCallId.value_or("")) : QString();
}
// -1 stands for an unknown duration, which keeps it apart from a real duration of 0 seconds.
int HomeFace::assistantCallDurationSeconds() const {
    const auto* shown = assistantRequest(_assistant.get());
    return shown && shown->callDurationSeconds ? int(*shown->callDurationSeconds) : -1;
}
QString HomeFace::assistantInteractionId() const {
    const auto* shown = assistantRequest(_assistant.get());
    return shown ? QString::fromStdString(shown->interactionId.value_or("")) : QString();
}
bool HomeFace::assistantFreshCallOpen() const {
    const auto* shown = assistantRequest(_assistant.get());
    return shown && shown->freshCallOpen;
}
QString HomeFace::assistantCallEndedAt() const {
    const auto* shown = assistantRequest(_assistant.get());
    return shown && shown->callEndedAt
               ? QString::fromStdString(toIso8601String(*shown->callEndedAt))
               : QString();
}
// A double because QML numbers are doubles, exact for whole numbers up to 2^53. 0 means no request
// is held.
double HomeFace::assistantOpenToken() const {
    return _assistant && _assistant->state().shown ? double(_assistant->state().shown->freshToken)
                                                   : 0.0;
}
// Needs both the flag and a modal, so QML is never told to show one whose title and text would be
// empty.
bool HomeFace::modalVisible() const {
    return _modal && _modal->state().isVisible && _modal->state().modal;
}
HomeFace::ModalView HomeFace::modalView() const {
    if (!_modal || !_modal->state().modal)
        return NoModal;
    switch (_modal->state().modal->view) {
        case AppModal::View::alert:
            return AlertModal;
    }
    return NoModal;
}
QString HomeFace::modalTitle() const {
    return _modal && _modal->state().modal ? QString::fromStdString(_modal->state().modal->title)
                                           : QString();
}
QString HomeFace::modalText() const {
    return _modal && _modal->state().modal ? QString::fromStdString(_modal->state().modal->text)
                                           : QString();
}
bool HomeFace::bottomBarVisible() const {
    // Tests for a prefix: rfind from position 0 gives 0 only when the path begins with the message
    // details route, so longer paths below it hide the bar as well. With no scope the bar shows.
    return !_scope ||
           _scope->router().currentPath().rfind(std::string(routes::kMessageDetails), 0) != 0;
}

void HomeFace::tapTab(int index) {
    // Indexes run from 0 to the number of tab roots less one; others are ignored, as is a tap
    // before build.
    if (!_scope || index < 0 || index >= int(kShellTabRoots.size()))
        return;
    // The panel goes down on every valid tap, before the navigation, even when the tapped tab is
    // already selected.
    if (_screen)
        _screen->hideSlideUp();
    _scope->navigation().tapTab(index);
}

void HomeFace::hideSlideUp() {
    if (_screen)
        _screen->hideSlideUp();
}

void HomeFace::dismissModal() {
    // The modal is not changed here: the request goes to the application state holder, over which
    // the modal holder is built.
    if (_scope)
        _scope->appBloc().add(AppDismissModalEvent{});
}

void HomeFace::pressModalButton(int index) {
    if (!_scope || !_modal || !_modal->state().isVisible)
        return;
    const AppModalView modal = _modal->state().modal;  // the action may replace the state's
    // The index comes from QML and may be older than the modal now held, so it is checked against
    // this modal's buttons.
    if (!modal || index < 0 || index >= int(modal->buttons.size()))
        return;
    // The dismissal is sent before the action runs, so that a modal the action asks for comes
    // after it and isn't the one dismissed.
    _scope->appBloc().add(AppDismissModalEvent{});
    // A button without an action just closes the modal.
    if (const auto& action = modal->buttons[size_t(index)].onPressed)
        action();
}

void HomeFace::closeNetworkAssessment() {
    if (_screen)
        _screen->dropNetworkAssessment();
}

double HomeFace::sliderHeight() const {
    // The panel's kind outlives its lowering, so the height holds while it goes down: ShowAddNote
    // on a screen 800 high stays at 640 + 0.65 = 640.65, if there is room and no keyboard. Without
    // a cubit the kind is Initial, which gives at most 1.25.
    auto kind = _screen ? _screen->state().panel : AppStateKind::Initial;
    return HomeScreenCubit::sliderHeight(kind, _screenHeight, _keyboardInset, _availableHeight);
}

}  // namespace vennari
