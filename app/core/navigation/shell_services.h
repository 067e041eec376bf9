// ShellServices: what every screen family's hooks reach of the shell, in one place: analytics,
// notices, the clipboard, the desktop's browser, the router and the navigation helpers, placing a
// call, the conversation pages, the shell's slide-up panels, the one file selector and the stored
// user. The signed-in session builds one implementation and hands it to each family's binding,
// which fills its hooks from it. UI thread only; owned by the session, which outlives every
// binding.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/clock/clock.h"

namespace vennari {

struct MessageDetailsRequest;
class Router;
class ShellNavigation;
namespace platform {
class FileSelector;
struct OpenFilesOptions;
}  // namespace platform

class ShellServices {
public:
    virtual ~ShellServices() = default;

    // Analytics: an event with its properties and, where one is given, its page source.
    virtual void track(const std::string& event, const nlohmann::ordered_json& properties,
                       const std::string& pageSource) = 0;
    void track(const std::string& event,
               const nlohmann::ordered_json& properties = nlohmann::ordered_json::object()) {
        track(event, properties, std::string());
    }
    virtual void screen(const std::string& name) = 0;

    // The plain notice with its acknowledgement label (the shell's standard "OK"), 4 s.
    virtual void notice(const std::string& text, const std::string& label) = 0;
    void notice(const std::string& text) { notice(text, "OK"); }
    // A notice without an action, shown for `duration`.
    virtual void toast(const std::string& text, Microseconds duration) = 0;

    virtual void copyText(const std::string& text) = 0;
    // Opens an outside address in the desktop's browser; not awaited, a failure is logged.
    virtual void openLink(const std::string& url) = 0;

    virtual void push(const std::string& location, nlohmann::ordered_json extra) = 0;
    void push(const std::string& location) { push(location, nullptr); }
    virtual void go(const std::string& location, nlohmann::ordered_json extra) = 0;
    virtual void back() = 0;
    // The current route's extra data and query.
    virtual nlohmann::ordered_json routeExtra() const = 0;
    virtual std::string routeQuery() const = 0;
    // The router and the navigation helpers themselves, for what only one family does with
    // them (the menu's drawer, following the route); null without a shell (a view alone).
    virtual Router* router() = 0;
    virtual ShellNavigation* navigation() = 0;

    // The dial pad's way out: the call state holder places the call, the keypad tab shows it.
    virtual void callAndShowKeypad(const nlohmann::ordered_json& party) = 0;
    // The conversation of a number (its stored thread, else a new one), or a new conversation
    // with the contact when no number is given.
    virtual void openConversation(const std::string& number, const std::string& contactId,
                                  const std::string& contactName) = 0;
    // The conversation page with these inputs.
    virtual void openMessageDetails(MessageDetailsRequest request) = 0;

    // The default-contact panel for a number, with the contact it offers and the call it is for.
    virtual void openDefaultContact(const std::string& number, const std::string& contactId,
                                    std::optional<std::string> cdrCallId) = 0;
    // Closes the shell's slide-up panel.
    virtual void dismissPanel() = 0;

    // One file chosen in the desktop's dialog; an empty path when none was.
    virtual void chooseFile(platform::OpenFilesOptions options,
                            std::function<void(std::string path)> answer) = 0;
    // The one file selector behind chooseFile, for the save dialogs of exports.
    virtual platform::FileSelector& fileSelector() = 0;

    // The shell has a view for the route builder `view` (its table of built views).
    virtual bool viewBuilt(std::string_view view) const = 0;

    // The signed-in user's stored id; empty before one is stored.
    virtual std::string storedUserId() const = 0;
};

}  // namespace vennari
