// RecordingRights: the signed-in user's recording rights as the call state holder and the
// recording control both read them, and the two rules built on them. Each holder's view of the
// user derives from this, so that "may record" and "consent applies" are decided in one place.
#pragma once

#include <string>

namespace vennari::callbloc {

class RecordingRights {
public:
    virtual ~RecordingRights() = default;
    // The user's own recording setting, and the company's.
    virtual bool hasCallRecordingPermission() const = 0;
    virtual bool hasCompanyCallRecordingPermission() const = 0;
    // The company asks the remote party's consent before a call is recorded.
    virtual bool hasCompanyCallRecordingConsent() const = 0;
    // The announcement the user reads out when asking it; empty when none is set.
    virtual std::string companyCallRecordingConsentMessage() const = 0;

    // The user and the company both allow recording; the kind of call plays no part here (a
    // monitored or an internal call is told apart by whoever asks).
    bool mayRecord() const {
        return hasCallRecordingPermission() && hasCompanyCallRecordingPermission();
    }
    // Recording is allowed and the company asks the remote party's consent first.
    bool consentApplies() const { return mayRecord() && hasCompanyCallRecordingConsent(); }
};

}  // namespace vennari::callbloc
