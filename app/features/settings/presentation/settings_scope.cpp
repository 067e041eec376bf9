/*
 * Gives the settings pages their services and passes their outside calls on to the session's
 * hooks. A service handed in through SettingsServices wins; for call summary and CRM the scope
 * otherwise makes its own on first use and keeps it. The drawer's position is read from the
 * router's hook when there is one and from _drawerOpen when not.
 */
#include "app/features/settings/presentation/settings_scope.h"

#include <QQmlEngine>
#include <stdexcept>

#include "app/core/navigation/route_table.h"
#include "app/core/session/call_hook.h"
#include "app/features/settings/data/call_summary/call_summary_settings_data_sources.h"
#include "app/features/settings/data/crm_settings/crm_settings_service.h"
#include "app/services/domain/small_services.h"

namespace vennari {

SettingsScope::SettingsScope(UserBloc& user, SettingsServices services, SettingsHooks hooks)
    : _user(user), _services(std::move(services)), _hooks(std::move(hooks)) {}

SettingsScope::~SettingsScope() = default;

// The returned reference stays valid as long as the scope, or the injected service, does; later
// calls give the same object.
call_summary_settings::CallSummarySettingsRemoteDataSource& SettingsScope::callSummaryService() {
    if (_services.callSummary)
        return *_services.callSummary;
    if (!_ownCallSummary)
        _ownCallSummary =
            std::make_unique<call_summary_settings::CallSummarySettingsRemoteDataSourceImpl>();
    return *_ownCallSummary;
}

CrmSettingsService& SettingsScope::crmService() {
    if (_services.crm)
        return *_services.crm;
    if (!_ownCrm)
        _ownCrm = std::make_unique<CrmSettingsService>();
    return *_ownCrm;
}

QCoro::Task<std::optional<std::string>> SettingsScope::crmIntegrationName() {
    if (_services.crmIntegrationName) {
        auto pending = _services.crmIntegrationName();
        co_return co_await std::move(pending);
    }
    // The service is a local of the coroutine, so it stays alive across the await until the answer
    // is in.
    CategoryService categories;
    auto pending = categories.getCrmIntegrationName();
    co_return co_await std::move(pending);
}

bool SettingsScope::hasPage(std::string_view path) const {
    const auto* route = findRoute(path);
    return route && _hooks.viewBuilt && _hooks.viewBuilt(route->view);
}

// The field and the hook are updated before the signal, so a face that calls drawerOpen() in
// response reads the new position.
void SettingsScope::setDrawerOpen(bool open) {
    _drawerOpen = open;
    callHook(_hooks.setDrawerOpen, open);
    Q_EMIT drawerChanged();
}

void SettingsScope::track(const std::string& event,
                          const nlohmann::ordered_json& properties) const {
    // The default argument `{}` makes a null JSON value; the hook gets an empty object in its
    // place.
    callHook(_hooks.track, event,
             properties.is_null() ? nlohmann::ordered_json::object() : properties);
}

void SettingsScope::screen(const std::string& name) const {
    callHook(_hooks.screen, name);
}

void SettingsScope::push(const std::string& path) const {
    callHook(_hooks.push, path);
}

void SettingsScope::back() const {
    callHook(_hooks.back);
}

void SettingsScope::openLink(const std::string& url) const {
    callHook(_hooks.openLink, url);
}

void SettingsScope::toast(const std::string& text) const {
    callHook(_hooks.toast, text);
}

void SettingsScope::logout() const {
    callHook(_hooks.logout);
}

}  // namespace vennari
