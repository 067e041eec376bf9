// The call screens' rules that are not drawing: which body the keypad page shows for a call
// state, what a keypad key does to the number field, the participant of a typed number and the
// texts of the call timers. Pure functions; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/features/contacts/domain/entities/teammate.h"
#include "app/features/dial/bloc/call/call_state.h"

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

// The number field's text under the input mask of its number: the digits laid into the mask
// ("#" takes one digit; the mask's other characters come with the digit they lead to) while the
// mask has a place for every digit, else the bare number. A text with other characters ("#",
// "*", a "+" inside) is left as typed.
std::string maskedNumber(std::string_view text);
// The field after the erase key with the caret at `caret` (negative: at the end): the digit
// before the caret goes (the mask's own characters are passed over), the rest is masked again,
// and `caret` moves to just after the digits that were before it.
std::string eraseBeforeCaret(std::string_view text, int& caret);
// The field after typing, with the caret at `caret`: masked, the caret just after the digits
// that were before it.
std::string typedBeforeCaret(std::string_view text, int& caret);

// Whether the dial pad's first-run audio-setup banner is due: an audio record is stored (the
// first launch writes one with the system's devices), it names no device the user chose
// ("userPreferredInputDevice", "userPreferredOutputDevice", "userPreferredRingDevice" absent or
// null), and neither of the banner's buttons was used yet. A record that is not a JSON object
// counts as none.
bool audioSetupBannerDue(const std::optional<std::string>& record, bool seen);

// The participant of the number field's text as typed: a number of 7 or more characters, else
// an extension dialled as a colleague with the searched contact name as first name and the
// signed-in user's role ("AGENT" without one).
callbloc::Json dialPadParticipant(const std::string& number, const std::string& contactName,
                                  const std::optional<std::string>& role, WallTime now);

// The participant of a number typed on the add-to-call or transfer keypad: a number of fewer
// than 7 characters once its "*" are removed is an extension, and the stored colleague with that
// extension (`colleagueByExtension`, none: no look-up) is the party; any other number, or one
// no colleague has, is an anonymous party dialled as given. Throws as makeCallParticipant does
// for a number with nothing to dial.
callbloc::Json manualDialParticipant(
    const std::string& number,
    const std::function<std::optional<teammates::Teammate>(const std::string&)>&
        colleagueByExtension);

// The in-call grid's vertical lengths for the height it may take: space above and below every
// tile's content, between icon and label, between rows. 16 / 8 / 2 at its full height of 265
// and more; less height takes first from the tiles' padding alone (down to 10.17 at 230), then
// evenly from all three by how often each occurs, down to 4 / 2 / 0 (171 high), which also
// holds for less. A height that is not a number counts as unbounded.
struct ActionGridLengths {
    double tilePadding = 16;
    double iconLabelGap = 8;
    double rowGap = 2;
};
ActionGridLengths actionGridLengths(double maxHeight);

// "00:59", "59:59", "1:00:00": the status bar's call time.
std::string callTimeText(int seconds);
// "05:07", "75:00": the waiting-call badge's call time (hours are not split off).
std::string callTimerBadgeText(int seconds);

}  // namespace vennari::dial
