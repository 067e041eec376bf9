// DeeplinkManager: receives the links of the `vennari` URL scheme (the one the process started
// with, then every link a later start hands over), drops quick repeats and links whose values do
// not hold what their fields name, turns each remaining link into one application event on
// deepLinkStream(), and shows the main window for every link. It decides nothing about
// navigation: the application state holder listens to the stream.
//
// Process-wide singleton, UI thread only; lives until the process ends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/state/broadcast_stream.h"
#include "app/managers/deeplink_events.h"
#include "platform/clock/clock.h"

class QUrl;

namespace vennari {
namespace platform {
class DeepLinkReceiver;
}

class DeeplinkManager {
public:
    // Duplicates: the same link text again within this time of the previous link.
    static constexpr Microseconds kRepeatWindow = std::chrono::milliseconds(500);

    // What the manager uses around it; unset members take the product's.
    struct Environment {
        Clock* clock = nullptr;            // the real clock
        std::function<void()> showWindow;  // the main window's control: show()
        std::function<void(const std::string& event, nlohmann::ordered_json properties)>
            track;  // AnalyticsService
    };

    static DeeplinkManager& instance();
    static void setInstanceForTesting(std::unique_ptr<DeeplinkManager> manager);
    DeeplinkManager();
    explicit DeeplinkManager(Environment environment);
    DeeplinkManager(const DeeplinkManager&) = delete;
    DeeplinkManager& operator=(const DeeplinkManager&) = delete;

    // Connects to the platform's delivery: the start link first, then every later one, each
    // through openAppLink. `observe` (optional) sees each link's text before it is handled.
    // A delivery that fails prints "DeeplinkManager: error ..." to the console; links then stay
    // away for the rest of the run.
    void initDeepLinks(platform::DeepLinkReceiver& receiver,
                       std::function<void(const std::string&)> observe = {});

    // Every event is one link's; an event published while nobody listens is lost.
    BroadcastStream<AppRouteDeepLinkEvent>& deepLinkStream() { return _stream; }

    // Handles one link, then shows the window (also for a repeat, an unknown host or a link
    // that is refused).
    void openAppLink(const std::string& link);
    // Parses one link and publishes at most one event.
    void handleDeepLinkRequest(const std::string& link);
    // The repeat test; records the link as the previous one whatever the answer.
    bool isRedundentDeepLink(const std::string& text, MonotonicTime now);

    // The event a link names, or nothing (unknown host, too few path segments, unknown call
    // action, a value that fails its field's check); `why` gets the log line's reason.
    static std::optional<AppRouteDeepLinkEvent> eventFor(const QUrl& url, std::string* why);

private:
    Clock& clock() const;
    void track(const std::string& event, nlohmann::ordered_json properties);

    Environment _environment;
    BroadcastStream<AppRouteDeepLinkEvent> _stream;
    std::optional<MonotonicTime> _lastLinkTime;
    std::optional<std::string> _lastLinkText;
};

}  // namespace vennari
