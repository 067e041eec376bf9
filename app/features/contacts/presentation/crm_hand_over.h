// Opens a contact's CRM record: hands the record to the browser extension and, when the bridge
// does not report the message as sent within 3 s, opens the address in the browser instead.
// Each hand-over keeps its own listener and timer for those 3 s, whatever happens to the screen
// that asked, and ends with the object (which the contacts scope owns for the window's life).
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/bloc/browser_extension_bloc/browser_extension_event.h"
#include "app/core/state/subscription.h"
#include "platform/clock/clock.h"

namespace vennari {

// What the record's hand-over carries.
struct CrmRecord {
    std::string link;  // an http or https address, already checked
    std::string entity;
    std::string firstName;
    std::string lastName;
};

// The browser-extension bridge as the hand-over needs it.
struct CrmBridge {
    // Calls `onSent` for each message the bridge reports as sent, until the subscription ends.
    std::function<Subscription(std::function<void()> onSent)> listenSent;
    std::function<void(const BrowserExtensionContentStateEvent&)> send;
};

class CrmHandOver {
public:
    static constexpr Microseconds kReplyWait = std::chrono::seconds(3);

    // Without a bridge every record opens in the browser at once.
    CrmHandOver(Clock& clock, CrmBridge bridge, std::function<void(const std::string&)> openLink);
    ~CrmHandOver();
    CrmHandOver(const CrmHandOver&) = delete;
    CrmHandOver& operator=(const CrmHandOver&) = delete;

    // The entity colour as the extension reads it: the ARGB value in lower-case hexadecimal,
    // at least six digits.
    static std::string entityColorHex(const std::string& link, const std::string& entity);

    void open(const CrmRecord& record);
    size_t pending() const { return _pending.size(); }

private:
    struct Pending {
        Subscription listening;
        bool sent = false;
        Clock::TimerId timer = 0;
    };
    void settle(uint64_t id, std::string link);

    Clock& _clock;
    CrmBridge _bridge;
    std::function<void(const std::string&)> _openLink;
    std::map<uint64_t, std::unique_ptr<Pending>> _pending;
    uint64_t _next = 0;
};

}  // namespace vennari
