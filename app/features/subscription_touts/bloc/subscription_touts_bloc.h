// The one-time notice of the account's subscription plan that slides down over a page: shown
// until the user acknowledges it with "OK", then never again for that context on this device
// (the acknowledgement is kept in the plain preferences under "subscription_tout_" + context).
// A page-level holder, created by the page that shows the notice; UI thread only.
#pragma once

#include <optional>
#include <string>

#include "app/core/state/bloc.h"

namespace vennari {

class Clock;
class UserStateReader;
namespace platform {
class PreferenceStore;
}

struct SubscriptionToutsState {
    enum class Kind { initial, visible, hidden };
    Kind kind = Kind::initial;
    std::string message;  // always empty
    std::string context;
    std::string plan;  // the plan's name; visible only
    friend bool operator==(const SubscriptionToutsState&, const SubscriptionToutsState&) = default;
};

struct ShowSubscriptionToutEvent {
    std::string context;
};
struct MarkToutAsSeenEvent {
    std::string context;
};

// The word of a plan name that picks the card's colours: the first of "starter", "pro",
// "bundle", "advanced" that the lower-cased name contains; no match counts as "starter".
std::string toutPlanWord(const std::string& plan);

class SubscriptionToutsBloc : public Bloc<SubscriptionToutsState> {
public:
    static constexpr const char* kCallsContext = "CALLS";
    static std::string preferenceKey(const std::string& context) {
        return "subscription_tout_" + context;
    }

    // `preferences` null: no store (the notice stays hidden). All three outlive the holder.
    SubscriptionToutsBloc(const UserStateReader& user, platform::PreferenceStore* preferences,
                          Clock& clock);

    // What more the plan offers, after "You are on the <plan> subscription plan. ".
    std::string upSellText() const;

private:
    void onShow(ShowSubscriptionToutEvent, Emitter<SubscriptionToutsState>);
    void onMarkSeen(MarkToutAsSeenEvent, Emitter<SubscriptionToutsState>);
    std::string plan() const;

    const UserStateReader& _user;
    platform::PreferenceStore* _preferences;
    Clock& _clock;
};

}  // namespace vennari
