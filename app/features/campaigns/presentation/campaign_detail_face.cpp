/*
 * Drives the details page of one campaign. User actions become events for two state holders, one
 * for the chosen list and one for its contents; the states that come back set the status and are
 * redrawn as model rows. The campaign comes from the route when the face is built, and without it
 * no holders are made and the actions that need them do nothing. While an ongoing call is shown, a
 * timer repeats the redraw.
 */
#include "app/features/campaigns/presentation/campaign_detail_face.h"

#include <chrono>

#include "app/features/campaigns/bloc/campaign_bloc.h"
#include "app/features/history/presentation/history_rows.h"
#include "app/features/history/presentation/history_scope.h"
#include "app/loggers/app_logger.h"
#include "app/utils/formatter.h"

namespace vennari {

using namespace std::chrono_literals;
using DetailKind = CampaignDetailState::Kind;

namespace {

// The names the rows are read by. redraw() and supervise() look up "status" and "canSupervise" as
// plain text, so a rename has to be made there as well.
const QList<QByteArray> kRoles{"upcoming",      "status",      "statusText",  "agentName",
                               "agentInitials", "agentNumber", "contactName", "contactInitials",
                               "contactNumber", "dialledAt",   "statusLabel", "trailing",
                               "canSupervise"};

}  // namespace

CampaignDetailFace::CampaignDetailFace(QObject* parent) : ScopedFace(parent), _model(kRoles) {}

CampaignDetailFace::~CampaignDetailFace() {
    // The subscriptions end first, so that a state sent while the holders close cannot call into a
    // face that is being destroyed. The detail holder closes before the filter because it was
    // built on a reference to it. Both are null if build() found no campaign.
    _shown.cancel();
    _selector.cancel();
    if (_detail)
        _detail->close();
    if (_filter)
        _filter->close();
}

void CampaignDetailFace::build(HistoryScope& scope) {
    Log::d("CampaignDetailRoot CREATED -> " + std::to_string(reinterpret_cast<quintptr>(this)));
    try {
        _campaign = std::make_unique<Campaign>(Campaign::fromJson(scope.routeExtra()));
    } catch (const std::exception& error) {
        Log::d(std::string("CampaignDetailFace: the route carries no campaign: ") + error.what());
        // From here on the null _detail marks a page without a campaign, and the other methods
        // test for it.
        _status = ListStatus::Empty;
        return;
    }
    _filter = std::make_unique<CampaignDetailFilterBloc>();
    _detail = std::make_unique<CampaignDetailBloc>(scope.holders().context, *_filter);
    _selector =
        _filter->listen([this](const CampaignDetailFilterState&) { Q_EMIT stateChanged(); });
    // Listening starts before the first event is added, so the states of the first load reach
    // show().
    _shown = _detail->listen([this](const CampaignDetailState& state) { show(state); });
    _detail->add(CampaignDetailLiveEvent{campaignId()});
}

std::string CampaignDetailFace::campaignId() const {
    return _campaign ? _campaign->campaignId.value_or("") : std::string();
}

void CampaignDetailFace::show(const CampaignDetailState& state) {
    switch (state.kind) {
        case DetailKind::initial:
        case DetailKind::loading:
            _status = ListStatus::Loading;
            break;
        case DetailKind::liveLoaded:
        case DetailKind::pastLoaded:
            _status = state.calls.empty() ? ListStatus::Empty : ListStatus::List;
            break;
        case DetailKind::upcomingLoaded:
            _status = state.upcomingCalls.empty() ? ListStatus::Empty : ListStatus::List;
            break;
        case DetailKind::mwbError:
            // redraw() makes no rows for this kind, so the list is emptied and only the warning
            // remains. The text stays until dismissWarning().
            _status = ListStatus::None;
            _warning = QString::fromStdString(state.message);
            break;
        case DetailKind::stopFailed:
            // The lists stay as they were; the user is told the campaign still runs.
            _scope->toast(state.message);
            // Leaves before redraw(), which makes rows for the loaded kinds only and would empty
            // the list for this one.
            Q_EMIT stateChanged();
            return;
        case DetailKind::loadFailed:
            _status = ListStatus::Error;
            _errorText = QString::fromStdString(state.message);
            break;
    }
    redraw();
}

void CampaignDetailFace::redraw() {
    if (!_detail)
        return;
    const auto& state = _detail->state();
    // Read once, so all rows of one redraw measure their time from the same moment.
    const DateTime now = _scope->clock().now();
    const auto& hooks = _scope->hooks();
    // A hook that is not set counts as the setting being off.
    const bool mwb = hooks.mwbSetting && hooks.mwbSetting();
    std::vector<history::Row> rows;
    // Decided anew on each redraw, so the timer ends by itself once no ongoing call is left or
    // another kind of state is drawn.
    bool ticking = false;
    if (state.kind == DetailKind::upcomingLoaded) {
        for (const auto& upcoming : state.upcomingCalls)
            rows.push_back(history::upcomingCallRow(upcoming));
    } else if (state.kind == DetailKind::liveLoaded || state.kind == DetailKind::pastLoaded) {
        for (const auto& call : state.calls) {
            rows.push_back(history::campaignCallRow(call, agent(), mwb, now));
            // One match is enough: with an ended, an ongoing and another ended call it turns true
            // at the second and stays true. A call without an event time does not count, whatever
            // its status.
            ticking = ticking || (call.eventDateTime && rows.back().value("status").toInt() ==
                                                            history::CampaignCallStatus::Ongoing);
        }
    }
    _model.setRows(std::move(rows));
    // A running call's label counts its seconds while it is shown.
    if (ticking)
        _waits->run("campaign_call_tick", 1s, [this] { redraw(); });
    else
        _waits->cancel("campaign_call_tick");
    Q_EMIT stateChanged();
}

QString CampaignDetailFace::title() const {
    return _campaign ? QString::fromStdString(_campaign->campaignName).toUpper() : QString();
}

int CampaignDetailFace::selected() const {
    if (!_filter)
        return 0;
    // Live is the fallback, so the answer is 0 both for the live list and before there is a
    // filter.
    return _filter->isPastState() ? 1 : _filter->isUpcomingState() ? 2 : 0;
}

bool CampaignDetailFace::agent() const {
    // Without a scope or a role hook the user counts as no agent.
    return _scope && _scope->hooks().userRole && _scope->hooks().userRole() == "AGENT";
}

bool CampaignDetailFace::canStop() const {
    return _campaign && !agent() && _campaign->active == true;
}

QString CampaignDetailFace::stopQuestion() const {
    return _campaign ? QStringLiteral("Are you sure you want to stop \"%1\" campaign?")
                           .arg(QString::fromStdString(_campaign->campaignName))
                     : QString();
}

void CampaignDetailFace::choose(int list) {
    // Numbers outside 0 to 2 are ignored, so neither holder gets an event. For valid ones both do:
    // the filter moves the selection and the detail holder loads the list.
    if (!_detail || list < 0 || list > 2)
        return;
    // A tap on the list shown loads it again.
    if (list == 0) {
        _filter->add(OnLiveCampaignFilterEvent{});
        _detail->add(CampaignDetailLiveEvent{campaignId()});
    } else if (list == 1) {
        _filter->add(OnPastFilterEvent{});
        _detail->add(CampaignDetailPastEvent{campaignId()});
    } else {
        _filter->add(OnUpcomingFilterEvent{});
        _detail->add(CampaignDetailUpcomingEvent{campaignId()});
    }
}

void CampaignDetailFace::retry() {
    // Goes through choose() to load the current list again: with Past selected, selected() gives 1
    // and the past event is added once more.
    choose(selected());
}

void CampaignDetailFace::scrolled(double position, double extent) {
    // More is asked for from 70% of the way down: with an extent of 1000, from position 700. The
    // test for an extent of 0 is needed because position 0 would otherwise pass as being at the
    // end.
    if (!_detail || extent <= 0 || position < 0.7 * extent)
        return;
    const auto& state = _detail->state();
    const bool calls = state.kind == DetailKind::liveLoaded || state.kind == DetailKind::pastLoaded;
    const size_t shown = calls                                      ? state.calls.size()
                         : state.kind == DetailKind::upcomingLoaded ? state.upcomingCalls.size()
                                                                    : 0;
    // Only a full last page asks for another. With an offset of 50 and a page size of 50, 100
    // shown entries load more, while 99 mean the last page came short. Other kinds, such as
    // loading, ask for nothing.
    if ((calls || state.kind == DetailKind::upcomingLoaded) &&
        shown >= size_t(_detail->pageOffset() + CampaignDetailBloc::kPageSize))
        _detail->add(LoadMoreCampaignCallEvent{campaignId()});
}

void CampaignDetailFace::supervise(const QString& key, const QString& mode) {
    if (!_detail)
        return;
    const std::string choice = mode.toStdString();
    // The match is exact, capitals included; other words are dropped before anything is tracked or
    // sent.
    if (choice != "Monitor" && choice != "Whisper" && choice != "Barge")
        return;
    // The permission is read from the row as shown, while the call's data comes from the state
    // below. The key serves both as row key and as call id; if either lookup finds nothing, no
    // request goes out.
    const history::Row* row = _model.find(key);
    if (!row || !row->value("canSupervise").toBool())
        return;
    for (const auto& call : _detail->state().calls) {
        if (call.callId != key.toStdString())
            continue;
        // The two parts are joined without a blank, so Whisper is tracked as "Click OnWhisper".
        _scope->track("Click On" + choice);
        _detail->add(MWBCampaignEvent{choice, call.campaignDDI.value_or(""),
                                      call.userName.value_or(""), call.callId});
        return;
    }
}

void CampaignDetailFace::dismissWarning() {
    // Clears the text only. After a refused supervisor request the status stays None and the list
    // empty until another state is shown.
    _warning.clear();
    Q_EMIT stateChanged();
}

void CampaignDetailFace::openInfo() {
    if (!_detail)
        return;
    const auto& state = _detail->state();
    // Counts the calls loaded so far, not all calls of the campaign: 3 completed with 50 loaded
    // reads "Completed Calls: 3/50". The Upcoming list holds contacts still to be dialled, so its
    // total is 0.
    const size_t total = state.kind == DetailKind::upcomingLoaded ? 0 : state.calls.size();
    _completedCalls = QStringLiteral("Completed Calls: %1/%2")
                          .arg(_detail->completedCallCount())
                          .arg(qulonglong(total));
    // Both texts are fixed here and do not follow later states; opening the panel again refreshes
    // them.
    _totalCallTime = QStringLiteral("Total Call Time: ") +
                     QString::fromStdString(
                         Formatter::convertToMinutesSeconds(double(_detail->totalCallTime())));
    _infoShown = true;
    Q_EMIT stateChanged();
}

void CampaignDetailFace::closeInfo() {
    _infoShown = false;
    Q_EMIT stateChanged();
}

void CampaignDetailFace::stop() {
    // Tested again here, since the method can be called from QML whether or not the page offers
    // the stop.
    if (!_detail || !canStop())
        return;
    _stopRequested = true;
    _detail->add(StopCampaignEvent{campaignId()});
    closeInfo();
}

void CampaignDetailFace::close() {
    // A second call does nothing, so a double tap cannot go back two pages.
    if (!_scope || _closed)
        return;
    _closed = true;
    if (_stopRequested)
        _scope->reportCampaignStopped();
    _scope->back();
}

}  // namespace vennari
