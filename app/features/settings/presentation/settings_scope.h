// What the side menu and the settings pages are built from: the signed-in user's state holder,
// the profile editor's service and the session's outside calls (analytics, the router, the
// browser, sign-out). The signed-in session attaches one SettingsScope to the window's engine;
// the settings faces find it there, and a view test attaches one built from fakes. UI thread
// only; owned by the engine it is attached to.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/core/state/engine_scope.h"

class QQmlEngine;

namespace vennari {

class UserBloc;
class ProfileService;
class CallSettingsService;
class CrmSettingsService;
namespace call_summary_settings {
class CallSummarySettingsRemoteDataSource;
}

// The services the settings pages save through; each must outlive the scope's faces. The
// call-summary and CRM pages' services left empty are the scope's own, over the service.
struct SettingsServices {
    ProfileService* profile = nullptr;
    CallSettingsService* callSettings = nullptr;
    call_summary_settings::CallSummarySettingsRemoteDataSource* callSummary = nullptr;
    CrmSettingsService* crm = nullptr;
    // The name of the company's CRM integration; empty: the category service's.
    std::function<QCoro::Task<std::optional<std::string>>()> crmIntegrationName;
};

// A member left empty does nothing (or reads as closed).
struct SettingsHooks {
    std::function<void(const std::string& event, const nlohmann::ordered_json& properties)> track;
    std::function<void(const std::string& name)> screen;
    std::function<void(const std::string& path)> push;
    std::function<void()> back;
    // Opens a web address in the desktop's browser.
    std::function<void(const std::string& url)> openLink;
    // The router's record of the side menu (openDrawer / closeDrawer / drawerOpen).
    std::function<void(bool open)> setDrawerOpen;
    std::function<bool()> drawerOpen;
    // AppLogoutEvent to the application state holder.
    std::function<void()> logout;
    // Asks the user for a picture file; the answer is its local path, or empty when they chose
    // none. Empty: no picture can be picked.
    std::function<void(std::function<void(const std::string& path)> answer)> pickPicture;
    // The application's 4-second toast.
    std::function<void(const std::string& text)> toast;
    // Puts the text on the clipboard. Empty: nothing can be copied.
    std::function<void(const std::string& text)> copyText;
    std::string version;           // "2.0.19"
    std::string buildNumber;       // "997"
    std::string helpCentreOrigin;  // "https://help.example.com", no trailing "/"
    // Whether this build draws the page of a route's view (RouteViews): a row or tile that
    // would lead to a page that is not built is not shown.
    std::function<bool(std::string_view view)> viewBuilt;
};

class SettingsScope : public QObject, public EngineScope<SettingsScope> {
    Q_OBJECT
public:
    // `user` and the services must outlive the scope's faces.
    SettingsScope(UserBloc& user, SettingsServices services, SettingsHooks hooks);
    ~SettingsScope() override;

    UserBloc& user() { return _user; }
    ProfileService* profileService() { return _services.profile; }
    CallSettingsService* callSettingsService() { return _services.callSettings; }
    call_summary_settings::CallSummarySettingsRemoteDataSource& callSummaryService();
    CrmSettingsService& crmService();
    QCoro::Task<std::optional<std::string>> crmIntegrationName();
    const SettingsHooks& hooks() const { return _hooks; }

    // Whether this build draws the page of `path`.
    bool hasPage(std::string_view path) const;

    bool drawerOpen() const { return _hooks.drawerOpen ? _hooks.drawerOpen() : _drawerOpen; }
    void setDrawerOpen(bool open);
    // The router may close the menu on its own (a tab change): the session calls this on every
    // change of the router, so the faces read it again.
    void navigationChanged() { Q_EMIT drawerChanged(); }

    void track(const std::string& event, const nlohmann::ordered_json& properties = {}) const;
    void screen(const std::string& name) const;
    void push(const std::string& path) const;
    void back() const;
    void openLink(const std::string& url) const;
    void logout() const;
    void toast(const std::string& text) const;

signals:
    void drawerChanged();

private:
    UserBloc& _user;
    SettingsServices _services;
    SettingsHooks _hooks;
    bool _drawerOpen = false;  // without the router's record
    std::unique_ptr<call_summary_settings::CallSummarySettingsRemoteDataSource> _ownCallSummary;
    std::unique_ptr<CrmSettingsService> _ownCrm;
};

}  // namespace vennari
