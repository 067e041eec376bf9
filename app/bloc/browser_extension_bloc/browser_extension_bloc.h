// BrowserExtensionBloc: the application-wide state holder of the browser-extension bridge. It
// starts the server, turns the extension's frames into states (a repeat of an action within 5 s
// of its last accepted one is dropped), sends content-state frames and opens the contact's CRM
// page in the browser when the extension does not answer within 3 s.
// UI thread; created by the application scope and kept for the life of the main window. The
// manager and the clock outlive it.
#pragma once

#include <map>
#include <string>

#include "app/bloc/browser_extension_bloc/browser_extension_event.h"
#include "app/bloc/browser_extension_bloc/browser_extension_state.h"
#include "app/core/state/bloc.h"
#include "platform/clock/clock.h"

namespace vennari {

class BrowserExtensionManager;

class BrowserExtensionBloc : public Bloc<BrowserExtensionState> {
public:
    static constexpr Microseconds kReplyWait = std::chrono::seconds(3);
    static constexpr int64_t kDuplicateWindowMs = 5000;

    BrowserExtensionBloc(BrowserExtensionManager& manager, Clock& clock);
    ~BrowserExtensionBloc() override;

    // Stops listening, starts the manager's disposal and closes the holder.
    void close() override;

    // "expiresIn" of a login frame: its text form read as a whole number, else 0.
    static int64_t expiresInOf(const nlohmann::ordered_json& value);

private:
    void handleExtensionMessage(const nlohmann::ordered_json& frame);
    bool checkDuplicateAction(const std::string& actionType);
    void onInit(BrowserExtensionInitEvent, Emitter<BrowserExtensionState>);
    QCoro::Task<> onContentState(BrowserExtensionContentStateEvent, Emitter<BrowserExtensionState>);
    void onSendMessage(BrowserExtensionSendMessageEvent, Emitter<BrowserExtensionState>);
    void onDial(BrowserExtensionDialEvent, Emitter<BrowserExtensionState>);
    void onLogin(BrowserExtensionLoginEvent, Emitter<BrowserExtensionState>);
    void onOpenCrmContact(BrowserExtensionOpenCrmContactEvent, Emitter<BrowserExtensionState>);

    BrowserExtensionManager& _manager;
    Clock& _clock;
    Subscription _extensionSubscription;
    std::map<std::string, int64_t> _lastAccepted;
    uint64_t _sends = 0;
};

}  // namespace vennari
