// A received MESSAGE while someone listens for EventNewMessage: announced, then answered 200.
// This system never sends MESSAGE requests.
#pragma once

#include <memory>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/syntax/enums.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/ua.h"

namespace vennari::sip {

class Message final : public EventManager,
                      public Applicant,
                      public std::enable_shared_from_this<Message> {
public:
    explicit Message(UA* ua) : _ua(ua) {}
    void init_incoming(const std::shared_ptr<IncomingRequest>& request);
    void close() override;
    std::optional<Direction> direction;
    bool replied = false;

private:
    UA* _ua;
};

}  // namespace vennari::sip
