#include "app/features/history/bloc/live_feed/desk_phone_notes_hold.h"

#include <utility>

#include "app/loggers/app_logger.h"

namespace vennari {

DeskPhoneNotesHold::DeskPhoneNotesHold(Clock& clock, Ports ports)
    : _clock(clock), _ports(std::move(ports)) {}

DeskPhoneNotesHold::~DeskPhoneNotesHold() {
    if (_settle)
        _clock.cancelTimer(_settle);
    if (_screenSettle)
        _clock.cancelTimer(_screenSettle);
}

void DeskPhoneNotesHold::request(std::function<void()> open) {
    if (!_ports.softphoneCallUp()) {
        _held = nullptr;
        open();
        return;
    }
    Log::d("[LiveFeedBloc] desk-phone notes held until the softphone call ends");
    _held = std::move(open);
    _settled = false;
}

void DeskPhoneNotesHold::callsChanged() {
    if (!_held)
        return;
    // Every change starts the wait again: the call layer may tell of an end before the call's
    // record says it ended, and a call that came meanwhile is seen when the wait is over.
    _settled = false;
    if (_settle)
        _clock.cancelTimer(_settle);
    _settle = _clock.startTimer(kAfterCallSettle, [this] {
        _settle = 0;
        _settled = true;
        openIfFree();
    });
}

void DeskPhoneNotesHold::screenChanged() {
    // Until the calls have settled the screen is theirs: the application state may move on
    // before the call layer tells of the end, and the call's own panel comes after it.
    if (!_held || !_settled)
        return;
    if (_screenSettle)
        _clock.cancelTimer(_screenSettle);
    _screenSettle = _clock.startTimer(kAfterPanelSettle, [this] {
        _screenSettle = 0;
        openIfFree();
    });
}

void DeskPhoneNotesHold::openIfFree() {
    if (!_held || _ports.softphoneCallUp() || _ports.panelShown())
        return;
    Log::d("[LiveFeedBloc] desk-phone notes opened after the softphone call");
    std::exchange(_held, nullptr)();
}

}  // namespace vennari
