/*
 * Reduces the user's stored settings to plain rights, and keeps the registered page holder and the
 * latest historical summaries for the panels to read. Changes are announced by signals: the host's
 * only when the pointer really changes, the summaries' on each request and each answer. The
 * constructor joins the summaries feed, so without that hook their status stays none. Optional
 * hooks are tested before they are called.
 */
#include "app/features/call_details/presentation/call_details_scope.h"

#include <QQmlEngine>
#include <stdexcept>

#include "app/features/call_details/data/call_details_remote_datasource.h"
#include "app/utils/restrictions/feature_restrictions.h"

namespace vennari::call_details {

CallDetailsRights callDetailsRights(const UserStateReader& user) {
    // A missing setting and one whose enabled flag is unset both read as off.
    const auto on = [](const auto& setting) { return setting && setting->enabled.value_or(false); };
    CallDetailsRights rights;
    if (const auto settings = user.userSettings()) {
        rights.callSummary = on(settings->callSummary);
        rights.callTranscription = on(settings->callTranscription);
    }
    if (const auto company = user.company(); company && company->settings)
        rights.companySummary = on(company->settings->callSummary);
    rights.summaryPlanRestricted =
        FeatureRestrictions::isPlanLevelRestriction(user, RestrictedFeature::callSummary);
    return rights;
}

CallDetailsScope::CallDetailsScope(Clock& clock, AppStorage& storage, CallDetailsHooks hooks)
    : _clock(clock), _storage(storage), _hooks(std::move(hooks)) {
    if (!_hooks.listenSummaries)
        return;
    // Each answer replaces the list; a request shows the waiting text until its answer.
    _summariesFeed =
        _hooks.listenSummaries([this](std::optional<std::vector<HistoricalSummary>> answer) {
            if (answer) {
                _summaries = std::move(*answer);
                _summariesStatus = SummariesStatus::loaded;
            } else {
                // A request changes only the status; the previous list stays until the answer, so
                // readers must check the status first.
                _summariesStatus = SummariesStatus::loading;
            }
            Q_EMIT summariesChanged();
        });
}

CallDetailsScope::~CallDetailsScope() = default;

std::unique_ptr<CallDetailsRemoteDatasource> CallDetailsScope::makeData() const {
    if (_hooks.makeData)
        return _hooks.makeData();
    return std::make_unique<CallDetailsGraphqlDatasource>(defaultHistoryContext());
}

void CallDetailsScope::setHost(CallDetailsBloc* bloc) {
    if (_host == bloc)
        return;
    _host = bloc;
    Q_EMIT hostChanged();
}

void CallDetailsScope::clearHost(CallDetailsBloc* bloc) {
    // If page B registers before page A closes, A's late call must not remove B.
    if (_host != bloc)
        return;
    _host = nullptr;
    Q_EMIT hostChanged();
}

void CallDetailsScope::track(const std::string& event, nlohmann::ordered_json properties) const {
    if (!_hooks.track)
        return;
    // Set on the method's own copy, replacing any pageSource that the caller gave.
    properties["pageSource"] = "callDetails";
    _hooks.track(event, properties);
}

}  // namespace vennari::call_details
