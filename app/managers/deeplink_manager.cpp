/*
 * Carries links from the platform's receiver to application events. A delivered link is first
 * checked for form and against the previous link, then parsed by eventFor, published on the stream
 * and, for dial and SMS, reported to analytics; the window is shown afterwards. The previous
 * link's time and text are the state kept between links, and members set in the environment
 * replace the real clock, analytics and window control.
 */
#include "app/managers/deeplink_manager.h"

#include <QUrl>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

#include "app/core/state/liveness.h"
#include "app/loggers/app_logger.h"
#include "app/services/analytics_services.h"
#include "app/utils/link_values.h"
#include "app/utils/window_manager_helper/window_manager_helper.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/deep_links/deep_links.h"

namespace vennari {

DeeplinkManager& DeeplinkManager::instance() {
    return lazyInstance<DeeplinkManager>(
        [] { return std::unique_ptr<DeeplinkManager>(new DeeplinkManager()); });
}

void DeeplinkManager::setInstanceForTesting(std::unique_ptr<DeeplinkManager> manager) {
    instanceSlot<DeeplinkManager>() = std::move(manager);
}

DeeplinkManager::DeeplinkManager() = default;

DeeplinkManager::DeeplinkManager(Environment environment) : _environment(std::move(environment)) {}

Clock& DeeplinkManager::clock() const {
    return _environment.clock ? *_environment.clock : QtClock::instance();
}

void DeeplinkManager::track(const std::string& event, nlohmann::ordered_json properties) {
    if (_environment.track)
        _environment.track(event, std::move(properties));
    else
        AnalyticsService::getInstance().track(event, std::move(properties));
}

// The callback given to the receiver captures this, so the manager must live as long as links can
// arrive.
void DeeplinkManager::initDeepLinks(platform::DeepLinkReceiver& receiver,
                                    std::function<void(const std::string&)> observe) {
    try {
        receiver.listen(
            [this, observe = std::move(observe)](const std::string& link) {
                if (observe)
                    observe(link);
                openAppLink(link);
            },
            [](const std::string& error) {
                std::fprintf(stderr, "DeeplinkManager: error %s\n", error.c_str());
            });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "DeeplinkManager: error %s\n", e.what());
    }
}

void DeeplinkManager::openAppLink(const std::string& link) {
    // Handled before the window is shown; the early returns inside still lead back here, so a
    // refused link also brings up the window.
    handleDeepLinkRequest(link);
    if (_environment.showWindow) {
        _environment.showWindow();
    } else if (auto* control = WindowManagerHelper::control()) {
        control->show();
    }
}

bool DeeplinkManager::isRedundentDeepLink(const std::string& text, MonotonicTime now) {
    // Both values are replaced before the comparison, so the window slides: the same link at 0,
    // 400 and 800 ms is dropped twice, each being 400 ms after its predecessor. A gap of exactly
    // 500 ms passes, as does A, B, A, because only the immediately preceding text counts.
    const auto previousTime = std::exchange(_lastLinkTime, now);
    const auto previousText = std::exchange(_lastLinkText, text);
    return previousTime && previousText == text && now - *previousTime < kRepeatWindow;
}

void DeeplinkManager::handleDeepLinkRequest(const std::string& link) {
    const QUrl url(QString::fromStdString(link));
    const std::string host = url.host().toStdString();
    const std::string path = url.path().toStdString();
    Log::d("DeeplinkManager: handleDeepLinkRequest host=" + host + " path=" + path);
    // Tested ahead of the repeat check, so an invalid link does not overwrite the remembered one.
    if (!url.isValid()) {
        Log::d("DeeplinkManager: link refused: not a valid address");
        return;
    }
    if (isRedundentDeepLink(url.toString(QUrl::FullyEncoded).toStdString(), clock().monotonic())) {
        Log::d("DeeplinkManager: duplicate deeplink suppressed host=" + host + " path=" + path);
        return;
    }
    std::string why;
    auto event = eventFor(url, &why);
    // A reason is set when a check fails; an unknown host gives no event and leaves it empty.
    if (!why.empty())
        Log::d("DeeplinkManager: link refused host=" + host + ": " + why);
    if (!event)
        return;
    const bool dial = std::holds_alternative<AppRouteDeepLinkDialEvent>(*event);
    const bool sms = std::holds_alternative<AppRouteDeepLinkSmsEvent>(*event);
    _stream.add(*event);
    // Reached only once an event has been published, so refused and repeated links are not
    // counted.
    if (dial)
        track("ClicktoCall", nlohmann::ordered_json::object());
    else if (sms)
        track("ClicktoSMS", {{"pageSource", "click2smsPageSource"}});
}

}  // namespace vennari
