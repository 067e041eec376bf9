// The call screens' rules that are not drawing: which body the keypad page shows for a call
// state, what a keypad key does to the number field, the participant of a typed number and the
// texts of the call timers. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/bloc/call/call_state.h"

namespace vennari::dial {

enum class CallBody {
    DialPad,
    DeskPhoneConnecting,
    Connecting,
    InCall,
    Voicemail,
    InboundWhileInCall,
};
// "dialPad", "deskPhoneConnecting", "connecting", "inCall", "voicemail", "inboundWhileInCall".
const char* bodyName(CallBody body);
CallBody bodyFor(const callbloc::CallState& state);

// The field after a keypad key: "+" turns a field of one to three zeros into "+"; "+", "#",
// "*" and digits are appended; any other key leaves the field as it was.
std::string applyKey(std::string_view field, std::string_view key);
// The field with everything but "+" and digits removed (what the contact-name search sends).
std::string numericNumber(std::string_view text);

// The participant of the number field's text as typed: a number of 7 or more characters, else
// an extension dialled as a colleague with the searched contact name as first name and the
// signed-in user's role ("AGENT" without one).
callbloc::Json dialPadParticipant(const std::string& number, const std::string& contactName,
                                  const std::optional<std::string>& role, WallTime now);

// "00:59", "59:59", "1:00:00": the status bar's call time.
std::string callTimeText(int seconds);
// "05:07", "75:00": the waiting-call badge's call time (hours are not split off).
std::string callTimerBadgeText(int seconds);

}  // namespace vennari::dial
