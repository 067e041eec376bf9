/*
 * Turns presence statuses into the texts and colours QML draws, and sends the signed-in user's own
 * choice to the user state holder. Statuses pass through PresenceLook::of or statusOf, so one
 * without a look of its own draws as OFFLINE. A face stores no status: its getters read the
 * holders through the scope, and build only subscribes, so that a change signal makes QML read
 * again. A choice runs the other way: choose adds an event and may start a wait, which a fetched
 * state or a reported failure ends.
 */
#include "app/features/presence/presentation/presence_faces.h"

#include <QQmlEngine>
#include <stdexcept>
#include <utility>

#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/presence/bloc/presence_bloc.h"

namespace vennari {

namespace {
constexpr UserPresenceStatusEnum kChoices[] = {UserPresenceStatusEnum::AVAILABLE,
                                               UserPresenceStatusEnum::BUSY,
                                               UserPresenceStatusEnum::OFFLINE};
// An index outside the menu, such as -1 or 3, counts as OFFLINE instead of reading past the array.
// The bound 3 has to change together with kChoices.
UserPresenceStatusEnum choiceAt(int index) {
    return index >= 0 && index < 3 ? kChoices[index] : UserPresenceStatusEnum::OFFLINE;
}
}  // namespace

PresenceScope::PresenceScope(UserBloc& userBloc, PresenceBloc& presenceBloc,
                             std::function<void(const std::string&)> track)
    : _userBloc(userBloc), _presenceBloc(presenceBloc), _track(std::move(track)) {}

PresenceLook PresenceLook::of(UserPresenceStatusEnum status) {
    switch (status) {
        case UserPresenceStatusEnum::AVAILABLE:
            return {"AVAILABLE", QColor(0xFF009667u), QColor(0xFFD9F2EBu), QColor(0xFF009667u)};
        case UserPresenceStatusEnum::BUSY:
            return {"BUSY", QColor(0xFFC9052Bu), QColor(0xFFF9C8D1u), QColor(0xFF881337u)};
        default:
            return {"OFFLINE", QColor(0xFFC2C2C2u), QColor(0xFFD9D9D9u), QColor(0xFF0B0B0Bu)};
    }
}

PresenceLook PresenceStatusFace::look() const {
    return PresenceLook::of(_scope ? _scope->userBloc().presenceStatus()
                                   : UserPresenceStatusEnum::OFFLINE);
}

PresenceStatusFace::Status PresenceStatusFace::statusOf(UserPresenceStatusEnum status) {
    switch (status) {
        case UserPresenceStatusEnum::AVAILABLE:
            return Available;
        case UserPresenceStatusEnum::BUSY:
            return Busy;
        default:
            return Offline;
    }
}

PresenceStatusFace::Status PresenceStatusFace::status() const {
    return statusOf(_scope ? _scope->userBloc().presenceStatus() : UserPresenceStatusEnum::OFFLINE);
}

QString PresenceStatusFace::codeAt(int index) const {
    return PresenceLook::of(choiceAt(index)).code;
}
PresenceStatusFace::Status PresenceStatusFace::statusAt(int index) const {
    return statusOf(choiceAt(index));
}
QString PresenceStatusFace::pillColorAt(int index) const {
    return hex(PresenceLook::of(choiceAt(index)).pill);
}
QString PresenceStatusFace::textColorAt(int index) const {
    return hex(PresenceLook::of(choiceAt(index)).text);
}

void PresenceStatusFace::build(PresenceScope& scope) {
    _user = scope.userBloc().listen([this](const UserState& state) {
        // A fetched state ends the wait, accepted or not.
        if (state.isFetched())
            _pending = false;
        // Sent for unfetched states too: the getters read the status from the holder, so QML must
        // ask again.
        Q_EMIT stateChanged();
    });
    // A change that did not take leaves the state as it was: nothing else would end the wait.
    _failures = scope.userBloc().presenceUpdateFailures().listen([this](UserPresenceStatusEnum) {
        // Reads and clears the wait in one step; a failure with no wait running changes nothing
        // the face shows.
        if (!std::exchange(_pending, false))
            return;
        Q_EMIT stateChanged();
    });
}

void PresenceStatusFace::choose(int index) {
    if (!_scope)
        return;
    const auto status = choiceAt(index);
    _scope->track("Change OnAgentPresence");
    // Compared before the event is added, against the status the user saw when picking. Picking
    // the current status again is still tracked and sent, but starts no wait.
    const bool differs = status != _scope->userBloc().presenceStatus();
    _scope->userBloc().add(OnUpdatePresenceStatusEvent{status});
    if (differs) {
        _pending = true;
        Q_EMIT stateChanged();
    }
}

UserPresenceStatusEnum PresenceDotFace::shownStatus() const {
    // NONE, for a missing scope or an unknown colleague, ends up in the OFFLINE colours through
    // PresenceLook::of.
    return _scope ? _scope->presenceBloc().statusOf(_userId.toStdString())
                  : UserPresenceStatusEnum::NONE;
}

void PresenceDotFace::build(PresenceScope& scope) {
    follow(scope.presenceBloc());
}

UserPresenceStatusEnum UserPresenceDotFace::shownStatus() const {
    return _scope ? _scope->userBloc().presenceStatus() : UserPresenceStatusEnum::OFFLINE;
}

void UserPresenceDotFace::build(PresenceScope& scope) {
    follow(scope.userBloc());
}

}  // namespace vennari
