#include "app/sip/announced_request.h"

namespace vennari::sip {

void AnnouncedRequest::close() {
    _ua->destroyMessage(this);
}

}  // namespace vennari::sip
