// co_await on a platform DNS lookup. A lookup that can no longer answer (its resolver is gone)
// resumes the waiter on a later turn with an error, so no coroutine is left hanging.
#pragma once

#include <chrono>
#include <coroutine>
#include <memory>
#include <string>

#include "platform/connectivity/dns_lookup.h"

namespace vennari {

class DnsLookupAwaitable {
public:
    DnsLookupAwaitable(platform::DnsLookup& lookup, std::string host,
                       std::chrono::milliseconds timeout)
        : _lookup(lookup), _host(std::move(host)), _timeout(timeout) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    platform::DnsLookup::Answer await_resume() { return std::move(_state->answer); }

private:
    struct State {
        std::coroutine_handle<> waiter;
        platform::DnsLookup::Answer answer;
    };
    platform::DnsLookup& _lookup;
    std::string _host;
    std::chrono::milliseconds _timeout;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

inline DnsLookupAwaitable lookupHost(platform::DnsLookup& lookup, std::string host,
                                     std::chrono::milliseconds timeout) {
    return DnsLookupAwaitable(lookup, std::move(host), timeout);
}

}  // namespace vennari
