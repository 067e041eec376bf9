// A received request that the user agent announces to its listeners and then answers 200 (unless
// it is answered already) and lets go: the handlers of MESSAGE and OPTIONS.
#pragma once

#include <memory>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/ua.h"

namespace vennari::sip {

class AnnouncedRequest : public EventManager,
                         public Applicant,
                         public std::enable_shared_from_this<AnnouncedRequest> {
public:
    explicit AnnouncedRequest(UA* ua) : _ua(ua) {}
    void close() override;
    bool replied = false;

protected:
    // Announces `event` (which names this handler) while the user agent holds this handler,
    // answers, and closes.
    template <class Event>
    void announce(const std::shared_ptr<IncomingRequest>& request, const Event& event) {
        auto self = shared_from_this();  // closing drops the user agent's hold
        _ua->newApplicant(self, event);
        if (!replied) {
            replied = true;
            request->reply(200);
        }
        close();
    }

private:
    UA* _ua;
};

}  // namespace vennari::sip
