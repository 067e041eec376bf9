/*
 * Decides whether the plan notice is shown, from whether the preference store holds a key for the
 * context. Showing looks the key up and emits visible or hidden; acknowledging writes the key
 * first and then emits hidden, so later shows for that context find it. Failures lean towards
 * silence: an unreadable store hides the notice.
 */
#include "app/features/subscription_touts/bloc/subscription_touts_bloc.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "app/loggers/app_logger.h"
#include "app/utils/restrictions/feature_restrictions.h"
#include "app/utils/restrictions/plan_feature_formatter.h"
#include "platform/clock/clock.h"
#include "platform/preferences/preference_store.h"

namespace vennari {

std::string toutPlanWord(const std::string& plan) {
    std::string lower = plan;
    // The characters pass through unsigned char because std::tolower is undefined for negative
    // values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The order of this list decides, not the position in the name: "Advanced Pro" gives "pro",
    // because "pro" is tried before "advanced".
    for (const char* word : {"starter", "pro", "bundle", "advanced"})
        if (lower.find(word) != std::string::npos)
            return word;
    return "starter";
}

SubscriptionToutsBloc::SubscriptionToutsBloc(const UserStateReader& user,
                                             platform::PreferenceStore* preferences, Clock& clock)
    : Bloc("SubscriptionToutsBloc", SubscriptionToutsState{}),
      _user(user),
      _preferences(preferences),
      _clock(clock) {
    on<ShowSubscriptionToutEvent>(&SubscriptionToutsBloc::onShow);
    on<MarkToutAsSeenEvent>(&SubscriptionToutsBloc::onMarkSeen);
}

// A missing user, a missing product name and an empty one all count as "Starter".
std::string SubscriptionToutsBloc::plan() const {
    auto user = _user.storedUser();
    if (user && user->productName && !user->productName->empty())
        return *user->productName;
    return "Starter";
}

std::string SubscriptionToutsBloc::upSellText() const {
    return PlanFeatureFormatter::getUpSellFeatures(_user);
}

void SubscriptionToutsBloc::onShow(ShowSubscriptionToutEvent e,
                                   Emitter<SubscriptionToutsState> emit) {
    SubscriptionToutsState hidden{SubscriptionToutsState::Kind::hidden, "", kCallsContext, ""};
    try {
        if (!_preferences)
            throw std::runtime_error("no preference store");
        // Only the key's presence matters; the time stored under it is not looked at.
        if (_preferences->get(preferenceKey(e.context))) {
            emit(hidden);
            return;
        }
        // plan() runs inside the try block, so a failure to read the user hides the notice as
        // well.
        emit({SubscriptionToutsState::Kind::visible, "", kCallsContext, plan()});
    } catch (...) {
        emit(hidden);  // what cannot be read is not shown
    }
}

void SubscriptionToutsBloc::onMarkSeen(MarkToutAsSeenEvent e,
                                       Emitter<SubscriptionToutsState> emit) {
    try {
        if (!_preferences)
            throw std::runtime_error("no preference store");
        const int64_t now =
            std::chrono::duration_cast<std::chrono::milliseconds>(_clock.now().time_since_epoch())
                .count();
        // Written before the state changes: if the store throws, the notice stays as it is instead
        // of vanishing without a record.
        _preferences->set(preferenceKey(e.context), platform::PreferenceValue(now));
        Log::d("SubscriptionToutsBloc: Marked tout as seen for context " + e.context +
               " at timestamp " + std::to_string(now));
        emit({SubscriptionToutsState::Kind::hidden, "", kCallsContext, ""});
    } catch (const std::exception& error) {
        Log::d(std::string("SubscriptionToutsBloc: Error marking tout as seen: ") + error.what());
    }
}

}  // namespace vennari
