// The link reader of DeeplinkManager (eventFor): the parameters of a link of the URL scheme read
// and checked into an event. Apart from the manager, in the readers' library that depends on
// nothing but Qt Core, the value checks and the log, so that the fuzz target of the reader builds
// without the managers and the services under them.
#include <QUrl>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/loggers/app_logger.h"
#include "app/managers/deeplink_manager.h"
#include "app/utils/link_values.h"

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

}  // namespace vennari
