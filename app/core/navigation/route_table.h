// The route table of the main window as data: every page by path, which navigator shows it,
// the view it builds, the tab it belongs to, and how it enters. Views and state holders never
// build paths by joining strings; they use these entries and the navigation helpers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vennari {

enum class RouteNavigator { Root, Shell };
enum class RouteTransition { Platform, Fade, Slide, None };

struct Route {
    std::string_view path;  // full path, no query
    RouteNavigator navigator;
    std::string_view view;  // the view's class name
    int tab;                // the shell tab whose root it is or lies under; -1 for none
    RouteTransition transition;
};

// Tab roots in tab order: a tab's index is its position here.
inline constexpr std::array<std::string_view, 5> kShellTabRoots = {
    "/contacts", "/calls", "/vuruzev", "/messages", "/campaigns"};
inline constexpr int kKeypadTab = 2;

// Named paths other code navigates to.
namespace routes {
inline constexpr std::string_view kSplash = "/splash";
inline constexpr std::string_view kLogin = "/login";
inline constexpr std::string_view kLogout = "/logout";
inline constexpr std::string_view kCallDetails = "/calls/call-details";
inline constexpr std::string_view kMessageDetails = "/messages/message-details";
inline constexpr std::string_view kProfile = "/profile";
inline constexpr std::string_view kSettings = "/settings";
}  // namespace routes

const std::vector<Route>& routeTable();
// The entry for a path (without query); null for a path no route matches.
const Route* findRoute(std::string_view path);

// The tab root that `path` equals or lies below.
std::optional<std::string_view> shellTabRootForPath(std::string_view path);
bool isShellRoutePath(std::string_view path);
// A sub-page of a tab ("/calls/call-details"), not the root itself.
bool isNestedShellPath(std::string_view path);
// The index of a tab root, -1 when `root` is none.
int shellTabIndex(std::string_view root);

}  // namespace vennari
