// The event bus is all in its header; this unit makes its library.
#include "app/sip/event_manager/event_manager.h"
