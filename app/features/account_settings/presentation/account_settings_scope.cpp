/*
 * Builds the emergency address holder over the location service and sends its outside calls
 * through the session's hooks. The holder's callbacks capture this scope, so they are valid only
 * while it lives.
 */
#include "app/features/account_settings/presentation/account_settings_scope.h"

#include <QQmlEngine>
#include <stdexcept>
#include <utility>

#include "app/core/session/call_hook.h"
#include "app/features/account_settings/bloc/emergency_address_bloc.h"

namespace vennari {
AccountSettingsScope::AccountSettingsScope(std::unique_ptr<emergency::LocationService> locations,
                                           AccountSettingsHooks hooks)
    : _hooks(std::move(hooks)), _locations(std::move(locations)) {
    emergency::EmergencyAddressBloc::Dependencies deps;
    // A plain pointer: the scope keeps ownership of the service.
    deps.service = _locations.get();
    deps.storedUser = [this] {
        // Calling an empty std::function throws, so a missing hook answers no user instead.
        return _hooks.storedUser ? _hooks.storedUser() : std::optional<User>();
    };
    deps.updateUser = [this](const graphql::User& user) { callHook(_hooks.updateUser, user); };
    deps.push = [this](const std::string& path) { push(path); };
    deps.pop = [this] { back(); };
    deps.toast = [this](const std::string& text) { callHook(_hooks.toast, text); };
    _emergency = std::make_unique<emergency::EmergencyAddressBloc>(std::move(deps));
}

AccountSettingsScope::~AccountSettingsScope() {
    // Closed and destroyed while the hooks and the service, which its callbacks and tasks use,
    // still exist.
    _emergency->close();
    _emergency.reset();
}

void AccountSettingsScope::track(const std::string& event) const {
    callHook(_hooks.track, event, nlohmann::ordered_json::object());
}

void AccountSettingsScope::push(const std::string& path) const {
    callHook(_hooks.push, path);
}

void AccountSettingsScope::back() const {
    callHook(_hooks.back);
}

}  // namespace vennari
