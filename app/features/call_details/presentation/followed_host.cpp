/*
 * Holds one connection to the scope and one subscription to its current host, and renews the
 * subscription whenever the host changes.
 */
#include "app/features/call_details/presentation/followed_host.h"

#include <utility>

#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/call_details/presentation/call_details_scope.h"

namespace vennari::call_details {

FollowedHost::~FollowedHost() {
    stop();
}

void FollowedHost::start(CallDetailsScope* scope, QObject* context, std::function<void()> changed) {
    stop();
    _scope = scope;
    _changed = std::move(changed);
    if (_scope)
        _hostChanges =
            QObject::connect(_scope, &CallDetailsScope::hostChanged, context, [this] { follow(); });
    follow();
}

void FollowedHost::stop() {
    QObject::disconnect(_hostChanges);
    _states.cancel();
    _host = nullptr;
    _scope = nullptr;
}

void FollowedHost::follow() {
    // The former host's subscription ends before the new host is read, so no late state of the old
    // one runs the callback.
    _states.cancel();
    _host = _scope ? _scope->host() : nullptr;
    if (_host)
        _states = _host->listen([this](const CallDetailsState&) { _changed(); });
    _changed();
}

}  // namespace vennari::call_details
