#include "app/features/campaigns/bloc/campaign_bloc.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "app/extensions/live_feed_utility.h"
#include "app/extensions/string_extension.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

namespace {

// A filter the update sets replaces the shown one; one it leaves unset keeps it.
template <class V>
void takeIfSet(std::optional<V>& shown, const std::optional<V>& update) {
    if (update)
        shown = update;
}

}  // namespace

// --- the list ------------------------------------------------------------------------------

CampaignBloc::CampaignBloc(std::shared_ptr<CampaignRepositoryImpl> repository)
    : Bloc("CampaignBloc", CampaignState{}),
      _repository(repository ? std::move(repository) : CampaignRepositoryImpl::create()) {
    on<LoadCampaignsEvent>(&CampaignBloc::onLoad);
    on<UpdateFiltersEvent>(&CampaignBloc::onUpdateFilters);
    on<ResetFiltersEvent>([](ResetFiltersEvent, E) {});
    on<ClearFiltersEvent>([this](ClearFiltersEvent, E) { add(LoadCampaignsEvent{}); });
    on<SearchEvent>(&CampaignBloc::onSearch);
    on<LoadMoreCampaignsEvent>(&CampaignBloc::onLoadMore);
    on<StartCampaignEvent>([this](StartCampaignEvent event, E emit) {
        return runAndReload(_repository->startCampaign(event.campaignId), true, emit);
    });
    on<StopListedCampaignEvent>([this](StopListedCampaignEvent event, E emit) {
        return runAndReload(_repository->stopCampaign(event.campaignId), true, emit);
    });
    on<DeleteCampaignEvent>([this](DeleteCampaignEvent event, E emit) {
        return runAndReload(_repository->deleteCampaign(event.campaignId), false, emit);
    });
}

void CampaignBloc::onUpdateFilters(UpdateFiltersEvent event, E emit) {
    if (state().kind == CampaignState::Kind::loaded) {
        CampaignState copy = state();
        const CampaignFilters& f = event.filters;
        CampaignFilters& c = copy.filters;
        takeIfSet(c.endDate, f.endDate);
        takeIfSet(c.isActive, f.isActive);
        takeIfSet(c.isDraft, f.isDraft);
        takeIfSet(c.search, f.search);
        takeIfSet(c.startDate, f.startDate);
        takeIfSet(c.isAll, f.isAll);
        emit(std::move(copy));
    }
    add(LoadCampaignsEvent{event.filters});
}

void CampaignBloc::onSearch(SearchEvent event, E) {
    if (event.query.empty())
        return;
    CampaignFilters f = state().filters;
    f.search = event.query;
    add(LoadCampaignsEvent{f});
}

CampaignQuery CampaignBloc::queryOf(const CampaignFilters& f) {
    return CampaignQuery{f.endDate, f.isActive, f.isDraft, f.search, f.startDate};
}

QCoro::Task<> CampaignBloc::onLoad(LoadCampaignsEvent event, E emit) {
    _pageOffset = 0;
    const int generation = ++_loadGeneration;
    emit(CampaignState{CampaignState::Kind::loading, event.filters});
    auto pending = _repository->getCampaigns(queryOf(state().filters), kPageSize, _pageOffset);
    std::vector<Campaign> campaigns = co_await std::move(pending);
    if (emit.isDone() || generation != _loadGeneration)
        co_return;
    _allCampaigns = campaigns;
    emit(CampaignState{CampaignState::Kind::loaded, state().filters, std::move(campaigns)});
}

QCoro::Task<> CampaignBloc::onLoadMore(LoadMoreCampaignsEvent, E emit) {
    if (state().kind != CampaignState::Kind::loaded || _pageOffset > kMaxPageOffset)
        co_return;
    Log::printWrapped("pageOffset: " + std::to_string(_pageOffset) +
                      ", limit: " + std::to_string(kPageSize));
    _pageOffset += kPageSize;
    const int generation = _loadGeneration;
    auto pending = _repository->getCampaigns(queryOf(state().filters), kPageSize, _pageOffset);
    const std::vector<Campaign> page = co_await std::move(pending);
    if (emit.isDone() || page.empty() || state().kind != CampaignState::Kind::loaded ||
        generation != _loadGeneration)
        co_return;
    CampaignState next = state();
    next.campaigns.insert(next.campaigns.end(), page.begin(), page.end());
    _allCampaigns.insert(_allCampaigns.end(), page.begin(), page.end());
    emit(std::move(next));
}

QCoro::Task<> CampaignBloc::runAndReload(QCoro::Task<> operation, bool keepFilters, E emit) {
    try {
        co_await std::move(operation);
    } catch (const std::exception& e) {
        if (emit.isDone())
            co_return;
        CampaignFilters f = state().filters;
        f.isAll.reset();
        emit(CampaignState{CampaignState::Kind::error, f, {}, e.what()});
        co_return;
    }
    if (emit.isDone())
        co_return;
    if (keepFilters && state().kind == CampaignState::Kind::loaded)
        add(LoadCampaignsEvent{state().filters});
    else
        add(LoadCampaignsEvent{});
}

// --- the details ---------------------------------------------------------------------------

CampaignDetailFilterBloc::CampaignDetailFilterBloc()
    : Bloc("CampaignDetailFilterBloc", CampaignDetailFilterState{}) {
    using Kind = CampaignDetailFilterState::Kind;
    using FE = Emitter<CampaignDetailFilterState>;
    on<OnLiveCampaignFilterEvent>([](OnLiveCampaignFilterEvent, FE emit) { emit({Kind::live}); });
    on<OnPastFilterEvent>([](OnPastFilterEvent, FE emit) { emit({Kind::past}); });
    on<OnUpcomingFilterEvent>([](OnUpcomingFilterEvent, FE emit) { emit({Kind::upcoming}); });
}

CampaignDetailBloc::CampaignDetailBloc(HistoryContext context, CampaignDetailFilterBloc& filterBloc,
                                       std::shared_ptr<CampaignRepositoryImpl> repository)
    : Bloc("CampaignDetailBloc", CampaignDetailState{}),
      _context(std::move(context)),
      _filterBloc(filterBloc),
      _fetchUseCase(repository ? std::move(repository) : CampaignRepositoryImpl::create()) {
    using Kind = CampaignDetailFilterState::Kind;
    on<CampaignDetailLiveEvent>([this](CampaignDetailLiveEvent event, E emit) {
        return onList(event.campaignId, Kind::live, emit);
    });
    on<CampaignDetailPastEvent>([this](CampaignDetailPastEvent event, E emit) {
        return onList(event.campaignId, Kind::past, emit);
    });
    on<CampaignDetailUpcomingEvent>([this](CampaignDetailUpcomingEvent event, E emit) {
        return onList(event.campaignId, Kind::upcoming, emit);
    });
    on<LoadMoreCampaignCallEvent>(&CampaignDetailBloc::onLoadMore);
    on<StopCampaignEvent>(&CampaignDetailBloc::onStop);
    on<MWBCampaignEvent>(&CampaignDetailBloc::onMwb);
    on<CampaignDetailSocketLiveEvent>(&CampaignDetailBloc::onCampaignDetailSocketLive);
    on<CampaignDetailSocketPastEvent>(&CampaignDetailBloc::onCampaignDetailSocketPast);
    on<CampaignDetailSocketUpcomingEvent>(&CampaignDetailBloc::onCampaignDetailSocketUpcoming);
    if (_context.liveCallStream)
        _liveCallSubscription = _context.liveCallStream->listen(
            [this](const graphql::LiveCallResult& result) { onLiveCall(result); });
}

void CampaignDetailBloc::onCampaignDetailSocketLive(CampaignDetailSocketLiveEvent event, E emit) {
    using S = CampaignDetailState::Kind;
    std::vector<CampaignCall> list;
    std::unordered_set<std::string> seen;
    for (const auto& c : state().calls)
        if (seen.insert(c.callId).second)
            list.push_back(c);
    const CampaignCall& call = event.call;
    if (ascii::lower(call.outcome) == "in progress") {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const CampaignCall& c) { return c.callId == call.callId; });
        if (it == list.end()) {
            list.push_back(call);
        } else {
            // A desk-phone mark learnt earlier is not lost.
            *it = it->phoneType ? call.copyWith(it->phoneType) : call;
        }
    } else {
        std::erase_if(list, [&](const CampaignCall& c) { return c.callId == call.callId; });
    }
    if (_filterBloc.isLiveState())
        emit(CampaignDetailState{S::liveLoaded, std::move(list)});
}

void CampaignDetailBloc::onCampaignDetailSocketPast(CampaignDetailSocketPastEvent event, E emit) {
    using S = CampaignDetailState::Kind;
    const CampaignCall& call = event.call;
    if (ascii::lower(call.outcome) == "in progress")
        return;
    std::vector<CampaignCall> list;
    std::unordered_set<std::string> seen;
    for (const auto& c : state().calls)
        if (seen.insert(c.callId).second)
            list.push_back(c);
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const CampaignCall& c) { return c.callId == call.callId; });
    if (it != list.end()) {
        *it = call;
    } else {
        list.push_back(call);
        if (ascii::lower(call.outcome) == "call answered") {
            ++_completedCallCount;
            _totalCallTime += call.duration;
        }
    }
    if (_filterBloc.isPastState())
        emit(CampaignDetailState{S::pastLoaded, std::move(list)});
}

void CampaignDetailBloc::onCampaignDetailSocketUpcoming(CampaignDetailSocketUpcomingEvent event,
                                                        E emit) {
    using S = CampaignDetailState::Kind;
    std::vector<UpcomingCall> upcoming = state().upcomingCalls;
    std::erase_if(upcoming,
                  [&](const UpcomingCall& u) { return u.contactId == event.call.contactId; });
    if (_filterBloc.isUpcomingState())
        emit(CampaignDetailState{S::upcomingLoaded, {}, std::move(upcoming)});
}

void CampaignDetailBloc::close() {
    _liveCallSubscription.cancel();
    Bloc::close();
}

void CampaignDetailBloc::resetCompletedCall() {
    _completedCallCount = 0;
    _totalCallTime = 0;
    _pageOffset = 0;
}

void CampaignDetailBloc::countAnswered(const std::vector<CampaignCall>& calls) {
    for (const auto& call : calls)
        if (ascii::lower(call.outcome) == "call answered") {
            ++_completedCallCount;
            _totalCallTime += call.duration;
        }
}

QCoro::Task<> CampaignDetailBloc::onStop(StopCampaignEvent event, E emit) {
    using S = CampaignDetailState::Kind;
    // A refused or failed stop is told to the screen; it is not a stopped campaign.
    try {
        auto pending = _fetchUseCase.stopCampaign(event.campaignId);
        co_await std::move(pending);
    } catch (const std::exception& e) {
        if (emit.isDone())
            co_return;
        CampaignDetailState next = state();
        next.kind = S::stopFailed;
        next.message = e.what();
        emit(std::move(next));
    }
}

QCoro::Task<> CampaignDetailBloc::onMwb(MWBCampaignEvent event, E emit) {
    using S = CampaignDetailState::Kind;
    auto pending =
        _fetchUseCase.initiateMWB(event.callId, event.callerIdName, event.callerId, event.mode);
    const auto [success, message] = co_await std::move(pending);
    if (emit.isDone())
        co_return;
    if (!success && !message.empty())
        emit(CampaignDetailState{S::mwbError, {}, {}, message});
}

QCoro::Task<> CampaignDetailBloc::onList(std::string campaignId,
                                         CampaignDetailFilterState::Kind list, E emit) {
    using Kind = CampaignDetailFilterState::Kind;
    using S = CampaignDetailState::Kind;
    _campaignId = campaignId;
    emit(CampaignDetailState{S::loading});
    resetCompletedCall();
    const int generation = ++_listGeneration;
    const bool live = list != Kind::past && list != Kind::upcoming;
    const auto stillShown = [&] {
        if (generation != _listGeneration)
            return false;
        return list == Kind::upcoming ? _filterBloc.isUpcomingState()
               : live                 ? _filterBloc.isLiveState()
                                      : _filterBloc.isPastState();
    };
    // A failed fetch ends the spinner with an error the screen can retry from.
    try {
        if (list == Kind::upcoming) {
            auto pending = _fetchUseCase.repository->fetchCampaignUpcomingCallContacts(campaignId,
                                                                                       _pageOffset);
            std::vector<UpcomingCall> upcoming = co_await std::move(pending);
            if (emit.isDone() || !stillShown())
                co_return;
            emit(CampaignDetailState{S::upcomingLoaded, {}, std::move(upcoming)});
            co_return;
        }
        auto pending =
            live ? _fetchUseCase.fetchCampaignCallList(campaignId, _pageOffset,
                                                       std::string("In Progress"))
                 : _fetchUseCase.fetchCampaignCallList(campaignId, _pageOffset, std::nullopt, true);
        std::vector<CampaignCall> calls = co_await std::move(pending);
        if (emit.isDone() || !stillShown())
            co_return;
        if (live) {
            emit(CampaignDetailState{S::liveLoaded, std::move(calls)});
        } else {
            emit(CampaignDetailState{S::pastLoaded, calls});
            countAnswered(calls);
        }
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("CampaignDetailBloc: ") + e.what());
        if (emit.isDone() || !stillShown())
            co_return;
        emit(CampaignDetailState{S::loadFailed, {}, {}, "The calls could not be loaded"});
    }
}

QCoro::Task<> CampaignDetailBloc::onLoadMore(LoadMoreCampaignCallEvent event, E emit) {
    using S = CampaignDetailState::Kind;
    if (_pageOffset > kMaxPageOffset)
        co_return;
    Log::printWrapped("pageOffset: " + std::to_string(_pageOffset) +
                      ", limit: " + std::to_string(kPageSize));
    _pageOffset += kPageSize;
    const std::string campaignId = event.campaignId.empty() ? _campaignId : event.campaignId;
    // A page of a list the user has since left or loaded again is not added to the one shown.
    const int generation = _listGeneration;
    const auto stale = [&] { return emit.isDone() || generation != _listGeneration; };
    try {
        if (_filterBloc.isLiveState()) {
            auto pending = _fetchUseCase.fetchCampaignCallList(campaignId, _pageOffset,
                                                               std::string("In Progress"));
            const std::vector<CampaignCall> page = co_await std::move(pending);
            if (stale() || page.empty())
                co_return;
            std::vector<CampaignCall> calls = state().calls;
            calls.insert(calls.end(), page.begin(), page.end());
            emit(CampaignDetailState{S::liveLoaded, std::move(calls)});
        } else if (_filterBloc.isPastState()) {
            auto pending =
                _fetchUseCase.fetchCampaignCallList(campaignId, _pageOffset, std::nullopt, true);
            const std::vector<CampaignCall> page = co_await std::move(pending);
            if (stale())
                co_return;
            std::vector<CampaignCall> calls = state().calls;
            calls.insert(calls.end(), page.begin(), page.end());
            emit(CampaignDetailState{S::pastLoaded, std::move(calls)});
            countAnswered(page);
        } else {
            auto pending = _fetchUseCase.repository->fetchCampaignUpcomingCallContacts(campaignId,
                                                                                       _pageOffset);
            const std::vector<UpcomingCall> page = co_await std::move(pending);
            if (stale() || page.empty())
                co_return;
            std::vector<UpcomingCall> upcoming = state().upcomingCalls;
            upcoming.insert(upcoming.end(), page.begin(), page.end());
            emit(CampaignDetailState{S::upcomingLoaded, {}, std::move(upcoming)});
        }
    } catch (const std::exception& e) {
        Log::printWrapped(e.what());
    }
}

CampaignCall CampaignDetailBloc::callToCampaignCall(const graphql::LiveCallResult& result) {
    const graphql::LiveCallData& data = *result.callData;
    const auto first = LiveFeedUtility::firstContact(result.toJson());
    const auto& meta = result.vennariMetadata;
    CampaignCall c;
    c.callId = result.callId ? *result.callId : data.callId.value_or("");
    c.contactId = data.campaignContactId      ? *data.campaignContactId
                  : first && first->contactId ? *first->contactId
                                              : "";
    c.contactName = first && first->contactName ? *first->contactName : "";
    c.contactPrimaryNumber =
        PhoneNumberFormatter::formatStaticPhoneNumber(data.numberTo.value_or(""));
    c.userId = result.userId                   ? *result.userId
               : meta && meta->vennari_user_id ? *meta->vennari_user_id
                                               : "";
    c.userName = meta && meta->first_last_name ? *meta->first_last_name : "";
    c.userDefaultOutboundCallerId = PhoneNumberFormatter::formatStaticPhoneNumber(
        meta && meta->default_outbound_caller_id ? *meta->default_outbound_caller_id : "");
    auto created = data.createdOn ? parseDateTime(replaceLastThreeZerosToZ(*data.createdOn))
                                  : std::optional<DateTime>(nowDateTime());
    auto answered = data.answeredOn ? parseDateTime(replaceLastThreeZerosToZ(*data.answeredOn))
                                    : std::optional<DateTime>(nowDateTime());
    if (!created || !answered) {
        Log::printWrapped("FormatException: Invalid date format");
        created = answered = nowDateTime();
    }
    c.dialledAt = toIso8601String(*created);
    c.outcome = data.campaignCallOutcome.value_or("");
    c.duration = data.duration.value_or(0);
    c.campaignDDI = PhoneNumberFormatter::formatStaticPhoneNumber(data.numberFrom.value_or(""));
    if (result.device && result.device->phoneType)
        c.phoneType = result.device->phoneType;
    else if (data.phoneType)
        c.phoneType = data.phoneType;
    c.eventDateTime = answered;
    return c;
}

void CampaignDetailBloc::onLiveCall(const graphql::LiveCallResult& result) {
    if (isClosed() || !result.callData || !result.callData->campaignId)
        return;
    const std::string campaignId = std::to_string(*result.callData->campaignId);
    if (campaignId.empty())
        return;
    // Only the open campaign's calls change its lists and counters.
    if (campaignId != _campaignId)
        return;
    Log::printWrapped("CampaignDetailBloc: liveCallStream: " + result.toJson().dump());
    const CampaignCall call = callToCampaignCall(result);
    add(CampaignDetailSocketPastEvent{campaignId, call});
    add(CampaignDetailSocketLiveEvent{campaignId, call});
    if (_filterBloc.isUpcomingState() && state().kind == CampaignDetailState::Kind::upcomingLoaded)
        add(CampaignDetailSocketUpcomingEvent{campaignId, call});
}

}  // namespace vennari
