// A received OPTIONS while someone listens for EventNewOptions: announced, then answered 200.
#pragma once

#include <memory>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/ua.h"

namespace vennari::sip {

class Options final : public EventManager,
                      public Applicant,
                      public std::enable_shared_from_this<Options> {
public:
    explicit Options(UA* ua) : _ua(ua) {}
    void init_incoming(const std::shared_ptr<IncomingRequest>& request);
    void close() override;
    bool replied = false;

private:
    UA* _ua;
};

}  // namespace vennari::sip
