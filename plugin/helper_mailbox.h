// The audio manager's helper thread receives its work as messages: on Windows through a
// message-only window, elsewhere through a queue. Created, run and destroyed on the helper
// thread; post() may be called from any thread while the mailbox exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vennari_kit {

inline constexpr unsigned kWmApp = 0x8000;
enum HelperMessageId : unsigned {
    kMsgInitialize = kWmApp + 1,
    kMsgSetDevice = kWmApp + 2,
    kMsgTestLogging = kWmApp + 3,
    kMsgDeviceMigration = kWmApp + 4,
    kMsgVolumeChange = kWmApp + 5,
    kMsgSetVolume = kWmApp + 6,
    kMsgSetGracePeriod = kWmApp + 7,
    kMsgSetInputDevice = kWmApp + 8,
    kMsgSetInputVolume = kWmApp + 9,
    kMsgInputVolumeChange = kWmApp + 10,
    kMsgDestroy = 0x0002,
};

struct HelperMessage {
    unsigned id = 0;
    float volume = 0;
    bool flag = false;  // muted, or the grace period's new state
    std::wstring text;  // endpoint id
    bool hasText = false;
};

class HelperMailbox {
public:
    virtual ~HelperMailbox() = default;
    // On the helper thread, before run(). False when the mailbox cannot exist (the thread ends).
    virtual bool create() = 0;
    // Any thread; the message is owned by the mailbox once this returns true.
    virtual bool post(HelperMessage message) = 0;
    // Delivers messages to `handler` until a kMsgDestroy has been handled.
    virtual void run(const std::function<void(HelperMessage&)>& handler) = 0;
};

std::unique_ptr<HelperMailbox> createHelperMailbox();

}  // namespace vennari_kit
