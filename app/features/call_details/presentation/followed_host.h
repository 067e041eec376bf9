// The open page's state holder as a panel or a sheet of the page follows it: the scope's host,
// followed again each time the scope changes hosts, with the face's `changed` run after each of
// the holder's states and after each change of host. Reads like a pointer to the holder (null
// while there is none). Not a QObject; a member of its face (`context`). UI thread.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>

#include "app/core/state/subscription.h"

namespace vennari::call_details {

class CallDetailsBloc;
class CallDetailsScope;

class FollowedHost {
public:
    FollowedHost() = default;
    ~FollowedHost();
    FollowedHost(const FollowedHost&) = delete;
    FollowedHost& operator=(const FollowedHost&) = delete;

    // Follows `scope`'s host from now on (none without a scope) and runs `changed` once.
    void start(CallDetailsScope* scope, QObject* context, std::function<void()> changed);
    // Follows nothing more; `changed` is not run again.
    void stop();

    CallDetailsBloc* get() const { return _host; }
    CallDetailsBloc* operator->() const { return _host; }
    explicit operator bool() const { return _host != nullptr; }

private:
    void follow();

    CallDetailsScope* _scope = nullptr;
    std::function<void()> _changed;
    CallDetailsBloc* _host = nullptr;
    Subscription _states;
    QMetaObject::Connection _hostChanges;
};

}  // namespace vennari::call_details
