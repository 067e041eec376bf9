#include "app/main/app_scope.h"

#include <QQmlEngine>
#include <stdexcept>

#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "kit/vennari_kit.h"
#include "platform/clock/clock.h"
#include "platform/deep_links/deep_links.h"

namespace vennari {

AppScope::AppScope(std::unique_ptr<channels::BinaryMessenger> messenger, Clock& clock)
    : _messenger(std::move(messenger)),
      _clock(clock),
      _kit(std::make_unique<VennariKit>(_messenger.get())),
      _deepLinks(std::make_unique<platform::DeepLinkReceiver>(_messenger.get())) {
    // The runner's power and session events arrive on this messenger.
    DesktopAppLifecycleTracker::setMessenger(_messenger.get());
}

AppScope::~AppScope() {
    DesktopAppLifecycleTracker::releaseMessenger(_messenger.get());
}

AppScope& AppScope::attach(QQmlEngine& engine, std::unique_ptr<AppScope> scope) {
    if (of(&engine))
        throw std::logic_error("AppScope: the engine already has a scope");
    scope->setParent(&engine);
    return *scope.release();
}

AppScope* AppScope::of(const QQmlEngine* engine) {
    return engine ? engine->findChild<AppScope*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace vennari
