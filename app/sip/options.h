// A received OPTIONS while someone listens for EventNewOptions: announced, then answered 200.
#pragma once

#include <memory>

#include "app/sip/announced_request.h"

namespace vennari::sip {

class Options final : public AnnouncedRequest {
public:
    using AnnouncedRequest::AnnouncedRequest;
    void init_incoming(const std::shared_ptr<IncomingRequest>& request);
};

}  // namespace vennari::sip
