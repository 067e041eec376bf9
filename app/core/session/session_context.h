// What a screen family's binding is built from: references to what several families share (the
// application, user and presence holders, the call session, the shell services, the clock, the
// engine the family attaches its scope to) and the registry of the ports one family publishes for
// another. The signed-in session owns all of it and outlives every binding. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <string_view>

class QQmlEngine;

namespace vennari {

class AppBloc;
class UserBloc;
class PresenceBloc;
class CallSession;
class ShellServices;
class Clock;
namespace channels {
class BinaryMessenger;
}

// The ports one family publishes for the others (the party directory's holders, the live
// feed's facts, the thread directory), by type. A binding publishes in its constructor and
// withdraws in its destructor, so a reader that looks a port up when it needs it finds nothing
// once its family has gone.
class SessionPorts {
public:
    template <class Port>
    void publish(Port& port) {
        _ports[key<Port>()] = &port;
    }
    template <class Port>
    void withdraw(const Port& port) {
        const auto found = _ports.find(key<Port>());
        if (found != _ports.end() && found->second == &port)
            _ports.erase(found);
    }
    template <class Port>
    Port* find() const {
        const auto found = _ports.find(key<Port>());
        return found == _ports.end() ? nullptr : static_cast<Port*>(found->second);
    }
    bool empty() const { return _ports.empty(); }

private:
    // One address per port type; works for types only declared here.
    template <class Port>
    static const void* key() {
        static const char tag = 0;
        return &tag;
    }
    std::map<const void*, void*> _ports;
};

struct SessionContext {
    AppBloc& app;
    UserBloc& user;
    PresenceBloc& presence;
    CallSession& calls;
    ShellServices& shell;
    Clock& clock;
    QQmlEngine& engine;
    SessionPorts& ports;
    // The tone plug-in's channel; null without one (a session built for a test).
    channels::BinaryMessenger* messenger = nullptr;
};

// One screen family's wiring: its holders and hooks, built from the context, and its scope
// attached to the engine. The session builds the bindings in dependency order and destroys them
// in reverse.
class FamilyBinding {
public:
    virtual ~FamilyBinding() = default;
    virtual std::string_view name() const = 0;
    // The call layer goes (at exit, while the toolkit still runs): what listens to the call
    // manager lets go of it now.
    virtual void endCallLayer() {}
};

using MakeFamilyBinding = std::unique_ptr<FamilyBinding> (*)(SessionContext& context);

}  // namespace vennari
