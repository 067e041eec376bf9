// A received MESSAGE while someone listens for EventNewMessage: announced, then answered 200.
// This system never sends MESSAGE requests.
#pragma once

#include <memory>
#include <optional>

#include "app/sip/announced_request.h"
#include "app/sip/syntax/enums.h"

namespace vennari::sip {

class Message final : public AnnouncedRequest {
public:
    using AnnouncedRequest::AnnouncedRequest;
    void init_incoming(const std::shared_ptr<IncomingRequest>& request);
    std::optional<Direction> direction;
};

}  // namespace vennari::sip
