/*
 * Connects a browser extension with the application by turning frames into events and events into
 * states. handleExtensionMessage checks what arrives on the manager's stream and adds a typed
 * event for it; the dial, login and open-contact handlers then consult one table of last accepted
 * times before they emit. Outgoing messages go through the manager and end in a numbered sent
 * state, so two equal messages still give two states. A content-state frame also waits for an
 * answer and may fall back to the web browser. The constructor subscribes but does not start the
 * server, which needs an init event.
 */
#include "app/bloc/browser_extension_bloc/browser_extension_bloc.h"

#include <charconv>
#include <memory>
#include <stdexcept>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/managers/browser_extension_manager.h"
#include "app/utils/link_values.h"
#include "app/utils/url_launcher.h"

namespace vennari {
namespace {

using Json = nlohmann::ordered_json;

// "key" of `data` as text: absent or null gives nothing; any other kind is a wrong frame.
ExtensionText optionalText(const Json& data, const char* key) {
    if (!data.contains(key) || data[key].is_null())
        return std::nullopt;
    if (!data[key].is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return data[key].get<std::string>();
}

// Folds an absent, null or empty value into "", so a frame that lacks contactId is still accepted.
// A value of another kind, such as the number 42, still throws through optionalText.
std::string text(const Json& data, const char* key) {
    return optionalText(data, key).value_or("");
}

int64_t millisecondsSinceEpoch(const Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch())
        .count();
}

}  // namespace

BrowserExtensionContentStateEvent BrowserExtensionContentStateEvent::openBullhornContactInCrm(
    const std::string& deeplinkUrl, const std::string& entityColor, const std::string& entityName,
    const std::string& firstName, const std::string& lastName, bool openNote) {
    return {"OPEN_BULLHORN_CONTACT_IN_CRM",
            {{"deeplinkUrl", deeplinkUrl},
             {"firstName", firstName},
             {"lastName", lastName},
             {"entityName", entityName},
             {"entityColor", entityColor},
             {"openNote", openNote}}};
}

Json BrowserExtensionContentStateEvent::toJson() const {
    return {{"type", "contentStateEvent"}, {"actionType", actionType}, {"data", data}};
}

BrowserExtensionBloc::BrowserExtensionBloc(BrowserExtensionManager& manager, Clock& clock)
    : Bloc("BrowserExtensionBloc", BrowserExtensionInitialState{}),
      _manager(manager),
      _clock(clock) {
    on<BrowserExtensionInitEvent>(&BrowserExtensionBloc::onInit);
    on<BrowserExtensionContentStateEvent>(&BrowserExtensionBloc::onContentState);
    on<BrowserExtensionSendMessageEvent>(&BrowserExtensionBloc::onSendMessage);
    on<BrowserExtensionDialEvent>(&BrowserExtensionBloc::onDial);
    on<BrowserExtensionLoginEvent>(&BrowserExtensionBloc::onLogin);
    on<BrowserExtensionOpenCrmContactEvent>(&BrowserExtensionBloc::onOpenCrmContact);
    _extensionSubscription = _manager.messageStream().listen(
        [this](const Json& frame) { handleExtensionMessage(frame); });
}

BrowserExtensionBloc::~BrowserExtensionBloc() = default;

void BrowserExtensionBloc::close() {
    if (isClosed())
        return;
    // Cancelling first keeps new frames out of handleExtensionMessage while the manager is being
    // disposed. The disposal is asynchronous and is not waited for; the isClosed test above keeps
    // a second close from starting it again.
    _extensionSubscription.cancel();
    runDetached(_manager.dispose());
    Bloc::close();
}

int64_t BrowserExtensionBloc::expiresInOf(const Json& value) {
    if (value.is_number_integer())
        return value.get<int64_t>();
    // Fractions, booleans, null and containers give 0, the same result as a text that cannot be
    // read.
    if (!value.is_string())
        return 0;
    const std::string digits = value.get<std::string>();
    int64_t parsed = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    if (first != last && *first == '+')
        ++first;
    auto [end, error] = std::from_chars(first, last, parsed);
    // The whole text has to be used up: "3600" gives 3600, while "3600s" stops before the s, ""
    // has nothing to read and a value beyond 64 bits reports an error, so these three give 0.
    return error == std::errc() && end == last && first != last ? parsed : 0;
}

void BrowserExtensionBloc::handleExtensionMessage(const Json& frame) {
    // A wrong kind found by text() or optionalText() ends in the catch below as well, which sends
    // the reason back to the extension instead of letting the exception escape into the stream's
    // callback.
    try {
        if (!frame.is_object() || !frame.contains("data") || !frame["data"].is_object())
            throw std::runtime_error("the frame has no \"data\" object");
        const Json& data = frame["data"];
        const std::string actionType = text(data, "actionType");
        // A frame without an action is dropped without an error reply, and so is one whose action
        // matches no branch below.
        if (actionType.empty())
            return;
        if (actionType == "MAKE_DIAL_CALL") {
            BrowserExtensionDialEvent dial{text(data, "contactId"),
                                           text(data, "contactName"),
                                           optionalText(data, "phoneNumber"),
                                           optionalText(data, "contactFirstName"),
                                           optionalText(data, "contactLastName"),
                                           optionalText(data, "contactDeepLinkUrl")};
            // The number may be missing, but one that is present has to be dialable, or the whole
            // frame is refused and no dial event is added.
            if (dial.phoneNumber && !link_values::isDialableNumber(*dial.phoneNumber))
                throw std::runtime_error("\"phoneNumber\" is not a dialable number");
            add(std::move(dial));
        } else if (actionType == "EXTENSION_LOGIN") {
            add(BrowserExtensionLoginEvent{
                text(data, "token"), text(data, "refreshToken"),
                data.contains("expiresIn") ? expiresInOf(data["expiresIn"]) : 0});
        } else if (actionType == "OPEN_CRM_CONTACT") {
            add(BrowserExtensionOpenCrmContactEvent{
                text(data, "contactId"), text(data, "contactName"),
                optionalText(data, "contactFirstName"), optionalText(data, "contactLastName"),
                optionalText(data, "contactDeepLinkUrl")});
        }
    } catch (const std::exception& e) {
        Log::d(std::string("BrowserExtensionBloc: frame refused: ") + e.what());
        add(BrowserExtensionSendMessageEvent{{{"error", e.what()}}});
    }
}

bool BrowserExtensionBloc::checkDuplicateAction(const std::string& actionType) {
    const int64_t now = millisecondsSinceEpoch(_clock);
    auto it = _lastAccepted.find(actionType);
    // The window includes its end: after an acceptance at 10000, a repeat at 15000 is dropped and
    // one at 15001 passes. A dropped repeat does not move the stored time, so a steady stream of
    // repeats still gets one through per window. The key is the action type alone, not the contact
    // or the number.
    if (it != _lastAccepted.end() && now - it->second <= kDuplicateWindowMs)
        return false;
    _lastAccepted[actionType] = now;
    return true;
}

void BrowserExtensionBloc::onInit(BrowserExtensionInitEvent, Emitter<BrowserExtensionState> emit) {
    try {
        _manager.startServer();
        emit(BrowserExtensionConnectedState{});
    } catch (const std::exception& e) {
        emit(BrowserExtensionErrorState{e.what()});
    }
}

QCoro::Task<> BrowserExtensionBloc::onContentState(BrowserExtensionContentStateEvent event,
                                                   Emitter<BrowserExtensionState> emit) {
    // Anything but an object is replaced by an empty one, because the key lookups below need an
    // object. Such an event is still sent, but has no link to fall back to.
    Json data = event.data.is_object() ? event.data : Json::object();
    if (!data.contains("openNote"))
        data["openNote"] = false;
    const Json frame = {
        {"type", "contentStateEvent"}, {"actionType", event.actionType}, {"data", data}};
    // Each event has its own answer flag; the manager keeps only the latest sender's callback.
    auto answered = std::make_shared<bool>(false);
    try {
        _manager.sendAndRegisterCallback(frame, [answered](const Json&) { *answered = true; });
        emit(BrowserExtensionMessageSentState{frame, ++_sends});
    } catch (const std::exception& e) {
        emit(BrowserExtensionErrorState{e.what()});
        co_return;
    }
    // Other events can run during this wait, so the test below asks the emitter again. Whatever
    // the answer contains, its arrival sets the flag and keeps the browser from opening.
    co_await delay(_clock, kReplyWait);
    if (emit.isDone() || *answered || !data.contains("deeplinkUrl") ||
        data["deeplinkUrl"].is_null())
        co_return;
    const std::string url =
        data["deeplinkUrl"].is_string() ? data["deeplinkUrl"].get<std::string>() : "";
    // The address comes from CRM data: only a web page opens, never a file or another program.
    if (!link_values::isWebAddress(url)) {
        Log::d("BrowserExtensionBloc: the contact's CRM address is not a web address; not opened");
        co_return;
    }
    // The error text is carried out of the catch block and emitted after one more isDone test,
    // because the launch is a suspension point too.
    std::string failure;
    try {
        co_await UrlLauncher::launch(url);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty() && !emit.isDone())
        emit(BrowserExtensionErrorState{failure});
}

void BrowserExtensionBloc::onSendMessage(BrowserExtensionSendMessageEvent event,
                                         Emitter<BrowserExtensionState> emit) {
    try {
        _manager.sendMessage(event.message);
        emit(BrowserExtensionMessageSentState{event.message, ++_sends});
    } catch (const std::exception& e) {
        emit(BrowserExtensionErrorState{e.what()});
    }
}

void BrowserExtensionBloc::onDial(BrowserExtensionDialEvent event,
                                  Emitter<BrowserExtensionState> emit) {
    // The repeat test runs when the event is handled, not when the frame arrives, so a dial event
    // added from elsewhere shares the same window.
    if (checkDuplicateAction("MAKE_DIAL_CALL"))
        emit(BrowserExtensionDialState{std::move(event)});
}

void BrowserExtensionBloc::onLogin(BrowserExtensionLoginEvent event,
                                   Emitter<BrowserExtensionState> emit) {
    if (checkDuplicateAction("EXTENSION_LOGIN"))
        emit(BrowserExtensionLoginState{event.token, event.refreshToken, event.expiresIn});
}

void BrowserExtensionBloc::onOpenCrmContact(BrowserExtensionOpenCrmContactEvent event,
                                            Emitter<BrowserExtensionState> emit) {
    if (checkDuplicateAction("OPEN_CRM_CONTACT"))
        emit(BrowserExtensionOpenCrmContactState{std::move(event)});
}

}  // namespace vennari
