// What the account settings pages (emergency addresses) are built from: the application-wide
// emergency address state holder over its service, and the session's outside calls (analytics,
// the router, toasts). The signed-in session attaches one scope to the window's engine and the
// pages' faces find it there; a view test attaches one built over fakes. UI thread only; owned
// by the engine it is attached to; the holder lives as long as the scope.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/state/engine_scope.h"
#include "app/features/auth/user/domain/entities/user.h"

class QQmlEngine;

namespace vennari {

namespace graphql {
struct User;
}

namespace emergency {
class LocationService;
class EmergencyAddressBloc;
}  // namespace emergency

// A member left empty does nothing (or answers none).
struct AccountSettingsHooks {
    std::function<void(const std::string& event, const nlohmann::ordered_json& properties)> track;
    std::function<void(const std::string& path)> push;
    std::function<void()> back;
    std::function<void(const std::string& text)> toast;
    std::function<std::optional<User>()> storedUser;
    // OnUpdateUserEvent to the user state holder, which stores the user.
    std::function<void(const graphql::User& user)> updateUser;
};

class AccountSettingsScope : public QObject, public EngineScope<AccountSettingsScope> {
    Q_OBJECT
public:
    AccountSettingsScope(std::unique_ptr<emergency::LocationService> locations,
                         AccountSettingsHooks hooks);
    ~AccountSettingsScope() override;

    emergency::EmergencyAddressBloc& emergency() { return *_emergency; }
    const AccountSettingsHooks& hooks() const { return _hooks; }

    void track(const std::string& event) const;
    void push(const std::string& path) const;
    void back() const;

private:
    AccountSettingsHooks _hooks;
    // Destroyed holder first: its tasks may still refer to the service.
    std::unique_ptr<emergency::LocationService> _locations;
    std::unique_ptr<emergency::EmergencyAddressBloc> _emergency;
};

}  // namespace vennari
