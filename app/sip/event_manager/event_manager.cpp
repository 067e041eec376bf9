#include "app/sip/event_manager/event_manager.h"

#include <string>

#include "app/sip/syntax/sip_logger.h"

namespace vennari::sip {

void EventManager::logListenerError(const char* what) {
    sipLogger().e(std::string("event listener failed: ") + what);
}

}  // namespace vennari::sip
