#include "app/sip/message.h"

namespace vennari::sip {

void Message::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
    auto self = shared_from_this();
    direction = Direction::incoming;
    _ua->newMessage(self, EventNewMessage{request, Originator::remote, this});
    if (!replied) {
        replied = true;
        request->reply(200);
    }
    close();
}

void Message::close() {
    _ua->destroyMessage(this);
}

}  // namespace vennari::sip
