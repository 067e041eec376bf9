#include "app/sip/options.h"

namespace vennari::sip {

void Options::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
    announce(request, EventNewOptions{request, this});
}

}  // namespace vennari::sip
