// Broadcast and replay-latest streams: the application's event buses. Delivery is synchronous,
// in subscription order, on the caller's thread (the UI loop). A listener may cancel itself or
// others, or subscribe new listeners, while a value is being delivered; new listeners start
// with the next value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/state/subscription.h"

namespace vennari {

template <class T>
class BroadcastStream {
public:
    using OnData = std::function<void(const T&)>;
    using OnDone = std::function<void()>;

    BroadcastStream() : _core(std::make_shared<Core>()) {}
    virtual ~BroadcastStream() = default;
    BroadcastStream(const BroadcastStream&) = delete;
    BroadcastStream& operator=(const BroadcastStream&) = delete;

    Subscription listen(OnData onData, OnDone onDone = {}) {
        if (_core->closed) {
            if (onDone)
                onDone();
            return Subscription();
        }
        uint64_t id = _core->nextId++;
        _core->listeners.push_back({id, std::move(onData), std::move(onDone)});
        std::weak_ptr<Core> weak = _core;
        return Subscription([weak, id] {
            if (auto core = weak.lock())
                core->remove(id);
        });
    }

    // Like listen, but a value reaches `onData` only when it differs from the one before it
    // (the first always): a watcher of a state sees its changes, not its repeats. Each
    // listener keeps its own last value.
    Subscription listenChanges(OnData onData, OnDone onDone = {}) {
        return listen(changesOnly(std::move(onData)), std::move(onDone));
    }

    void add(const T& value) {
        if (_core->closed)
            return;
        auto core = _core;  // a listener may destroy the stream's owner
        const size_t count = core->listeners.size();
        ++core->depth;
        for (size_t i = 0; i < count && i < core->listeners.size(); ++i) {
            auto& listener = core->listeners[i];
            if (listener.onData) {
                auto onData = listener.onData;  // the listener may cancel itself while running
                onData(value);
            }
        }
        --core->depth;
        core->compact();
    }

    // Ends the stream: listeners get their done callback once, later values are dropped.
    void close() {
        if (_core->closed)
            return;
        _core->closed = true;
        auto core = _core;
        auto listeners = std::move(core->listeners);
        core->listeners.clear();
        for (auto& listener : listeners)
            if (listener.onData && listener.onDone)
                listener.onDone();
    }

    bool isClosed() const { return _core->closed; }
    bool hasListeners() const {
        for (const auto& listener : _core->listeners)
            if (listener.onData)
                return true;
        return false;
    }

protected:
    // The stream copies a listener's callback for each delivery, so the last value is shared.
    static OnData changesOnly(OnData onData) {
        return [last = std::make_shared<std::optional<T>>(),
                onData = std::move(onData)](const T& value) {
            if (*last == value)
                return;
            *last = value;
            onData(value);
        };
    }

private:
    struct Listener {
        uint64_t id;
        OnData onData;
        OnDone onDone;
    };
    struct Core {
        std::vector<Listener> listeners;
        uint64_t nextId = 1;
        int depth = 0;
        bool closed = false;
        void remove(uint64_t id) {
            for (auto& listener : listeners)
                if (listener.id == id)
                    listener.onData = nullptr, listener.onDone = nullptr;
            compact();
        }
        void compact() {
            if (depth > 0)
                return;
            std::erase_if(listeners, [](const Listener& l) { return !l.onData; });
        }
    };
    std::shared_ptr<Core> _core;
};

// A broadcast stream that remembers its latest value and hands it to each new listener at once.
template <class T>
class ReplayLatestStream : public BroadcastStream<T> {
public:
    ReplayLatestStream() = default;
    explicit ReplayLatestStream(T seed) : _latest(std::move(seed)) {}

    Subscription listen(typename BroadcastStream<T>::OnData onData,
                        typename BroadcastStream<T>::OnDone onDone = {}) {
        if (_latest && !this->isClosed() && onData)
            onData(*_latest);
        return BroadcastStream<T>::listen(std::move(onData), std::move(onDone));
    }
    // The latest value counts as the first change.
    Subscription listenChanges(typename BroadcastStream<T>::OnData onData,
                               typename BroadcastStream<T>::OnDone onDone = {}) {
        return listen(this->changesOnly(std::move(onData)), std::move(onDone));
    }
    void add(const T& value) {
        _latest = value;
        BroadcastStream<T>::add(value);
    }
    const std::optional<T>& latest() const { return _latest; }

private:
    std::optional<T> _latest;
};

}  // namespace vennari
