// DeskPhoneNotesHold: the desk-phone notes panel's opening, held while a softphone call is up.
// A desk-phone call that ends beside a softphone call would slide its notes panel over that
// call's screen and take the user's next tap; so the panel waits until no softphone call is
// left, and then until the screen is free: the softphone call's own post-call panel (its notes
// or its rating, asked for shortly after it ends) goes first, and the desk phone's opens once
// that one has been closed and the screen has stayed free for a moment: closing a panel may
// take several steps in a row (the panel's own dismissal, the page that shows the saved note),
// and the rating follows a saved note a second later; a panel opened between them would be put
// away by the next one.
//
// UI thread; owned by the history family's binding, which tells it when calls and the
// application state change. Destroying it drops a held opening.
#pragma once

#include <functional>

#include "platform/clock/clock.h"

namespace vennari {

class DeskPhoneNotesHold {
public:
    struct Ports {
        // A softphone call that has not ended is on the call layer.
        std::function<bool()> softphoneCallUp;
        // A panel, sheet or question stands over the screen.
        std::function<bool()> panelShown;
    };
    // How long after the last softphone call ended the screen is left to that call's own
    // post-call panel before it counts as free.
    static constexpr Microseconds kAfterCallSettle = std::chrono::seconds(2);
    // How long the screen stays free after a panel closed before the held opening goes: longer
    // than the rating's wait after a saved note.
    static constexpr Microseconds kAfterPanelSettle = std::chrono::milliseconds(1500);

    DeskPhoneNotesHold(Clock& clock, Ports ports);
    ~DeskPhoneNotesHold();
    DeskPhoneNotesHold(const DeskPhoneNotesHold&) = delete;
    DeskPhoneNotesHold& operator=(const DeskPhoneNotesHold&) = delete;

    // Opens now when no softphone call is up, else holds the opening (a newer one replaces it).
    void request(std::function<void()> open);
    // A call changed on the call layer (one ended, or a new one came).
    void callsChanged();
    // The application state moved on (a panel opened or closed).
    void screenChanged();
    bool holding() const { return bool(_held); }

private:
    void openIfFree();

    Clock& _clock;
    Ports _ports;
    std::function<void()> _held;
    Clock::TimerId _settle = 0;
    Clock::TimerId _screenSettle = 0;
    // The calls have not changed for kAfterCallSettle since the opening was held.
    bool _settled = false;
};

}  // namespace vennari
