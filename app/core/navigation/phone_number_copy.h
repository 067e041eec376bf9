// The one way a screen copies a phone number: the number trimmed onto the clipboard, the log line
// "[CopyPhoneNumber] copied number source=…", the notice "Phone number copied to clipboard" and
// the analytics event for the page it was copied on. Each family passes its own hooks (its notice
// shows for 2 s). UI thread.
#pragma once

#include <functional>
#include <string>

namespace vennari {

struct PhoneNumberCopyHooks {
    std::function<void(const std::string& text)> copyText;
    std::function<void(const std::string& text)> notice;
    std::function<void(const std::string& event, const std::string& pageSource)> track;
};

// Nothing for an empty number; no event without a page source.
void copyPhoneNumber(const std::string& number, const std::string& pageSource,
                     const PhoneNumberCopyHooks& hooks);

}  // namespace vennari
