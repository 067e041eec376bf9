/*
 * Draws the calls page from the session's history holders and turns taps, typing and scrolling
 * back into events for them. Data flows one way: a holder publishes a list, the face keeps it as
 * its entries, maps them to rows and puts these in its model. Taps come back with a row's key,
 * which finds both the drawn row and the entry behind it. The faces work through a shared scope
 * that leads to the holders, navigation, tracking and permissions. Each build attaches its
 * listeners before it sends the opening events, and the methods called from outside do nothing
 * while there is no scope.
 */
#include "app/features/history/presentation/history_faces.h"

#include <QPointer>
#include <QQmlEngine>
#include <QUrlQuery>
#include <chrono>

#include <qcoro/qcorotask.h>

#include "app/bloc/app_bloc.h"
#include "app/core/state/find_by.h"
#include "app/core/state/run_detached.h"
#include "app/features/history/presentation/history_actions.h"
#include "app/features/history/presentation/history_faces_support.h"
#include "app/features/history/presentation/history_rows.h"
#include "app/features/history/presentation/history_scope.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

using namespace std::chrono_literals;
using namespace history_faces_detail;
using history::Row;

namespace {

// These waits are handed to the named timers: the first delays asking for a further page, the
// other two are how long a chosen pill ignores being chosen again.
constexpr auto kLoadMoreWait = 400ms;
constexpr auto kPillHold = 500ms;
constexpr auto kLiveFeedPillHold = 800ms;
// Where a call row's actions lead.
constexpr const char* kCallDetailsView = "CallDetailsRoot";
constexpr const char* kCallDetailsRoute = "/calls/call-details";
constexpr const char* kContactRoute = "/contacts/contacts-details";
// The contacts' question for a number without a contact (a new one or an existing one).
constexpr const char* kSaveContactRoute = "/save-contact";
constexpr const char* kSaveContactView = "SaveContactChoice";

// Lets a cleared search box reach the holder as no query at all instead of as a search for an
// empty text.
std::optional<std::string> noneWhenEmpty(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

PillListFace::PillListFace(const QList<QByteArray>& roles, QObject* parent)
    : ScopedFace(parent), _model(roles) {}

PillListFace::~PillListFace() = default;

// Returns true when the caller may go on and send its filter events, false when this same pill is
// still held. Only a repeat is refused: with pill 1 held, a tap on 2 passes and moves the hold to
// 2. The value -1 matches no pill, since the choose methods reject negative numbers before they
// call this.
bool PillListFace::holdPill(int filter, const char* wait, std::chrono::milliseconds hold) {
    if (filter == _heldPill)
        return false;
    _heldPill = filter;
    _waits->run(wait, hold, [this, filter] {
        // Another pill may have taken the hold in the meantime. If 1 was held and then 2, the end
        // of the wait for 1 must leave the hold on 2.
        if (_heldPill == filter)
            _heldPill = -1;
    });
    return true;
}

// --- Calls page tabs --------------------------------------------------------------------

namespace {

// One tab as drawn and as reported: the key identifies its row, the view tells which page it
// shows, and the screen is the name reported when the tab is selected. The direct and queue tabs
// report the same screen name.
struct TabSpec {
    const char* label;
    const char* accessibleName;
    const char* key;
    CallsTabsFace::View view;
    const char* screen;
};
constexpr TabSpec kLiveFeedTab{"LIVE FEED", "Live Feed", "live", CallsTabsFace::LiveFeedView,
                               "Live Feed"};
constexpr TabSpec kDirectTab{"DIRECT", "Direct calls tab", "direct", CallsTabsFace::DirectView,
                             "HistoryAllTab"};
constexpr TabSpec kQueuesTab{"QUEUES", "Queue calls tab", "queues", CallsTabsFace::QueuesView,
                             "HistoryAllTab"};
constexpr TabSpec kVoicemailTab{"VOICEMAIL", "Voicemails tab", "voicemail",
                                CallsTabsFace::VoicemailView, "Voicemail"};

// The position in this list is the tab's index everywhere in the class, so an index has a meaning
// only together with the layout. Index 1 is the direct tab with four tabs but the queue tab with
// three.
std::vector<TabSpec> layoutOf(bool fourTabs) {
    if (fourTabs)
        return {kLiveFeedTab, kDirectTab, kQueuesTab, kVoicemailTab};
    return {kDirectTab, kQueuesTab, kVoicemailTab};
}

}  // namespace

CallsTabsFace::CallsTabsFace(QObject* parent)
    : ScopedFace(parent), _tabs({"label", "accessibleName", "view", "dot"}) {
    // Fills the tabs before a scope exists; the voicemail dot stays off until build draws them
    // again.
    refresh();
}

CallsTabsFace::~CallsTabsFace() {
    if (_built)
        Log::d("CallsPage DISPOSED -> " + std::to_string(reinterpret_cast<quintptr>(this)));
}

// Settles the layout first, then the tab to open, then the rows. The layout has to come first
// because the default tab, the range check and the rows all depend on it.
void CallsTabsFace::build(HistoryScope& scope) {
    Log::d("CallsPage CREATED -> " + std::to_string(reinterpret_cast<quintptr>(this)));
    reportAppEvent("calls page made");
    _built = true;
    _fourTabs = scope.showsLiveFeed();
    if (scope.hooks().routeQuery) {
        const QUrlQuery query(QString::fromStdString(scope.hooks().routeQuery()));
        bool number = false;
        const int tab = query.queryItemValue(QStringLiteral("selectedTab")).toInt(&number);
        // A missing or non-numeric selectedTab counts as 0. This member keeps the number the link
        // asked for, while the corrected one goes to the current index below.
        _selectedTab = number ? tab : 0;
    }
    int chosen = _selectedTab;
    if (_fourTabs) {
        // A call in progress opens the live feed whatever the link asked for. Otherwise 0 is moved
        // to 1, the direct tab, and the feed is reset to all calls and fetched although another
        // tab is in front. A link with 2 stays at 2, the queue tab in this layout.
        if (scope.callInProgress()) {
            chosen = 0;
        } else {
            if (chosen == 0)
                chosen = 1;
            scope.holders().liveFeedFilter.add(OnAllLiveFeedFilterEvent{});
            scope.holders().liveFeed.add(FetchLiveFeedEvent{});
        }
    }
    // Only 0, 2 and 3 come from the application's links; anything else opens the first call
    // list rather than no tab.
    const int count = _fourTabs ? 4 : 3;
    // With three tabs the valid range is 0 to 2, so a link with 3 falls back to 0. With four tabs
    // 3 is the voicemail tab, and 4 or a negative number falls back to 1. Both fallbacks are the
    // direct tab.
    if (chosen < 0 || chosen >= count)
        chosen = _fourTabs ? 1 : 0;
    _current = chosen;
    if (auto* app = scope.appBloc())
        _app = app->listen([this](const AppState&) { refresh(); });
    // The rows made in the constructor may be for the other layout and had no scope to read the
    // voicemail count from, so they are replaced here without waiting for a change of the
    // application's state.
    refresh();
}

void CallsTabsFace::refresh() {
    const bool dot = _scope && _scope->appBloc() && _scope->appBloc()->state().counts.voicemail > 0;
    std::vector<Row> rows;
    for (const auto& tab : layoutOf(_fourTabs)) {
        Row row;
        row["key"] = QString::fromLatin1(tab.key);
        row["label"] = QString::fromLatin1(tab.label);
        row["accessibleName"] = QString::fromLatin1(tab.accessibleName);
        row["view"] = int(tab.view);
        row["dot"] = dot && tab.view == kVoicemailTab.view;
        rows.push_back(std::move(row));
    }
    _tabs.setRows(std::move(rows));
}

// Choosing the current tab again does nothing, so its screen is reported once per change. The
// index is stored before the signal, so whoever reads it in answer sees the new tab.
void CallsTabsFace::select(int index) {
    const auto layout = layoutOf(_fourTabs);
    if (index < 0 || index >= int(layout.size()) || index == _current)
        return;
    _current = index;
    if (_scope)
        _scope->screen(layout[size_t(index)].screen);
    Q_EMIT stateChanged();
}

// --- Direct calls -----------------------------------------------------------------------

namespace {

const QList<QByteArray> kCallRoles{
    "title",          "subtitle",  "direction",  "initials",  "time",      "length",
    "abandoned",      "queueName", "chipColor",  "number",    "contactId", "canMessage",
    "canOpenContact", "day",       "firstOfDay", "lastOfDay", "tint"};

}  // namespace

CallListFace::CallListFace(QObject* parent) : PillListFace(kCallRoles, parent) {}

CallListFace::~CallListFace() = default;

bool CallListFace::canCall() const {
    return _scope && _scope->canCall();
}
bool CallListFace::canConverse() const {
    return _scope && _scope->canOpenConversation();
}
bool CallListFace::detailsBuilt() const {
    return _scope && _scope->viewBuilt(kCallDetailsView);
}
bool CallListFace::canAssign() const {
    return _scope && _scope->canAssign();
}

// Compares the trimmed text with the last query sent, not with the last one typed, because the
// member is set only when the wait ends. After "ann" was sent, typing "ann " trims to the same
// text and sends nothing.
void CallListFace::search(const QString& typed) {
    if (!_scope)
        return;
    const std::string query = ascii::trim(text(typed));
    const SearchNames names = searchNames();
    if (_lastSearch == query) {
        Log::d(std::string(names.logPrefix) + ": " + names.noun +
               " search blocked: " + *_lastSearch);
        return;
    }
    _waits->run(names.wait, kSearchWait, [this, query, event = names.event] {
        _lastSearch = query;
        _scope->track(event, "callActivityTab");
        sendSearch(noneWhenEmpty(query));
    });
}

// The scope is tested first because the overrides of searching use it unchecked. While a search is
// active, scrolling asks for no further page.
void CallListFace::scrolled(double position, double extent) {
    if (!_scope || searching() || !nearTheEnd(position, extent))
        return;
    _waits->run("calls_debounce", kLoadMoreWait, [this] { loadMore(); });
}

void CallListFace::toggle(const QString& key) {
    _model.toggle(key);
}

void CallListFace::copyNumber(const QString& key) {
    if (const Row* row = _model.find(key); row && _scope)
        _scope->copyPhoneNumber(text(row->value("number").toString()), "callActivityTab");
}

// Needs both the drawn row and the call behind it, so a tap on a row that has since left the list
// is ignored. Each action tests its own condition again here and doesn't rely on the view having
// hidden the button.
void CallListFace::act(const QString& action, const QString& key) {
    const Row* row = _model.find(key);
    if (!_scope || !row)
        return;
    const auto call = rowCall(text(key));
    if (!call)
        return;
    const RowEvents events = rowEvents();
    if (action == QLatin1String("call") && canCall()) {
        _scope->call(call->participant);
        _scope->track(events.callBack, events.pageSource);
    } else if (action == QLatin1String("message") && canConverse()) {
        // A tab may have no event for messages, in which case nothing is tracked. Where there is
        // one, the tap is counted before the two checks below, so it also counts when no
        // conversation opens.
        if (events.message)
            _scope->track(events.message, events.pageSource);
        // Internal calls end here without a toast; only a missing permission is told to the user.
        if (call->internal)
            return;
        if (!_scope->hasSmsPermission()) {
            _scope->toast("You do not have permission to send messages.");
            return;
        }
        const auto& target = call->conversation;
        _scope->openConversation(target.number, target.contactId, target.contactName);
    } else if (action == QLatin1String("details") && detailsBuilt()) {
        _scope->push(kCallDetailsRoute, call->detailsExtra);
    } else if (action == QLatin1String("contact") && row->value("canOpenContact").toBool()) {
        _scope->push(kContactRoute, call->contactExtra);
    } else if (action == QLatin1String("assign") && canAssign()) {
        // A row with a number goes to the contact chooser, with an empty contact id if it has
        // none. Without a number, the save question opens only if the tab supplied a number to
        // save, and that number may itself be empty. Internal and queue calls supply none, so the
        // tap does nothing.
        const std::string number = text(row->value("number").toString());
        if (!number.empty())
            _scope->openDefaultContact(number, text(row->value("contactId").toString()));
        else if (call->saveContactNumber && _scope->viewBuilt(kSaveContactView))
            _scope->push(kSaveContactRoute, {{"phoneNumber", *call->saveContactNumber}});
    }
}

namespace {

// The rows of a tab's calls, each drawn with the contact its mapping names, grouped by day.
template <class Entry, class RowOf>
std::vector<Row> callRows(HistoryScope& scope, const std::vector<Entry>& entries, RowOf rowOf) {
    const bool sms = scope.hasSmsPermission();
    std::vector<history::DatedRow> rows;
    for (const auto& call : entries) {
        Row row = rowOf(call, sms);
        // Runs after the mapping because it reads the contact id and number that the mapping put
        // into the row. The creation time travels beside the row so that the grouping by day can
        // use it.
        history::drawContact(row, scope.mappedContact(text(row.value("contactId").toString())),
                             text(row.value("number").toString()));
        rows.push_back({call.createdAt, std::move(row)});
    }
    return history::groupedByDay(std::move(rows));
}

// Follows a tab's stream of calls: loading until the first list, then its rows.
template <class Entry, class Redraw>
auto followCalls(CallListFace* face, bool& loading, std::vector<Entry>& entries, Redraw redraw) {
    // The listener keeps a pointer to the face and references to its members, so the subscription
    // must not outlive the face; the faces hold it as a member.
    return [face, &loading, &entries, redraw](const std::optional<std::vector<Entry>>& calls) {
        // No list means loading, and the rows already drawn stay in place meanwhile. An empty list
        // is an answer: it ends the loading and clears the rows.
        loading = !calls;
        if (calls) {
            entries = *calls;
            redraw();
        }
        Q_EMIT face->stateChanged();
    };
}

}  // namespace

// --- Direct calls -----------------------------------------------------------------------

DirectCallsFace::DirectCallsFace(QObject* parent) : CallListFace(parent) {}

DirectCallsFace::~DirectCallsFace() = default;

void DirectCallsFace::build(HistoryScope& scope) {
    auto& holders = scope.holders();
    _pageSource = holders.callFilter.pageSource();
    _calls = holders.callActivity.callStream().listen(
        followCalls(this, _loading, _entries, [this] { redraw(); }));
    // A contact that becomes known later changes how rows are drawn, not which calls there are, so
    // the kept entries are simply mapped again.
    connect(&scope, &HistoryScope::contactResolved, this, [this] { redraw(); });
    _filter = holders.callFilter.listen([this](const CallFilterState&) { Q_EMIT stateChanged(); });
    if (auto* app = scope.appBloc()) {
        _missedDot = app->state().counts.callActivity > 0;
        _app = app->listen([this](const AppState& state) {
            const bool dot = state.counts.callActivity > 0;
            // The application's state changes for many reasons; only a change between none and
            // some is passed on. A count going from 2 to 3 is dropped, one going from 3 to 0 is
            // signalled.
            if (dot == _missedDot)
                return;
            _missedDot = dot;
            Q_EMIT stateChanged();
        });
    }
    // The tab's opening, then its list's.
    holders.callActivity.add(ResetSearchQueriesEvent{});
    holders.callActivity.add(LoadCallActivityEvent{});
    holders.voicemail.add(ResetVoicemailEvent{});
    holders.voicemail.add(SyncVoicemailsEvent{});
    holders.callActivity.add(LoadCallActivityEvent{});
}

void DirectCallsFace::redraw() {
    _model.setRows(callRows(*_scope, _entries, history::directCallRow));
}

// The pills are numbered as the view-side filters are.
static_assert(int(UICallFilterType::all) == 0 && int(UICallFilterType::incoming) == 1 &&
              int(UICallFilterType::outgoing) == 2 && int(UICallFilterType::missed) == 3);

int DirectCallsFace::selectedFilter() const {
    return _scope ? int(_scope->holders().callFilter.state().selected()) : 0;
}

CallListFace::SearchNames DirectCallsFace::searchNames() const {
    return {"DirectCallsTab", "Call", "calls_search_debounce", "Search Call"};
}

void DirectCallsFace::sendSearch(std::optional<std::string> query) {
    _scope->holders().callActivity.add(OnSearchEvent{std::move(query)});
}

bool DirectCallsFace::searching() const {
    return _scope->holders().callActivity.isSearchingCalls();
}

void DirectCallsFace::loadMore() {
    _scope->holders().callActivity.add(CallLoadMoreEvent{});
}

// The hold is tested last because the test itself takes the hold: a number out of range must not
// block a pill. Each choice then goes to two holders, one that keeps the selected pill and one
// that filters the list, and both must get the matching event.
void DirectCallsFace::choose(int filter) {
    if (!_scope || filter < 0 || filter > 3 || !holdPill(filter, "call_filter_hold", kPillHold))
        return;
    auto& holders = _scope->holders();
    switch (filter) {
        case 0:
            holders.callFilter.add(OnAllCallFilterEvent{});
            holders.callActivity.add(OnAllFilterEvent{});
            break;
        case 1:
            _scope->track("Click OnIncomingCall Filter");
            holders.callFilter.add(OnIncomingCallFilterEvent{});
            holders.callActivity.add(OnIncomingFilterEvent{});
            break;
        case 2:
            _scope->track("Click OnOutgoingCall Filter");
            holders.callFilter.add(OnOutgoingCallFilterEvent{});
            holders.callActivity.add(OnOutgoingFilterEvent{});
            break;
        default:
            holders.callFilter.add(OnMissedCallFilterEvent{});
            holders.callActivity.add(OnMissedFilterEvent{});
            // Choosing the missed calls also sets the application's missed call count to 0. This
            // is skipped when there is no application holder.
            if (auto* app = _scope->appBloc())
                app->add(AppMissedCallCountUpdateEvent{0});
            break;
    }
    Q_EMIT stateChanged();
}

// Finds the call by its id, which the row's key has to equal, and builds what each action needs at
// the moment of the tap. Nothing is returned when the call is no longer in the list.
std::optional<CallListFace::RowCall> DirectCallsFace::rowCall(const std::string& key) const {
    const Call* entry = findBy(_entries, &Call::callId, key);
    if (!entry)
        return std::nullopt;
    const Call& call = *entry;
    RowCall out{history::directCallParticipant(call, _scope->clock().now()),
                history::directCallConversation(call),
                history::directCallDetailsExtra(call),
                history::directCallContactExtra(call),
                call.isInternalCall(),
                std::nullopt};
    // An external call without a callee number still gets an empty text rather than no value,
    // which lets the assign action open the save question. An internal call keeps no value and is
    // left out of it.
    if (!call.isInternalCall())
        out.saveContactNumber = call.calleePhoneNumber.value_or("");
    return out;
}

// --- Queue calls ------------------------------------------------------------------------

QueueCallsFace::QueueCallsFace(QObject* parent) : CallListFace(parent) {}

QueueCallsFace::~QueueCallsFace() = default;

void QueueCallsFace::build(HistoryScope& scope) {
    auto& holders = scope.holders();
    // This filter belongs to the face, unlike the direct tab's, which lives in the scope's
    // holders, so a new face starts with a new filter. Its listener signals the change, which is
    // why choose doesn't signal by itself.
    _filterBloc.own(std::make_unique<QueueCallFilterBloc>(),
                    [this](const QueueCallFilterState&) { Q_EMIT stateChanged(); });
    _calls = holders.callActivity.queueCallStream().listen(
        followCalls(this, _loading, _entries, [this] { redraw(); }));
    connect(&scope, &HistoryScope::contactResolved, this, [this] { redraw(); });
    // The tab's opening, then its list's.
    holders.callActivity.add(LoadQueueCallActivityEvent{});
    holders.callActivity.add(LoadQueueCallActivityEvent{});
}

void QueueCallsFace::redraw() {
    _model.setRows(callRows(*_scope, _entries, history::queueCallRow));
}

// Before build there is no filter holder, and the first pill counts as selected.
int QueueCallsFace::selectedFilter() const {
    return _filterBloc && _filterBloc->state().abandonedSelected() ? 1 : 0;
}

CallListFace::SearchNames QueueCallsFace::searchNames() const {
    return {"QueueCallsTab", "QueueCall", "queue_calls_search_debounce", "Search Queue Call"};
}

void QueueCallsFace::sendSearch(std::optional<std::string> query) {
    _scope->holders().callActivity.add(OnQueueCallSearchEvent{std::move(query)});
}

bool QueueCallsFace::searching() const {
    return _scope->holders().callActivity.isSearchingQueueCalls();
}

void QueueCallsFace::loadMore() {
    _scope->holders().callActivity.add(QueueCallLoadMoreEvent{});
}

void QueueCallsFace::choose(int filter) {
    if (!_scope || filter < 0 || filter > 1 || !holdPill(filter, "queue_filter_hold", kPillHold))
        return;
    if (filter == 0) {
        _filterBloc->add(OnAllQueueCallFilterEvent{});
        _scope->holders().callActivity.add(OnQueueAllFilterEvent{});
    } else {
        _filterBloc->add(OnAbandonQueueCallFilterEvent{});
        _scope->holders().callActivity.add(OnQueueAbandonedFilterEvent{});
    }
}

// Rows of this tab are found by the id made with the creation time, not by the call id. The false
// marks the call as not internal, so a message tap goes on to the permission check.
std::optional<CallListFace::RowCall> QueueCallsFace::rowCall(const std::string& key) const {
    const QueueCall* entry = findBy(_entries, &QueueCall::createdAtId, key);
    if (!entry)
        return std::nullopt;
    const QueueCall& call = *entry;
    // A queue row without a number has nothing to assign.
    return RowCall{history::queueCallParticipant(call),
                   history::queueCallConversation(call),
                   history::queueCallDetailsExtra(call),
                   history::queueCallContactExtra(call),
                   false,
                   std::nullopt};
}

// --- Live feed --------------------------------------------------------------------------

LiveFeedFace::LiveFeedFace(QObject* parent)
    : PillListFace(
          {"label", "callerInitials", "callerName", "callerNumber", "callerKind", "calleeInitials",
           "calleeName", "calleeNumber", "direction", "waiting", "startTime", "runningTime",
           "deskPhone", "deskPhoneNotes", "mwbEnabled", "mwbPlanRestricted", "calleeTint"},
          parent) {}

LiveFeedFace::~LiveFeedFace() = default;

void LiveFeedFace::build(HistoryScope& scope) {
    auto& holders = scope.holders();
    _filter = holders.liveFeedFilter.listen(
        [this](const LiveFeedFilterState&) { Q_EMIT stateChanged(); });
    _feed = holders.liveFeed.listen([this](const LiveFeedState& state) { show(state); });
    connect(&scope, &HistoryScope::contactResolved, this, [this] { redraw(); });
    // Draws what the holder already has, so a page opened again isn't blank until the events below
    // are answered.
    show(holders.liveFeed.state());
    // Follows the same rule as the choice of tab: during a call the feed opens on the user's own
    // calls, otherwise on all of them. Pill and list are again set by separate events.
    if (scope.callInProgress()) {
        holders.liveFeedFilter.add(OnMyCallsLiveFeedFilterEvent{});
        holders.liveFeed.add(MyCallsFilterLiveFeedEvent{});
    } else {
        holders.liveFeedFilter.add(OnAllLiveFeedFilterEvent{});
        holders.liveFeed.add(FetchLiveFeedEvent{});
    }
}

// Takes in every state of the feed. The result of a supervision request also carries a list and
// goes on to the redraw; success removes the alert that supervise put up, failure shows its
// message and leaves the alert.
void LiveFeedFace::show(const LiveFeedState& state) {
    if (state.kind == LiveFeedState::Kind::mwbResult) {
        if (state.success)
            _alert.clear();
        else
            _scope->toast(state.message);
    }
    // Must run before the entries are replaced below, since it asks whether anything was on screen
    // so far. An initial state counts as loading only when nothing was.
    _loading = state.kind == LiveFeedState::Kind::loading ||
               (state.kind == LiveFeedState::Kind::initial && _entries.empty());
    if (state.kind != LiveFeedState::Kind::loading) {
        // The time is kept with the entries, so a redraw caused by a resolved contact uses the
        // same moment as the last state instead of moving the running times on its own.
        _now = state.tickTime.value_or(_scope->clock().now());
        _entries = state.liveFeeds;
        redraw();
    }
    Q_EMIT stateChanged();
}

void LiveFeedFace::redraw() {
    const auto& hooks = _scope->hooks();
    // The rights are read anew for each redraw, so a changed setting shows with the next one. A
    // hook that isn't set counts as false, or as an empty user id.
    history::LiveFeedRights rights{
        _scope->showsLiveFeed(), hooks.mwbSetting && hooks.mwbSetting(),
        hooks.mwbPlanRestricted && hooks.mwbPlanRestricted(),
        hooks.ownUserId ? hooks.ownUserId() : std::string(),
        hooks.deskPhoneNotesInSoftphone && hooks.deskPhoneNotesInSoftphone()};
    std::vector<Row> rows;
    for (const auto& entry : _entries) {
        Row row = history::liveFeedRow(entry, _now, rights);
        // Asks for the contact's entity as soon as the row offers notes, so that it is likely to
        // be there when the user taps.
        if (row.value("deskPhoneNotes").toBool())
            lookUpEntity(entry);
        // A feed row has a caller and a callee, so the callee's column names are given for the
        // contact's initials and tint.
        history::drawContact(row, _scope->mappedContact(entry.contactId.value_or("")),
                             entry.calleePhoneNumber.value_or(""), "calleeInitials", "calleeTint");
        rows.push_back(std::move(row));
    }
    _model.setRows(std::move(rows));
}

int LiveFeedFace::selectedFilter() const {
    if (!_scope)
        return 0;
    const auto& state = _scope->holders().liveFeedFilter.state();
    // The order has to match the pill numbers in choose: 1 waiting, 2 ongoing, 3 the user's own
    // calls, and 0 for everything else.
    return state.waiting() ? 1 : state.ongoing() ? 2 : state.myCalls() ? 3 : 0;
}

void LiveFeedFace::search(const QString& typed) {
    if (!_scope)
        return;
    const std::string query = ascii::trim(text(typed));
    // Unlike the search in the call lists, this one doesn't compare with the previous query and
    // sends a cleared box as an empty text.
    _waits->run("live_feed_debounce", kSearchWait, [this, query] {
        _scope->track("Search Call", "liveFeedTab");
        _scope->holders().liveFeed.add(OnSearchLiveFeedEvent{query});
    });
}

void LiveFeedFace::choose(int filter) {
    if (!_scope || filter < 0 || filter > 3 ||
        !holdPill(filter, "live_feed_filter_hold", kLiveFeedPillHold))
        return;
    auto& holders = _scope->holders();
    switch (filter) {
        case 0:
            holders.liveFeedFilter.add(OnAllLiveFeedFilterEvent{});
            holders.liveFeed.add(AllFilterLiveFeedEvent{});
            break;
        case 1:
            holders.liveFeedFilter.add(OnWaitingLiveFeedFilterEvent{});
            holders.liveFeed.add(WaitingFilterLiveFeedEvent{});
            break;
        case 2:
            holders.liveFeedFilter.add(OnGoingLiveFeedFilterEvent{});
            holders.liveFeed.add(OnGoingFilterLiveFeedEvent{});
            break;
        default:
            holders.liveFeedFilter.add(OnMyCallsLiveFeedFilterEvent{});
            holders.liveFeed.add(MyCallsFilterLiveFeedEvent{});
            break;
    }
}

void LiveFeedFace::scrolled(double position, double extent) {
    if (!_scope || !nearTheEnd(position, extent))
        return;
    _waits->run("live_feed_load_more_debounce", kLoadMoreWait,
                [this] { _scope->holders().liveFeed.add(LiveFeedLoadMoreEvent{}); });
}

// The option is compared word for word, and the same word goes into the tracking and the request.
// The tap is tracked once the plan allows it, even if the row turns out to be gone or not enabled.
void LiveFeedFace::supervise(const QString& key, const QString& option) {
    if (!_scope)
        return;
    const std::string choice = text(option);
    if (choice != "Monitor" && choice != "Whisper" && choice != "Barge")
        return;
    // The plan's wrapper answers those taps; nothing is sent for a plan without the feature.
    const auto& hooks = _scope->hooks();
    if (hooks.mwbPlanRestricted && hooks.mwbPlanRestricted())
        return;
    _scope->track("Click On" + choice);
    const Row* row = _model.find(key);
    if (!row || !row->value("mwbEnabled").toBool())
        return;
    const LiveFeed* entry = findBy(_entries, &LiveFeed::callId, text(key));
    if (!entry)
        return;
    const char* help = choice == "Monitor"   ? "listen to the call."
                       : choice == "Whisper" ? "talk to the agent."
                                             : "join this call.";
    // The alert is set before the request is sent because a successful result clears it; set
    // afterwards, it could outlast an answer that came at once. For "Barge" the text ends with
    // "help you join this call."
    _alert = QStringLiteral("You will receive an incoming call on Softphone to help you ") +
             QString::fromLatin1(help);
    Q_EMIT stateChanged();
    _scope->holders().liveFeed.add(MWBLiveFeedEvent{*entry, choice});
}

void LiveFeedFace::lookUpEntity(const LiveFeed& entry) {
    // The empty placeholder makes this one lookup per call, however often the feed is redrawn. It
    // also stays when the lookup finds no contact, so the call isn't asked for again.
    if (!_deskPhoneEntities.emplace(entry.callId, std::nullopt).second)
        return;
    // Not awaited: a NOTES tap before the answer opens the panel without the entity.
    runDetached([](QPointer<LiveFeedFace> face, LiveFeed entry) -> QCoro::Task<> {
        // The face and the entry come in as parameters because a coroutine copies those into its
        // own frame. Captures would be lost with the temporary lambda as soon as the coroutine was
        // suspended.
        auto pending = face->_scope->holders().liveFeed.fetchContactEntity(entry);
        const std::optional<LiveFeedContact> contact = co_await std::move(pending);
        // The face may have been destroyed during the wait, which turns the guarded pointer null,
        // so it must be tested before the map is touched.
        if (face && contact)
            face->_deskPhoneEntities[entry.callId] = contact->entity;
    }(QPointer<LiveFeedFace>(this), entry));
}

void LiveFeedFace::openDeskPhoneNotes(const QString& key) {
    if (!_scope || !_scope->appBloc())
        return;
    const Row* row = _model.find(key);
    if (!row || !row->value("deskPhoneNotes").toBool())
        return;
    const LiveFeed* entry = findBy(_entries, &LiveFeed::callId, text(key));
    if (!entry)
        return;
    // Looked up without inserting, because an entry added here would make lookUpEntity believe the
    // call had been asked for. A missing entry and a pending one both open the notes without an
    // entity.
    const auto entity = _deskPhoneEntities.find(entry->callId);
    _scope->appBloc()->add(AppShowDeskPhoneNoteSlidingBoxEvent{
        *entry, entity != _deskPhoneEntities.end() ? entity->second : std::nullopt,
        _scope->holders().liveFeed.deskPhoneRecordingConsent()});
}

// Only takes the text off the page; a supervision request already sent goes on.
void LiveFeedFace::dismissAlert() {
    _alert.clear();
    Q_EMIT stateChanged();
}

}  // namespace vennari
