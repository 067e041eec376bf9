// State holders: `Cubit<State>` is driven by direct method calls, `Bloc<State>` by events. Both
// hold one immutable state, emit each new state on a broadcast stream, drop a state equal to the
// current one and ignore everything after close().
//
// A Bloc has one handler per event type. Each added event runs its handler as a task of its own,
// so handlers of several events interleave at their awaits. A handler emits through the Emitter
// it is given; after an await it must check `emit.isDone()` before touching its state holder,
// because the holder may have been closed or destroyed meanwhile.
//
// UI thread only. The owner of a state holder keeps it alive; tasks never extend its life.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/core/state/broadcast_stream.h"
#include "app/core/state/liveness.h"
#include "app/core/state/run_detached.h"
#include "app/core/state/state_observer.h"

namespace vennari {

// Adding an event that has no handler is a programming error.
class StateHolderError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <class State>
class Cubit {
public:
    Cubit(std::string name, State initial)
        : _life(std::make_shared<HolderLife>()),
          _name(std::move(name)),
          _state(std::move(initial)) {
        stateHolderObserver().onCreate(_name);
    }
    virtual ~Cubit() {
        _life->exists = false;
        _life->closed = true;
    }
    Cubit(const Cubit&) = delete;
    Cubit& operator=(const Cubit&) = delete;

    const State& state() const { return _state; }
    const std::string& name() const { return _name; }
    bool isClosed() const { return _life->closed; }

    // New states only; read state() for the current one.
    Subscription listen(typename BroadcastStream<State>::OnData onState,
                        typename BroadcastStream<State>::OnDone onDone = {}) {
        return _states.listen(std::move(onState), std::move(onDone));
    }

    virtual void close() {
        if (_life->closed)
            return;
        _life->closed = true;
        _states.close();
        stateHolderObserver().onClose(_name);
    }

protected:
    // Ignored after close and when equal to the current state.
    void emit(State next) {
        if (_life->closed || next == _state)
            return;
        _state = std::move(next);
        stateHolderObserver().onChange(_name);
        _states.add(_state);
    }

    // For coroutines of the holder: after each await, `if (!token.alive()) co_return;`.
    LifeToken lifeToken() const { return LifeToken(_life); }

    std::shared_ptr<HolderLife> _life;

private:
    std::string _name;
    State _state;
    BroadcastStream<State> _states;
};

// A handler's way to emit. Cheap to copy; holds no reference that can dangle.
template <class State>
class Emitter {
public:
    Emitter(std::weak_ptr<HolderLife> life, Cubit<State>* owner,
            void (*emitFn)(Cubit<State>*, State))
        : _token(std::move(life)), _owner(owner), _emit(emitFn) {}

    // True once the holder is closed or gone: the handler should stop.
    bool isDone() const { return !_token.alive(); }
    void operator()(State next) const {
        if (_token.alive())
            _emit(_owner, std::move(next));
    }

private:
    LifeToken _token;
    Cubit<State>* _owner;  // valid while the token is alive
    void (*_emit)(Cubit<State>*, State);
};

template <class State>
class Bloc : public Cubit<State> {
public:
    using Cubit<State>::Cubit;

    template <class Event>
    void add(Event event) {
        if (this->isClosed())
            return;
        auto it = _handlers.find(std::type_index(typeid(Event)));
        if (it == _handlers.end())
            throw StateHolderError(this->name() + ": no handler for " + typeid(Event).name());
        it->second(&event);
    }

protected:
    // Registers a member function as the one handler for Event: `void f(Event, Emitter<State>)`
    // or `QCoro::Task<> f(Event, Emitter<State>)`. Prefer this form: a member coroutine keeps
    // `this` in its own frame, while a capturing lambda coroutine would read its captures from
    // a lambda object that is gone once the holder is destroyed.
    template <class Event, class Derived, class Result>
    void on(Result (Derived::*member)(Event, Emitter<State>)) {
        auto* self = static_cast<Derived*>(this);
        on<Event>([self, member](Event event, Emitter<State> emit) -> Result {
            return (self->*member)(std::move(event), std::move(emit));
        });
    }

    // Registers a callable as the one handler for Event: `handler(Event, Emitter<State>)`
    // returns void or QCoro::Task<>. An exception from it goes to the observer and ends only
    // that handler.
    template <class Event, class Handler>
    void on(Handler handler) {
        auto key = std::type_index(typeid(Event));
        if (_handlers.count(key))
            throw StateHolderError(this->name() + ": second handler for " + typeid(Event).name());
        _handlers.emplace(key, [this, handler = std::move(handler)](const void* raw) {
            const Event& event = *static_cast<const Event*>(raw);
            Emitter<State> emitter(this->_life, this, &Bloc::emitThrough);
            if constexpr (std::is_void_v<std::invoke_result_t<Handler&, Event, Emitter<State>>>) {
                try {
                    handler(event, emitter);
                } catch (...) {
                    stateHolderObserver().onError(this->name(),
                                                  describeException(std::current_exception()));
                }
            } else {
                // Started now, runs to its first await, then lives on by itself.
                runDetached(awaitReporting(this->name(), handler(event, emitter)));
            }
        });
    }

private:
    static void emitThrough(Cubit<State>* owner, State next) {
        static_cast<Bloc*>(owner)->emit(std::move(next));
    }
    static QCoro::Task<> awaitReporting(std::string name, QCoro::Task<> task) {
        try {
            co_await std::move(task);
        } catch (...) {
            stateHolderObserver().onError(name, describeException(std::current_exception()));
        }
    }

    std::unordered_map<std::type_index, std::function<void(const void*)>> _handlers;
};

}  // namespace vennari
