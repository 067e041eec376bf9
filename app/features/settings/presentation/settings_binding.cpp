/*
 * Connects the settings pages to the running session. The binding makes the services, fills a set
 * of hooks that forward to the shell and the app bloc, and attaches a SettingsScope built from
 * them to the QML engine. It then listens to the router and the drawer, so that the scope hears of
 * navigation it did not start.
 */
#include "app/features/settings/presentation/settings_binding.h"

#include <QPointer>
#include <QQmlEngine>

#include "app/bloc/app_bloc.h"
#include "app/core/navigation/router.h"
#include "app/core/navigation/shell_services.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/settings/data/call_settings/call_settings_service.h"
#include "app/features/settings/data/profile_settings/profile_service.h"
#include "app/features/settings/presentation/settings_scope.h"
#include "platform/file_selector/file_selector.h"

namespace vennari {

namespace {

// Owns the services that the settings scope reaches through bare pointers, so it has to live as
// long as the scope's pages use them. The subscriptions are declared last and therefore destroyed
// first.
class SettingsBinding final : public FamilyBinding {
public:
    explicit SettingsBinding(SessionContext& context);
    std::string_view name() const override { return "settings"; }

private:
    // The profile editor's service, which the settings scope's faces use.
    std::unique_ptr<ProfileService> _profileService;
    std::unique_ptr<CallSettingsService> _callSettingsService;
    Subscription _routeChanges;
    Subscription _drawerChanges;
};

// The hooks keep the shell by reference and the app bloc by pointer, so both must outlive the
// scope that receives them. The context itself is not captured and is needed only during
// construction.
SettingsBinding::SettingsBinding(SessionContext& context) {
    auto& shell = context.shell;
    auto& appBloc = context.app;
    _profileService = std::make_unique<GraphqlProfileService>();
    _callSettingsService = std::make_unique<CallSettingsService>();
    SettingsHooks hooks;
    hooks.track = [&shell](const std::string& event, const nlohmann::ordered_json& properties) {
        shell.track(event, properties);
    };
    hooks.screen = [&shell](const std::string& name) { shell.screen(name); };
    hooks.openLink = [&shell](const std::string& url) { shell.openLink(url); };
    auto* app = &appBloc;
    hooks.logout = [app] { app->add(AppLogoutEvent{}); };
    hooks.toast = [&shell](const std::string& text) { shell.notice(text); };
    hooks.copyText = [&shell](const std::string& text) { shell.copyText(text); };
    // The answer function moves into the file chooser's callback, because the choice may arrive
    // after this hook has returned.
    hooks.pickPicture = [&shell](std::function<void(const std::string&)> answer) {
        platform::OpenFilesOptions options;
        options.title = "Profile picture";
        options.filters = {{"Pictures", {"png", "jpg", "jpeg", "gif", "webp", "bmp"}}};
        shell.chooseFile(std::move(options),
                         [answer = std::move(answer)](const std::string& path) { answer(path); });
    };
    const std::string version = VENNARI_PRODUCT_VERSION;
    // Splits the version at the first plus sign: "1.4.2+37" gives version "1.4.2" and build number
    // "37". Without a plus, find returns npos, so substr keeps the whole string as the version and
    // the build number is empty.
    const auto plus = version.find('+');
    hooks.version = version.substr(0, plus);
    hooks.buildNumber = plus == std::string::npos ? std::string() : version.substr(plus + 1);
    hooks.helpCentreOrigin = VENNARI_HELP_CENTRE_ORIGIN;
    // The shell's table of built views, as its pages read it (the RouteViews singleton).
    hooks.viewBuilt = [&shell](std::string_view view) { return shell.viewBuilt(view); };
    auto* router = shell.router();
    auto* navigation = shell.navigation();
    // Without a navigation object these four hooks are not set here, so code that calls them has
    // to allow for that.
    if (navigation) {
        hooks.push = [&shell](const std::string& path) { shell.push(path); };
        hooks.back = [&shell] { shell.back(); };
        hooks.setDrawerOpen = [navigation](bool open) {
            if (open)
                navigation->openDrawer();
            else
                navigation->closeDrawer();
        };
        hooks.drawerOpen = [navigation] { return navigation->drawerOpen(); };
    }
    // The hooks are moved away here, so every one of them must be set before this point. The
    // listeners come afterwards because they need the attached scope.
    auto& settings = SettingsScope::attach(
        context.engine,
        std::make_unique<SettingsScope>(
            context.user, SettingsServices{_profileService.get(), _callSettingsService.get()},
            std::move(hooks)));
    if (router) {
        // The router closes the menu on some of its moves: the menu reads it again on each.
        QPointer<SettingsScope> guard(&settings);
        // The guard is a QPointer because the scope belongs to the engine's side and may go before
        // this subscription does; a late call then does nothing.
        _routeChanges = router->listen([guard](const RouterState&) {
            if (guard)
                guard->navigationChanged();
        });
    }
    if (navigation) {
        QPointer<SettingsScope> guard(&settings);
        // The drawer can open or close without a change of route, so it needs its own subscription
        // beside the router's.
        _drawerChanges = navigation->drawerChanges([guard] {
            if (guard)
                guard->navigationChanged();
        });
    }
}

}  // namespace

// The caller owns the result and must keep it, since it holds the services and both subscriptions.
std::unique_ptr<FamilyBinding> makeSettingsBinding(SessionContext& context) {
    return std::make_unique<SettingsBinding>(context);
}

}  // namespace vennari
