#include "app/sip/options.h"

namespace vennari::sip {

void Options::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
    auto self = shared_from_this();
    _ua->newOptions(self, EventNewOptions{request, this});
    if (!replied) {
        replied = true;
        request->reply(200);
    }
    close();
}

void Options::close() {
    _ua->destroyMessage(this);
}

}  // namespace vennari::sip
