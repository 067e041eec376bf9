// The application scope: the managers and application-wide services that views' state holders
// are built from, one per QML engine. The entry point creates it and attaches it to the view's
// engine; a face reaches it with AppScope::of(qmlEngine(this)), and a view test attaches one
// built from fakes. UI thread only; owned by the engine it is attached to.
#pragma once

#include <QObject>
#include <memory>

#include "platform/channels/binary_messenger.h"

class QQmlEngine;

namespace vennari {

class Clock;
class VennariKit;
namespace platform {
class DeepLinkReceiver;
}

class AppScope : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the messenger; `clock` must outlive the scope.
    AppScope(std::unique_ptr<channels::BinaryMessenger> messenger, Clock& clock);
    ~AppScope() override;

    // Hands the scope to `engine`. The engine deletes it as one of its children, after the
    // objects and singletons it created, so no face outlives what it was built from. One scope
    // per engine: attaching a second is a programming error (std::logic_error).
    static AppScope& attach(QQmlEngine& engine, std::unique_ptr<AppScope> scope);
    // The scope attached to `engine`; null when there is none or no engine.
    static AppScope* of(const QQmlEngine* engine);

    channels::BinaryMessenger& messenger() { return *_messenger; }
    Clock& clock() { return _clock; }
    VennariKit& kit() { return *_kit; }
    // The runner's delivery of the URL scheme's links (the start link, then every later one).
    platform::DeepLinkReceiver& deepLinks() { return *_deepLinks; }

private:
    // Members are destroyed in reverse order of declaration: a later one may use an earlier
    // one for its whole life (the kit sends through the messenger), so each new manager or
    // state holder goes below what it uses.
    std::unique_ptr<channels::BinaryMessenger> _messenger;
    Clock& _clock;
    std::unique_ptr<VennariKit> _kit;
    std::unique_ptr<platform::DeepLinkReceiver> _deepLinks;
};

}  // namespace vennari
