/*
 * Builds the call-summary page's data chain and turns the bloc's state into three switch rows.
 * Every state change the bloc reports runs refresh(), which combines the user's switches, the
 * company's switches, the recording right and the plan's restrictions, then replaces all rows and
 * emits stateChanged. Taps go the other way: toggle() looks up the row as it was last drawn and
 * sends the bloc the opposite value, and save() sends an event only while something has changed.
 */
#include "app/features/settings/presentation/call_summary_face.h"

#include <utility>

#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/settings/presentation/settings_scope.h"
#include "app/utils/restrictions/feature_restrictions.h"

namespace vennari {

using namespace call_summary_settings;

// These names stand in the order of the Role enum from LabelRole on, so a new role must be added
// at the same place in both.
CallSummaryRowsModel::CallSummaryRowsModel(QObject* parent)
    : RowListModel(
          {"label", "description", "checked", "dimmed", "planRestricted", "restrictedLabel"},
          parent) {}

// The base model's rows are built before the vector is moved into _switches. _switches is replaced
// first, so a find() made while the base takes its rows already sees the new ones.
void CallSummaryRowsModel::setRows(std::vector<CallSummaryRow> rows) {
    std::vector<Row> shown;
    for (const auto& row : rows)
        shown.push_back({{"key", row.key},
                         {"label", row.label},
                         {"description", row.description},
                         {"checked", row.checked},
                         {"dimmed", row.dimmed},
                         {"planRestricted", row.planRestricted},
                         {"restrictedLabel", row.restrictedLabel}});
    _switches = std::move(rows);
    RowListModel::setRows(std::move(shown));
}

// The pointer leads into _switches and is good only until the next setRows(); an unknown key gives
// nullptr.
const CallSummaryRow* CallSummaryRowsModel::find(const QString& key) const {
    for (const auto& row : _switches)
        if (row.key == key)
            return &row;
    return nullptr;
}

CallSummarySettingsFace::CallSummarySettingsFace(QObject* parent)
    : SettingsPageFace(parent), _rows(this) {}

CallSummarySettingsFace::~CallSummarySettingsFace() = default;

// Each object keeps a reference or pointer to the one made before it, so the order here matters.
// The members are declared in the same order, so the bloc is destroyed before the use case,
// repository and local source. The lambdas hold the scope and its user, which must outlive the
// bloc.
void CallSummarySettingsFace::build(SettingsScope& scope) {
    auto* user = &scope.user();
    _local = std::make_unique<CallSummarySettingsLocalDataSourceImpl>(
        [user] { return user->userSettings(); }, [user] { return user->company(); });
    _repository = std::make_unique<CallSummaryUserSettingsRepositoryImpl>(
        *_local, scope.callSummaryService());
    _useCase = std::make_unique<GetCallSummaryUserSettings>(*_repository);
    CallSummaryBloc::Dependencies deps;
    deps.useCase = _useCase.get();
    deps.updateUser = user->updater();
    deps.leave = [&scope] { scope.back(); };
    deps.toast = [&scope](const std::string& text) { scope.toast(text); };
    _bloc.own(std::make_unique<CallSummaryBloc>(std::move(deps)),
              [this](const CallSummaryState&) { refresh(); });
    _bloc->add(GetCallSummaryUserSettingsEvent{});
    refresh();
}

void CallSummarySettingsFace::refresh() {
    if (!_bloc || !_scope)
        return;
    const auto& s = _bloc->state();
    const bool a = s.isAccountCallSummaryEnabled;
    const bool b = s.isAccountAiAutoCallSummaryEnabled;
    const bool c = s.isAccountAiSyncSummaryToCrmEnabled;
    // The recording right is read from the bloc itself, not from its state like the values around
    // it.
    const bool r = _bloc->callRecording();
    const bool summary = s.isCallSummaryEnabled;
    const auto& user = _scope->user();
    const bool restricted =
        FeatureRestrictions::isFeatureRestricted(user, RestrictedFeature::callSummary);
    const bool plan =
        FeatureRestrictions::isPlanLevelRestriction(user, RestrictedFeature::callSummary);
    const bool syncPlan =
        FeatureRestrictions::isPlanLevelRestriction(user, RestrictedFeature::syncCallSummaryToCRM);
    const QString companyOff = QStringLiteral("This setting is disabled at the company level");
    std::vector<CallSummaryRow> rows;
    // With the company switch on but no recording right, the row explains the missing recordings
    // and shows off, yet is not dimmed. Dimming marks only a company switch that is off, and a
    // restriction or plan limit suppresses it.
    rows.push_back(
        {QStringLiteral("callSummary"), QStringLiteral("Call summary"),
         !a  ? companyOff
         : r ? QStringLiteral("Call Summary can be viewed at end of call")
             : QStringLiteral("Call Summary is disabled because call recordings are not active"),
         a && r && summary, !a && !restricted && !plan, plan,
         QStringLiteral("Call Summary Link (Plan Restricted)")});
    // Shown on only when the call summary itself is effectively on too. A stored "on" therefore
    // draws as off while the call summary is off, and reappears when that is switched back on.
    rows.push_back({QStringLiteral("autoGenerate"), QStringLiteral("Auto generate call summary"),
                    b ? QStringLiteral("Call summary will be automatically generated at the end "
                                       "of the call if the call summary is enabled")
                      : companyOff,
                    a && b && r && summary && s.isAiAutoCallSummaryEnabled,
                    !b && !restricted && !plan, plan,
                    QStringLiteral("Auto Generate Call Summary Link (Plan Restricted)")});
    // Unlike the two rows above, a plan restriction dims this one, and it is judged on the CRM
    // sync feature rather than on the call summary. The general restriction still comes from the
    // call summary.
    rows.push_back({QStringLiteral("sync"), QStringLiteral("Sync call summary to CRM"),
                    c ? QStringLiteral("Call summary will be synced to the CRM contact at the end "
                                       "of the call if the call summary is enabled")
                      : QStringLiteral("This setting is disabled at account level"),
                    a && c && r && summary && s.isAiSyncSummaryToCRMEnabled,
                    syncPlan || (!c && !restricted), syncPlan,
                    QStringLiteral("Sync to Call Summary to CRM (Plan Restricted)")});
    _rows.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

bool CallSummarySettingsFace::saveEnabled() const {
    return _bloc && _bloc->state().anyChanged();
}

bool CallSummarySettingsFace::saving() const {
    return _bloc && _bloc->state().savingSettings;
}

void CallSummarySettingsFace::toggle(const QString& key) {
    if (!_bloc || !_scope)
        return;
    const auto* row = _rows.find(key);
    if (!row)
        return;
    const auto& s = _bloc->state();
    // A tap asks for the opposite of what the switch shows.
    const bool value = !row->checked;
    const nlohmann::ordered_json properties{{"toggleStatus", value}};
    // Each branch checks only its own company switch, and does so before tracking, so an ignored
    // tap leaves no analytics event.
    if (key == QLatin1String("callSummary")) {
        if (!s.isAccountCallSummaryEnabled)
            return;
        _scope->track("Toggle Call Summary", properties);
        _bloc->add(CallSummaryToggled{value});
    } else if (key == QLatin1String("autoGenerate")) {
        if (!s.isAccountAiAutoCallSummaryEnabled)
            return;
        _scope->track("Toggle Auto generate call summary", properties);
        _bloc->add(AutoGenerateCallSummaryToggled{value});
    } else if (key == QLatin1String("sync")) {
        if (!s.isAccountAiSyncSummaryToCrmEnabled)
            return;
        _scope->track("Toggle Sync call summary to CRM", properties);
        _bloc->add(SyncCallSummaryToCrmToggled{value});
    }
}

void CallSummarySettingsFace::save() {
    if (_bloc && saveEnabled())
        _bloc->add(SaveCallSummarySettingsEvent{});
}

}  // namespace vennari
