// What the assistant panel's automatic openings read of the calls, the user and the assistant's
// own records, as one narrow port: the signed-in session binds it to the call layer, the user
// state holder, the live feed, the plan registry and the plan look-up; tests bind fakes. Each
// read that cannot be made (no user yet, the call layer ended) answers the negative.
// UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/subscription.h"
#include "app/features/dial/bloc/call/call_info.h"

namespace vennari::callbloc {

class KestraCallFacts {
public:
    virtual ~KestraCallFacts() = default;
    // The live calls, in the call layer's order.
    virtual std::vector<CallInfo> liveCalls() const = 0;
    virtual bool isKestraCallEnabled() const = 0;
    // The contact id the last desk-phone click-to-call request stored, "" when none.
    virtual std::string clickToCallContactId() const = 0;
    // The platform call id of the user's ongoing outbound call in the live feed (neither
    // completed nor missed), "" when there is none.
    virtual std::string ongoingOutboundCallId() const = 0;
    virtual bool wasRecordingStartedForCall(const std::string& cdrCallId) const = 0;
    virtual bool wasRecordingConsentDeniedForCall(const std::string& cdrCallId) const = 0;
    // True when the contact has a saved call plan that has not been executed. Throws when the
    // look-up itself fails.
    virtual QCoro::Task<bool> hasActiveCallPlan(std::string contactId, std::string phone) = 0;
    // The analytics event of an opening for a merged conference.
    virtual void trackOpenedForConference(const std::string& cdrCallId,
                                          const std::string& contactId) = 0;
    // Calls `listener` each time the recording status becomes RECORDING from another status.
    virtual Subscription onRecordingBegan(std::function<void()> listener) = 0;
};

}  // namespace vennari::callbloc
