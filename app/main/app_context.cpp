/*
 * Constructing a context does not publish it: current() returns it only after setCurrent(), which
 * stores a plain pointer and takes no ownership.
 */
#include "app/main/app_context.h"

#include "kit/vennari_kit.h"
#include "platform/clock/clock.h"

namespace vennari {
namespace {
AppContext* gCurrent = nullptr;
}

// The kit borrows the messenger through `_messenger`, since the parameter is already moved from;
// `_messenger` must stay declared before `_kit`.
AppContext::AppContext(std::unique_ptr<channels::BinaryMessenger> messenger, Clock& clock)
    : _messenger(std::move(messenger)),
      _clock(clock),
      _kit(std::make_unique<VennariKit>(_messenger.get())) {}

AppContext::~AppContext() {
    // Destroying a context that is not the current one leaves the current one in place.
    if (gCurrent == this)
        gCurrent = nullptr;
}

AppContext* AppContext::current() {
    return gCurrent;
}
void AppContext::setCurrent(AppContext* context) {
    gCurrent = context;
}

}  // namespace vennari
