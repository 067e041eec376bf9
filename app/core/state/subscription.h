// A listener's hold on a stream: cancelling it, or dropping it, stops delivery. One that can
// still cancel counts as a live subscription (platform/live_objects).
#pragma once

#include <functional>
#include <utility>

#include "platform/live_objects/live_objects.h"

namespace vennari {

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {
        if (_cancel)
            live::add(live::Kind::subscription);
    }
    ~Subscription() { cancel(); }
    Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel() {
        if (auto cancel = std::exchange(_cancel, nullptr)) {
            live::remove(live::Kind::subscription);
            cancel();
        }
    }
    bool active() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

}  // namespace vennari
