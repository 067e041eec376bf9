#include "app/sip/message.h"

namespace vennari::sip {

void Message::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
    direction = Direction::incoming;
    announce(request, EventNewMessage{request, Originator::remote, this});
}

}  // namespace vennari::sip
