#include "app/features/history/bloc/live_feed/live_feed_bloc.h"

#include <algorithm>
#include <string_view>

#include "app/extensions/live_feed_utility.h"
#include "app/features/history/bloc/call_activity/held_calls.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

namespace {

constexpr Microseconds kTick = std::chrono::seconds(1);

// Whether a fresh list under `filter` keeps `entry`: the waiting or the ongoing calls, or the
// user's own waiting and ongoing ones.
bool keptBy(const LiveFeedFilterState& filter, const LiveFeed& entry, const std::string& own) {
    if (filter.myCalls())
        return (entry.isPending() || entry.isInProgress()) && entry.userId == own;
    if (filter.ongoing())
        return entry.isInProgress();
    if (filter.waiting())
        return entry.isPending();
    return true;
}

int indexOf(const std::vector<LiveFeed>& list, const std::string& key) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].callIdDirection == key)
            return static_cast<int>(i);
    return -1;
}

int indexOfInteraction(const std::vector<LiveFeed>& list, const OptText& interactionId) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].interactionId == interactionId)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

LiveFeedFilterBloc::LiveFeedFilterBloc() : Bloc("LiveFeedFilterBloc", LiveFeedFilterState{}) {
    using Kind = LiveFeedFilterState::Kind;
    using E = Emitter<LiveFeedFilterState>;
    on<OnAllLiveFeedFilterEvent>([](OnAllLiveFeedFilterEvent, E emit) { emit({Kind::all}); });
    on<OnWaitingLiveFeedFilterEvent>(
        [](OnWaitingLiveFeedFilterEvent, E emit) { emit({Kind::waiting}); });
    on<OnGoingLiveFeedFilterEvent>(
        [](OnGoingLiveFeedFilterEvent, E emit) { emit({Kind::ongoing}); });
    on<OnMyCallsLiveFeedFilterEvent>(
        [](OnMyCallsLiveFeedFilterEvent, E emit) { emit({Kind::myCalls}); });
}

LiveFeedBloc::LiveFeedBloc(HistoryContext context, LiveFeedFilterBloc& filterBloc,
                           std::shared_ptr<LiveFeedFetchUseCase> useCase, LiveFeedPorts ports)
    : Bloc("LiveFeedBloc", LiveFeedState{}),
      _context(std::move(context)),
      _filterBloc(filterBloc),
      _useCase(useCase ? std::move(useCase) : LiveFeedFetchUseCase::create(_context)),
      _ports(std::move(ports)) {
    startTimer();
    if (_context.liveCallStream)
        _liveCallSubscription = _context.liveCallStream->listen(
            [this](const graphql::LiveCallResult& result) { onLiveCall(result); });
    using Kind = LiveFeedFilterState::Kind;
    on<FetchLiveFeedEvent>(&LiveFeedBloc::onFetch);
    on<LiveFeedLoadMoreEvent>(&LiveFeedBloc::onLoadMore);
    on<OnSearchLiveFeedEvent>(&LiveFeedBloc::onSearch);
    on<AllFilterLiveFeedEvent>([this](AllFilterLiveFeedEvent, E) { add(FetchLiveFeedEvent{}); });
    on<WaitingFilterLiveFeedEvent>(
        [this](WaitingFilterLiveFeedEvent, E emit) { return onFilter(Kind::waiting, emit); });
    on<OnGoingFilterLiveFeedEvent>(
        [this](OnGoingFilterLiveFeedEvent, E emit) { return onFilter(Kind::ongoing, emit); });
    on<MyCallsFilterLiveFeedEvent>(
        [this](MyCallsFilterLiveFeedEvent, E emit) { return onFilter(Kind::myCalls, emit); });
    on<LiveFeedTimerUpdateEvent>(&LiveFeedBloc::onLiveFeedTimerUpdate);
    on<LiveFeedSocketEvent>(&LiveFeedBloc::onSocket);
    on<AttendedTransferLiveFeedEvent>(&LiveFeedBloc::onAttendedTransferLiveFeed);
    on<FetchQueueCallUserEvent>(&LiveFeedBloc::onFetchQueueCallUser);
    on<MWBLiveFeedEvent>(&LiveFeedBloc::onMwb);
    on<UserLiveFeedResetEvent>(&LiveFeedBloc::onUserLiveFeedReset);
    on<UserLiveFeedResetC2cContactIdEvent>([this](UserLiveFeedResetC2cContactIdEvent, E) {
        if (_ports.resetC2CContactId)
            _ports.resetC2CContactId();
    });
}

void LiveFeedBloc::onLiveFeedTimerUpdate(LiveFeedTimerUpdateEvent event, E emit) {
    LiveFeedState next = stateOf(LiveFeedState::Kind::timerUpdate);
    next.liveFeeds = _liveFeeds;
    next.tickTime = event.tick;
    emit(std::move(next));
}

void LiveFeedBloc::onAttendedTransferLiveFeed(AttendedTransferLiveFeedEvent event, E emit) {
    std::erase_if(_liveFeeds, [&](const LiveFeed& f) {
        return f.callIdDirection == event.entry.callIdDirection;
    });
    _liveFeeds.insert(_liveFeeds.begin(), event.entry);
    emit(stateOf(LiveFeedState::Kind::loaded));
}

void LiveFeedBloc::onUserLiveFeedReset(UserLiveFeedResetEvent, E) {
    _deskPhoneLiveFeed.reset();
    _lastLiveCallFeed.reset();
    _deskPhoneRecordingConsent.reset();
    if (_ports.resetC2CContactId)
        _ports.resetC2CContactId();
}

LiveFeedBloc::~LiveFeedBloc() {
    _life->exists = false;
    if (_timer)
        _context.clock->cancelTimer(*_timer);
}

void LiveFeedBloc::close() {
    if (isClosed())
        return;
    if (_timer)
        _context.clock->cancelTimer(*_timer);
    _timer.reset();
    _liveCallSubscription.cancel();
    Bloc::close();
}

// --- timer ---------------------------------------------------------------------------------

void LiveFeedBloc::startTimer() {
    _timer = _context.clock->startTimer(kTick, [this] {
        _timer.reset();
        if (isClosed())
            return;
        startTimer();  // periodic: the next tick is armed before this one is handled
        onTick();
    });
}

void LiveFeedBloc::ensureTimerStarted() {
    if (!_timer && !isClosed())
        startTimer();
}

void LiveFeedBloc::onTick() {
    if (isClosed() || _liveFeeds.empty() || !_context.isLoggedIn())
        return;
    add(LiveFeedTimerUpdateEvent{_context.clock->now()});
}

// --- the user and visibility ---------------------------------------------------------------

std::string LiveFeedBloc::ownId() const {
    const auto user = _context.storedUser ? _context.storedUser() : std::nullopt;
    return user ? user->id : "";
}
bool LiveFeedBloc::isAgent() const {
    const auto user = _context.storedUser ? _context.storedUser() : std::nullopt;
    return user && user->role == "AGENT";
}
bool LiveFeedBloc::isAdmin() const {
    const auto user = _context.storedUser ? _context.storedUser() : std::nullopt;
    return user && user->role == "ADMIN";
}
bool LiveFeedBloc::isSupervisor() const {
    const auto user = _context.storedUser ? _context.storedUser() : std::nullopt;
    return user && user->role == "SUPERVISOR";
}

bool LiveFeedBloc::checkIfCallIForAgent(const LiveFeed& entry) const {
    return isAgent() && entry.userId == ownId();
}

bool LiveFeedBloc::checkIfCallForSupervisor(const LiveFeed& entry) const {
    if (!isSupervisor() || !entry.teamSupervisors)
        return false;
    const std::string own = ownId();
    return std::find(entry.teamSupervisors->begin(), entry.teamSupervisors->end(), own) !=
           entry.teamSupervisors->end();
}

bool LiveFeedBloc::checkIfUserHasAccessToLiveFeed(const LiveFeed& entry) const {
    const std::string access = ascii::upper(entry.accessType.value_or(""));
    if (access == "ALLOW_ALL")
        return true;
    if (access == "SELF")
        return entry.userId.has_value() && checkIfCallIForAgent(entry);
    if (access == "SELECTED_USERS") {
        const std::string own = ownId();
        const bool selected = entry.selectedUsers &&
                              std::find(entry.selectedUsers->begin(), entry.selectedUsers->end(),
                                        own) != entry.selectedUsers->end();
        return selected || checkIfCallIForAgent(entry);
    }
    return isAdmin() || checkIfCallForSupervisor(entry) || checkIfCallIForAgent(entry);
}

std::vector<LiveFeed> LiveFeedBloc::allLiveFeeds() const {
    return firstPerCall(
        _liveFeeds, [](const LiveFeed& entry) { return std::string_view(entry.callIdDirection); });
}

LiveFeedState LiveFeedBloc::stateOf(LiveFeedState::Kind kind) const {
    LiveFeedState next;
    next.kind = kind;
    next.liveFeeds = allLiveFeeds();
    return next;
}

void LiveFeedBloc::addLiveFeedToAllLiveFeeds(const std::vector<LiveFeed>& entries) {
    _liveFeeds.clear();
    const bool mine = _filterBloc.state().myCalls();
    const std::string own = ownId();
    for (const auto& entry : entries)
        if (!mine || ((entry.isPending() || entry.isInProgress()) && entry.userId == own))
            _liveFeeds.push_back(entry);
}

// --- fetches -------------------------------------------------------------------------------

QCoro::Task<std::optional<std::vector<LiveFeed>>> LiveFeedBloc::firstPage(
    E emit, std::optional<std::string> search, std::optional<std::string> userId) {
    emit(LiveFeedState{LiveFeedState::Kind::loading});
    _liveFeeds.clear();
    _page = 1;
    const int generation = ++_fetchGeneration;
    auto pending = _useCase->fetchLiveFeed(1, std::move(search), std::move(userId));
    std::vector<LiveFeed> entries = co_await std::move(pending);
    if (emit.isDone() || generation != _fetchGeneration)
        co_return std::nullopt;
    if (entries.empty()) {
        emit(LiveFeedState{LiveFeedState::Kind::reset});
        co_return std::nullopt;
    }
    co_return entries;
}

void LiveFeedBloc::showFirstPage(const std::vector<LiveFeed>& entries, E& emit) {
    addLiveFeedToAllLiveFeeds(entries);
    LiveFeedState next{LiveFeedState::Kind::loaded};
    next.liveFeeds = entries;
    emit(std::move(next));
}

QCoro::Task<> LiveFeedBloc::onFetch(FetchLiveFeedEvent, E emit) {
    auto pending = firstPage(emit);
    const std::optional<std::vector<LiveFeed>> entries = co_await std::move(pending);
    if (!entries)
        co_return;
    showFirstPage(*entries, emit);
    ensureTimerStarted();
    _page = 2;
}

QCoro::Task<> LiveFeedBloc::onFilter(LiveFeedFilterState::Kind kind, E emit) {
    using Kind = LiveFeedFilterState::Kind;
    const bool mine = kind == Kind::myCalls;
    const std::string own = ownId();
    auto pending =
        firstPage(emit, std::nullopt, mine ? std::optional<std::string>(own) : std::nullopt);
    const std::optional<std::vector<LiveFeed>> entries = co_await std::move(pending);
    if (!entries)
        co_return;
    std::vector<LiveFeed> chosen;
    for (const auto& entry : *entries)
        if (keptBy(LiveFeedFilterState{kind}, entry, own))
            chosen.push_back(entry);
    Log::printWrapped(std::string(kind == Kind::waiting ? "LiveFeedBloc: WaitingFilterLiveFeed: "
                                  : kind == Kind::ongoing
                                      ? "LiveFeedBloc: OnGoingFilterLiveFeed: "
                                      : "[ LiveFeedBloc ] MyCallsFilterLiveFeed: ") +
                      std::to_string(chosen.size()));
    _page = 2;
    if (mine && chosen.empty()) {
        emit(LiveFeedState{LiveFeedState::Kind::reset});
        co_return;
    }
    showFirstPage(chosen, emit);
    if (mine)
        ensureTimerStarted();
}

QCoro::Task<> LiveFeedBloc::onSearch(OnSearchLiveFeedEvent event, E emit) {
    _search = event.search;
    auto pending = firstPage(emit, event.search);
    const std::optional<std::vector<LiveFeed>> entries = co_await std::move(pending);
    if (!entries)
        co_return;
    const LiveFeedFilterState filter = _filterBloc.state();
    const std::string own = ownId();
    std::vector<LiveFeed> chosen;
    for (const auto& entry : *entries)
        if (keptBy(filter, entry, own))
            chosen.push_back(entry);
    const char* label = filter.myCalls()   ? "MyCalls: "
                        : filter.ongoing() ? "Ongoing: "
                        : filter.waiting() ? "Waiting: "
                                           : "All: ";
    Log::printWrapped("LiveFeedBloc: OnSearchLiveFeedEvent: " + std::string(label) +
                      std::to_string(chosen.size()));
    _page = 2;
    showFirstPage(chosen, emit);
}

// The next page joins the entries already shown; the page counter moves on only after a page
// that brought entries, so an empty page is asked for again next time.
QCoro::Task<> LiveFeedBloc::onLoadMore(LiveFeedLoadMoreEvent, E emit) {
    const int page = _page;
    const int generation = _fetchGeneration;
    auto pending = _useCase->fetchLiveFeed(page, _search);
    const std::vector<LiveFeed> entries = co_await std::move(pending);
    if (emit.isDone() || entries.empty() || generation != _fetchGeneration)
        co_return;
    const LiveFeedFilterState filter = _filterBloc.state();
    const std::string own = ownId();
    std::vector<LiveFeed> taken;
    for (const auto& entry : entries) {
        bool take = true;
        if (filter.waiting())
            take = entry.isPending();
        else if (filter.ongoing())
            take = entry.isInProgress();
        else if (filter.myCalls())
            take = entry.isInProgress() && entry.userId == own;
        if (take && indexOf(_liveFeeds, entry.callIdDirection) < 0)
            taken.push_back(entry);
    }
    if (!taken.empty()) {
        _liveFeeds.insert(_liveFeeds.end(), taken.begin(), taken.end());
        emit(stateOf(LiveFeedState::Kind::loaded));
    }
    ensureTimerStarted();
    _page = std::max(_page, page + 1);
}

// --- the live-call stream ------------------------------------------------------------------

void LiveFeedBloc::onLiveCall(const graphql::LiveCallResult& result) {
    if (isClosed())
        return;
    const std::string own = ownId();
    if (own.empty())
        return;
    if (result.eventType == "call_resolved" && result.initiator == "Dialer")
        return;
    const Json json = result.toJson();
    if (result.eventType == "transfer_complete_outcome" && result.userId == own) {
        if (result.contactId && !result.contactId->empty()) {
            QCoro::Task<> dropped = takeTransferContact(*result.contactId);  // frees itself
        }
        add(AttendedTransferLiveFeedEvent{LiveFeedUtility::attendedTransferToLiveFeedCall(json)});
    }
    std::optional<LiveFeed> converted;
    try {
        converted = LiveFeedUtility::toLiveFeed(json);
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("[ LiveFeedBloc ] live call not read: ") + e.what());
        return;
    }
    if (!converted)
        return;
    LiveFeed entry = *converted;
    const int at = indexOf(_liveFeeds, entry.callIdDirection);
    if (at < 0) {
        if (!entry.isCompleted() && !entry.isMissedCall() &&
            (checkIfUserHasAccessToLiveFeed(entry) || entry.userId == own)) {
            add(LiveFeedSocketEvent{entry, entry.userId});
            ensureTimerStarted();
        }
    } else {
        const LiveFeed& existing = _liveFeeds[static_cast<size_t>(at)];
        LiveFeed sent = entry;
        sent.contactId = existing.contactId ? existing.contactId : entry.contactId;
        if (entry.status == "COMPLETED" || entry.status == "MISSED" ||
            entry.status == "call_ended") {
            Log::printWrapped("\n[ LiveFeedBloc ] Removing call " + entry.callId +
                              ", interactionId: " + entry.interactionId.value_or("null") +
                              " (Status: " + entry.status + ")");
            add(LiveFeedSocketEvent{sent, entry.userId});
        } else if (entry.status != existing.status) {
            Log::printWrapped("\n[ LiveFeedBloc ] Updating call status from " + existing.status +
                              " to " + entry.status);
            if (entry.isInternalCall() && entry.isInProgress() && !entry.isQueueCall() &&
                _lastLiveCallFeed)
                sent.userId = _lastLiveCallFeed->userId;
            add(LiveFeedSocketEvent{sent, entry.userId});
        }
    }
    _lastLiveCallFeed = entry;
}

void LiveFeedBloc::insertLiveFeed(const LiveFeed& entry, const std::string& userId, E& emit) {
    _liveFeeds.insert(_liveFeeds.begin(), entry);
    checkIfLiveFeedUserCall(entry, userId);
    emit(stateOf(LiveFeedState::Kind::loaded));
    ensureTimerStarted();
}

void LiveFeedBloc::onSocket(LiveFeedSocketEvent event, E emit) {
    const std::string own = ownId();
    if (own.empty())
        throw std::runtime_error("User ID not found");
    const LiveFeed& e = event.entry;
    const bool isOwn = e.userId == own;
    const int at = indexOf(_liveFeeds, e.callIdDirection);
    const LiveFeedFilterState filter = _filterBloc.state();
    if (at < 0) {
        if (e.isPending()) {
            if (filter.ongoing() || (filter.myCalls() && !isOwn))
                return;
            _liveFeeds.insert(_liveFeeds.begin(), e);
            checkIfLiveFeedUserCall(e, own);
            emit(stateOf(LiveFeedState::Kind::waiting));
            ensureTimerStarted();
        } else if (e.isInProgress() && e.response == 200) {
            if (filter.myCalls()) {
                if (isOwn)
                    insertLiveFeed(e, own, emit);
                return;
            }
            insertLiveFeed(e, own, emit);
            if ((checkIfUserHasAccessToLiveFeedInProgress(e) || isOwn) && e.isQueueCall() &&
                event.userId) {
                Log::printWrapped(
                    "\n[ LiveFeedBloc ] Action: Call to get the Agent name in queue call");
                const int q = indexOfInteraction(_liveFeeds, e.interactionId);
                if (q >= 0)
                    _liveFeeds[static_cast<size_t>(q)] = e.copyWith(std::nullopt, "Queue Member");
                emit(stateOf(LiveFeedState::Kind::inProgress));
                add(FetchQueueCallUserEvent{*event.userId, e.copyWith(std::nullopt, ""),
                                            q < 0 ? 0 : q});
            }
        } else {
            Log::printWrapped(
                "\n[ LiveFeedBloc ] Action: No action taken - call state not handled");
        }
        return;
    }
    if (e.isCompleted() || e.isMissedCall()) {
        _liveFeeds.erase(_liveFeeds.begin() + at);
        emit(stateOf(LiveFeedState::Kind::removed));
        LiveFeed checked = e;
        if (_deskPhoneLiveFeed && _deskPhoneLiveFeed->contactId)
            checked.contactId = _deskPhoneLiveFeed->contactId;
        checkIfLiveFeedUserCall(checked, own);
        return;
    }
    if (!e.isInProgress())
        return;
    Log::printWrapped("\n[ LiveFeedBloc ] Action: Updating call to IN_PROGRESS");
    if (isOwn && _ports.activeDialerCallId)
        if (const auto dialer = _ports.activeDialerCallId())
            checkAndShowConsentDialog(*dialer);
    if (!checkIfUserHasAccessToLiveFeedInProgress(e) && !isOwn) {
        _liveFeeds.erase(_liveFeeds.begin() + at);
        emit(stateOf(LiveFeedState::Kind::removed));
        return;
    }
    if (e.isQueueCall()) {
        const int q = indexOfInteraction(_liveFeeds, e.interactionId);
        if (q >= 0 && e.userId && e.response == 200) {
            LiveFeed& previous = _liveFeeds[static_cast<size_t>(q)];
            if (previous.userId != event.userId)
                previous = previous.copyWith(std::nullopt, "Queue Member");
            emit(stateOf(LiveFeedState::Kind::inProgress));
            add(FetchQueueCallUserEvent{*e.userId, e, at});
        }
    } else {
        _liveFeeds[static_cast<size_t>(at)] = e;
        checkIfLiveFeedUserCall(e, own);
        emit(stateOf(LiveFeedState::Kind::inProgress));
    }
    ensureTimerStarted();
}

// The agent's name goes into the row it was fetched for, wherever that row is by now; a row
// that has gone meanwhile is not brought back.
QCoro::Task<> LiveFeedBloc::onFetchQueueCallUser(FetchQueueCallUserEvent event, E emit) {
    if (event.userId.empty())
        co_return;
    std::optional<graphql::User> user;
    try {
        auto pending = _useCase->fetchUser(event.userId);
        user = co_await std::move(pending);
    } catch (const std::exception&) {
        co_return;
    }
    if (emit.isDone() || !user)
        co_return;
    std::string name;
    if (!user->firstName.empty())
        name = user->lastName.empty() ? user->firstName : user->firstName + " " + user->lastName;
    std::string number = "Unavailable";
    if (!user->extension.empty())
        number = user->extension;
    else if (!user->phoneNumbers.empty() && !user->phoneNumbers.front().number.empty())
        number = user->phoneNumbers.front().number;
    const LiveFeed named =
        event.entry.copyWith(std::nullopt, name, number, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::string(graphql::enumName(user->role)));
    const int at = indexOf(_liveFeeds, named.callIdDirection);
    if (at < 0)
        co_return;
    _liveFeeds[static_cast<size_t>(at)] = named;
    emit(stateOf(LiveFeedState::Kind::inProgress));
    checkIfLiveFeedUserCall(named, event.userId);
}

// The supervisor's alert promises a call: a request that failed, or that the service refused
// without a reason, is told as a failure too, or the alert would wait for a call never coming.
QCoro::Task<> LiveFeedBloc::onMwb(MWBLiveFeedEvent event, E emit) {
    const std::string failed = "The " + ascii::lower(event.option) + " request could not be sent";
    LiveFeedState next{LiveFeedState::Kind::mwbResult, {}};
    try {
        auto pending = _useCase->initiateMWB(event.entry, event.option);
        const graphql::GenericStringValueResult result = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        next.success = result.success;
        if (!result.success)
            next.message =
                result.errors && !result.errors->empty() && !result.errors->front().message.empty()
                    ? result.errors->front().message
                    : failed;
    } catch (const std::exception& e) {
        if (emit.isDone())
            co_return;
        Log::printWrapped(std::string("[ LiveFeedBloc ] initiateMWB failed: ") + e.what());
        next.message = failed;
    }
    next.liveFeeds = state().liveFeeds;
    emit(std::move(next));
    emit(LiveFeedState{LiveFeedState::Kind::mwbInitial, state().liveFeeds});
}

// --- the user's own calls ------------------------------------------------------------------

std::optional<LiveFeed> LiveFeedBloc::ownSoftphoneCall(const std::string& callId) const {
    if (!_userOngoingLiveFeed)
        return std::nullopt;
    const LiveFeed& own = *_userOngoingLiveFeed;
    if (own.isDeviceTypeDeskPhone() || !(own.isPending() || own.isInProgress()))
        return std::nullopt;
    if (_deskPhoneLiveFeed && ascii::trim(_deskPhoneLiveFeed->callId) == ascii::trim(own.callId))
        return std::nullopt;
    const std::string id = ascii::trim(callId);
    if (!id.empty() && ascii::trim(own.callId) != id)
        return std::nullopt;
    return own;
}

void LiveFeedBloc::resetUserOngoingLiveFeed(std::string callId, bool force) {
    if (!force && !callId.empty() && _userOngoingLiveFeed) {
        const std::string held = ascii::trim(_userOngoingLiveFeed->callId);
        if (!held.empty() && held != callId)
            return;
    }
    if (!_userOngoingLiveFeed)
        return;
    _userOngoingLiveFeed.reset();
    Log::d("[LiveFeedBloc] resetUserOngoingLiveFeed callId=" + callId +
           " force=" + (force ? "true" : "false"));
}

void LiveFeedBloc::checkIfLiveFeedUserCall(LiveFeed entry, std::string userId) {
    const std::string own = ownId();
    if (!entry.userId) {
        _userOngoingLiveFeed.reset();
    } else if (*entry.userId == userId || *entry.userId == own) {
        if (entry.isCompleted() || entry.isMissedCall())
            resetUserOngoingLiveFeed(entry.callId);
        else if (entry.isPending() || entry.isInProgress()) {
            _userOngoingLiveFeed = entry;
            reportAppEvent("live feed holds the user's call " + ascii::trim(entry.callId));
            syncCampaignInfoToActiveCall(entry);
        }
    } else {
        _userOngoingLiveFeed.reset();
    }
    if (entry.isDeviceTypeDeskPhone() && entry.userId == userId && entry.userId == own) {
        QCoro::Task<> dropped = trackDeskPhoneCall(std::move(entry));  // frees itself when done
        return;
    }
    Log::printWrapped("[ LiveFeedBloc ] UserId not matching: " + entry.userId.value_or("null") +
                      " : " + userId);
}

bool LiveFeedBloc::isWebLink(const std::string& url) {
    std::string lowered = ascii::trim(url);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const std::string scheme : {"http://", "https://"})
        if (lowered.rfind(scheme, 0) == 0 && lowered.size() > scheme.size())
            return true;
    return false;
}

void LiveFeedBloc::checkAndOpenDeeplink(const std::optional<LiveFeedContact>& contact,
                                        const std::string& source, bool inbound) {
    if (!contact || contact->deeplinkUrl.empty())
        return;
    Log::d(source + " call launched url: " + contact->deeplinkUrl);
    if (!_ports.shouldOpenCrmDeeplinkForDirection ||
        !_ports.shouldOpenCrmDeeplinkForDirection(inbound))
        return;
    if (_ports.crmContactsRestricted && _ports.crmContactsRestricted())
        return;
    // A CRM link comes from the service's contact record: only a web page may open from it.
    if (!isWebLink(contact->deeplinkUrl)) {
        Log::w(source + " call: CRM link not opened, it is not an http or https link");
        return;
    }
    const bool notes = _ports.notesInCrm && _ports.notesInCrm();
    Log::d(source + " call launched url: notesInCrm: " + (notes ? "true" : "false") + ", " +
           contact->deeplinkUrl);
    if (_ports.openCrmDeeplink)
        _ports.openCrmDeeplink(*contact, notes);
}

bool LiveFeedBloc::liveFeedMatchesActiveCall(const LiveFeed& entry,
                                             const LiveFeedActiveCall& call) const {
    const std::string id = ascii::trim(entry.callId);
    const std::string lumora = ascii::trim(call.lumoraCallId());
    const std::string cdr = ascii::trim(call.cdrCallId());
    if (!id.empty() && (!lumora.empty() || !cdr.empty()))
        return id == lumora || id == cdr;
    return _ports.liveCallsNotEnded && _ports.liveCallsNotEnded() == 1;
}

void LiveFeedBloc::syncCampaignInfoToActiveCall(const LiveFeed& entry) {
    if (entry.isCompleted() || entry.isMissedCall() || !_ports.activeCall)
        return;
    LiveFeedActiveCall* call = _ports.activeCall();
    if (!call || !liveFeedMatchesActiveCall(entry, *call))
        return;
    const bool hasCampaign = (entry.campaignId && !entry.campaignId->empty()) ||
                             (entry.campaignName && !entry.campaignName->empty());
    if (hasCampaign) {
        const std::string id = ascii::trim(entry.callId);
        if (!id.empty() && ascii::trim(call->lumoraCallId()).empty())
            call->setCachedLumoraCallId(id);
        OptText campaignId = call->campaignId();
        OptText campaignName = call->campaignName();
        bool changed = false;
        if (entry.campaignId && entry.campaignId != campaignId) {
            campaignId = entry.campaignId;
            changed = true;
        }
        if (entry.campaignName && entry.campaignName != campaignName) {
            campaignName = entry.campaignName;
            changed = true;
        }
        if (!changed)
            return;
        call->setCampaign(campaignId, campaignName);
        Log::d("[LiveFeedBloc] syncCampaignInfoToActiveCall callId=" + id +
               " campaignName=" + campaignName.value_or(""));
    } else {
        if (!call->campaignId() && !call->campaignName())
            return;
        call->setCampaign(std::nullopt, std::nullopt);
    }
    if (_ports.callUpdateCampaignInfo)
        _ports.callUpdateCampaignInfo();
}

}  // namespace vennari
