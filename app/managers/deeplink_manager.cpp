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
namespace {

using Parameters = std::map<std::string, std::string>;

// Percent escapes only: a link's query is not a form, so "+" stays a plus ("number=+1555..."
// dials +1555..., not 1555 with a country code put in front). A later repeat of a key wins.
Parameters parametersOf(const QUrl& url) {
    Parameters parameters;
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return parameters;
    for (const QString& pair : query.split('&', Qt::SkipEmptyParts)) {
        const auto equals = pair.indexOf('=');
        auto decode = [](const QString& text) {
            return QUrl::fromPercentEncoding(text.toUtf8()).toStdString();
        };
        if (equals < 0)
            parameters[decode(pair)] = "";
        else
            parameters[decode(pair.left(equals))] = decode(pair.mid(equals + 1));
    }
    return parameters;
}

// A failed check of one field: publishes nothing.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Kind { Text, Number, WebAddress, Identifier, Milliseconds };

// Reads parameter `name` and checks it against what its field holds.
class Reader {
public:
    explicit Reader(Parameters parameters) : _parameters(std::move(parameters)) {}

    LinkText text(const std::string& name, Kind kind = Kind::Text) const {
        auto it = _parameters.find(name);
        if (it == _parameters.end())
            return std::nullopt;
        const std::string& value = it->second;
        if (!link_values::isPlainText(value))
            throw Refused(name + " is too long or holds control characters");
        switch (kind) {
            case Kind::Text:
                break;
            case Kind::Number:
                if (!link_values::isDialableNumber(value))
                    throw Refused(name + " is not a dialable number");
                break;
            case Kind::WebAddress:
                if (!value.empty() && !link_values::isWebAddress(value))
                    throw Refused(name + " is not a web address");
                break;
            case Kind::Identifier:
                if (!link_values::isIdentifier(value))
                    throw Refused(name + " is not an identifier");
                break;
            case Kind::Milliseconds:
                if (!link_values::isMillisecondsOrEmpty(value))
                    throw Refused(name + " is not a time in milliseconds");
                break;
        }
        return value;
    }
    bool has(const std::string& name) const { return _parameters.count(name) > 0; }
    // "1" or "true" exactly.
    bool flag(const std::string& name, bool oneCounts = true) const {
        auto value = text(name);
        return value && (*value == "true" || (oneCounts && *value == "1"));
    }

private:
    Parameters _parameters;
};

// The contact's names and CRM ids, which a dial and an SMS link both carry (read in the links'
// order, so that the first refused field is the one named).
template <class Event>
void readContactNames(const Reader& r, Event& e) {
    e.contactFullName = r.text("contactFullName");
    e.contactFirstName = r.text("contactFirstName");
    e.contactLastName = r.text("contactLastName");
    e.bullhornContactId = r.text("bullhornContactId");
    e.vincereContactId = r.text("vincereContactId");
    e.salesForceContactId = r.text("salesForceContactId");
}

AppRouteDeepLinkDialEvent dialEvent(const Reader& r) {
    AppRouteDeepLinkDialEvent e;
    e.number = r.text("number", Kind::Number);
    e.callPlanId = r.text("callPlanId");
    e.contactId = r.has("contactId") ? r.text("contactId") : e.callPlanId;
    readContactNames(r, e);
    e.crmContactId = r.text("crmContactId");
    e.contactDeepLinkUrl = r.text("contactDeepLinkUrl", Kind::WebAddress);
    e.extensionC2cMode = r.text("extensionC2cMode");
    e.executeCallPlan = r.flag("executeCallPlan");
    e.openInsightSummary = r.flag("openInsightSummary");
    return e;
}

AppRouteDeepLinkSmsEvent smsEvent(const Reader& r) {
    AppRouteDeepLinkSmsEvent e;
    e.number = r.text("number", Kind::Number);
    e.contactId = r.text("contactId");
    readContactNames(r, e);
    e.contactDeepLinkUrl = r.text("contactDeepLinkUrl", Kind::WebAddress);
    e.crmContactId = r.text("crmContactId");
    return e;
}

AppRouteDeepLinkConversationEvent conversationEvent(const Reader& r) {
    AppRouteDeepLinkConversationEvent e;
    if (r.has("channelId")) {
        e.channelId = r.text("channelId");
        e.startDateInMs = r.text("startDateInMs", Kind::Milliseconds);
        e.endDateInMs = r.text("endDateInMs", Kind::Milliseconds);
    } else {
        e.conversationId = r.text("conversationId");
        e.messageFrom = r.text("messageFrom");
        e.messageId = r.text("messageId");
        e.paginationId = r.text("paginationId");
    }
    return e;
}

AppRouteDeepLinkCallDetailsEvent callDetailsEvent(const Reader& r) {
    AppRouteDeepLinkCallDetailsEvent e;
    e.id = r.text("id", Kind::Identifier);
    e.callRecording = r.text("call_recording");
    e.autoplay = r.flag("autoplay");
    e.loadTranscription = false;
    e.loadSummary = r.flag("call_summary", false);
    e.aiAutonote = r.flag("ai_autonote", false);
    e.type = r.text("type");
    return e;
}

std::optional<AppRouteDeepLinkEvent> callActionEvent(const QUrl& url) {
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith('/'))
        path.remove(0, 1);
    const QStringList segments = path.isEmpty() ? QStringList() : path.split('/');
    if (segments.size() < 2)
        return std::nullopt;
    const std::string callId = segments[0].toStdString();
    const std::string action = segments[1].toStdString();
    Log::d("DeeplinkManager: call action deeplink action=" + action + " callId=" + callId);
    if (!link_values::isIdentifier(callId))
        throw Refused("the call id is not an identifier");
    if (action == "accept")
        return AppRouteDeepLinkCallAcceptEvent{callId};
    if (action == "decline")
        return AppRouteDeepLinkCallDeclineEvent{callId};
    if (action == "end")
        return AppRouteDeepLinkCallEndEvent{callId};
    Log::d("DeeplinkManager: Unknown call action: " + action);
    return std::nullopt;
}

}  // namespace

DeeplinkManager& DeeplinkManager::instance() {
    auto& slot = instanceSlot<DeeplinkManager>();
    if (!slot)
        slot.reset(new DeeplinkManager());
    return *slot;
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
    handleDeepLinkRequest(link);
    if (_environment.showWindow) {
        _environment.showWindow();
    } else if (auto* control = WindowManagerHelper::control()) {
        control->show();
    }
}

bool DeeplinkManager::isRedundentDeepLink(const std::string& text, MonotonicTime now) {
    const auto previousTime = std::exchange(_lastLinkTime, now);
    const auto previousText = std::exchange(_lastLinkText, text);
    return previousTime && previousText == text && now - *previousTime < kRepeatWindow;
}

std::optional<AppRouteDeepLinkEvent> DeeplinkManager::eventFor(const QUrl& url, std::string* why) {
    const std::string host = url.host().toStdString();
    try {
        const Reader reader(parametersOf(url));
        if (host == "dial")
            return dialEvent(reader);
        if (host == "missed_calls")
            return AppRouteDeepLinkMissedCallsEvent{};
        if (host == "voicemail")
            return AppRouteDeepLinkVoicemailEvent{};
        if (host == "conversations")
            return conversationEvent(reader);
        if (host == "call_details")
            return callDetailsEvent(reader);
        if (host == "sms")
            return smsEvent(reader);
        if (host == "calls")
            return callActionEvent(url);
        if (host == "ui_foreground")
            return AppRouteDeepLinkForegroundEvent{};
    } catch (const Refused& refused) {
        if (why)
            *why = refused.what();
    }
    return std::nullopt;
}

void DeeplinkManager::handleDeepLinkRequest(const std::string& link) {
    const QUrl url(QString::fromStdString(link));
    const std::string host = url.host().toStdString();
    const std::string path = url.path().toStdString();
    Log::d("DeeplinkManager: handleDeepLinkRequest host=" + host + " path=" + path);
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
    if (!why.empty())
        Log::d("DeeplinkManager: link refused host=" + host + ": " + why);
    if (!event)
        return;
    const bool dial = std::holds_alternative<AppRouteDeepLinkDialEvent>(*event);
    const bool sms = std::holds_alternative<AppRouteDeepLinkSmsEvent>(*event);
    _stream.add(*event);
    if (dial)
        track("ClicktoCall", nlohmann::ordered_json::object());
    else if (sms)
        track("ClicktoSMS", {{"pageSource", "click2smsPageSource"}});
}

}  // namespace vennari
