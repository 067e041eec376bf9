// The process-wide services the application's state holders are built from. Created by the
// entry point before the root view loads, destroyed at exit after the view. UI thread only.
#pragma once

#include <memory>

#include "platform/channels/binary_messenger.h"

namespace vennari {

class Clock;
class VennariKit;

class AppContext {
public:
    // Takes ownership of the messenger; `clock` must outlive the context.
    AppContext(std::unique_ptr<channels::BinaryMessenger> messenger, Clock& clock);
    ~AppContext();

    // The context of the running application; null before start and in tests that build none.
    static AppContext* current();
    static void setCurrent(AppContext* context);

    channels::BinaryMessenger& messenger() { return *_messenger; }
    Clock& clock() { return _clock; }
    VennariKit& kit() { return *_kit; }

private:
    std::unique_ptr<channels::BinaryMessenger> _messenger;
    Clock& _clock;
    std::unique_ptr<VennariKit> _kit;
};

}  // namespace vennari
