/*
 * Connects the account settings pages to the signed-in session: it fills the hooks with calls to
 * the shell and the user holder, then attaches a scope with those hooks and a real location
 * service to the session's engine. The hooks hold the shell and the user by address, so both must
 * outlive the scope.
 */
#include "app/features/account_settings/presentation/account_settings_binding.h"

#include "app/core/navigation/shell_services.h"
#include "app/core/session/scope_only_binding.h"
#include "app/features/account_settings/data/location_service.h"
#include "app/features/account_settings/presentation/account_settings_scope.h"
#include "app/features/auth/user/bloc/user_bloc.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeAccountSettingsBinding(SessionContext& context) {
    AccountSettingsHooks hooks;
    auto& shell = context.shell;
    hooks.track = [&shell](const std::string& event, const nlohmann::ordered_json& properties) {
        shell.track(event, properties);
    };
    hooks.toast = [&shell](const std::string& text) { shell.notice(text); };
    auto* user = &context.user;
    hooks.storedUser = [user] { return user->storedUser(); };
    hooks.updateUser = user->updater();
    // Without navigation push and back stay empty, and an empty hook does nothing.
    if (shell.navigation()) {
        hooks.push = [&shell](const std::string& path) { shell.push(path); };
        hooks.back = [&shell] { shell.back(); };
    }
    AccountSettingsScope::attach(
        context.engine, std::make_unique<AccountSettingsScope>(
                            std::make_unique<emergency::LocationService>(), std::move(hooks)));
    return std::make_unique<ScopeOnlyBinding>("account settings");
}

}  // namespace vennari
