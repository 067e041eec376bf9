// Outside text through the phone-number operations, and outside JSON through the entity readers
// and the history-row conversions: nothing may crash, the dialled form holds only "+", digits
// and "*", and what an entity writes reads back to an equal entity.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/entities/models/campaign.h"
#include "app/entities/models/contact.h"
#include "app/entities/models/historical_summary.h"
#include "app/entities/models/voicemail.h"
#include "app/extensions/call_model_helper.h"
#include "app/extensions/live_feed_utility.h"
#include "app/extensions/queue_call_model_helper.h"
#include "app/features/auth/user/domain/entities/user.h"
#include "app/models/participant.h"
#include "app/utils/phone_number_formatter.h"

using namespace vennari;

namespace {

// Each input is used twice: first raw, as a phone number, then, if it parses to a JSON object, as
// the source for every entity reader and conversion. Each of those steps runs in its own tolerate
// call, so a JSON exception thrown by one does not keep the next from running. A broken rule calls
// std::abort, which no catch can hold back, and an exception of any other type escapes and ends
// the run as well.
template <class F>
void tolerate(F&& f) {
    try {
        f();
    } catch (const JsonConversionError&) {
    } catch (const Json::exception&) {
    }
}

void checkPhone(const std::string& text) {
    using F = PhoneNumberFormatter;
    (void)F::formatPhoneNumber(text);
    (void)F::prettyPrint(text);
    (void)F::getInputMaskOnInput(text);
    (void)F::getCountryNameFromLocale(text);
    const std::string dialled = F::cleanNumberAndProcessNumberForDestination(text);
    for (std::size_t i = 0; i < dialled.size(); ++i) {
        const char c = dialled[i];
        // "+" passes only at index 0: "+44*1" is accepted, while "4+4" aborts at i == 1.
        if (!((c >= '0' && c <= '9') || c == '*' || (c == '+' && i == 0)))
            std::abort();
    }
    const std::string key = F::extractNumericPortionOfPhoneNumber(text);
    for (char c : key)
        if (c < '0' || c > '9')
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The static initializer runs on the first input only, ahead of checkPhone, so every number is
    // handled with the same en-GB locale.
    static const bool once = [] {
        PhoneNumberFormatter::setSourceLocaleProvider([] { return std::string("en-GB"); });
        return true;
    }();
    (void)once;
    checkPhone(text);

    const Json j = Json::parse(text, nullptr, false);
    // With exceptions turned off, bad text comes back as a discarded value. Valid JSON such as [1]
    // or 7 stops here too, since the readers are given objects only.
    if (j.is_discarded() || !j.is_object())
        return 0;
    tolerate([&] {
        const Contact c = Contact::fromJson(j);
        // The comparison is between two entities, not with j, because j may hold keys the entity
        // does not keep.
        if (!(Contact::fromJson(c.toJson()) == c))
            std::abort();
    });
    tolerate([&] {
        const User u = User::fromJson(j);
        if (!(User::fromJson(u.toJson()) == u))
            std::abort();
    });
    tolerate([&] {
        const Voicemail v = Voicemail::fromJson(j);
        if (!(Voicemail::fromJson(v.toJson()) == v))
            std::abort();
    });
    tolerate([&] {
        const Campaign c = Campaign::fromJson(j);
        if (!(Campaign::fromJson(c.toJson()) == c))
            std::abort();
    });
    // From here on no result is compared; the conversions only have to finish or throw a JSON
    // exception.
    tolerate([&] { (void)HistoricalSummary::fromJson(j).toJson(); });
    tolerate([&] { (void)Participant::fromJson(j).toJson(); });
    tolerate([&] {
        if (auto m = toCallModel(j))
            (void)m->toEntity().toJson();
    });
    tolerate([&] { (void)toQueueCall(j); });
    tolerate([&] { (void)queueCallToCall(j).toJson(); });
    tolerate([&] {
        if (auto f = LiveFeedUtility::toLiveFeed(j))
            (void)f->toJson();
    });
    tolerate([&] { (void)LiveFeedUtility::attendedTransferToLiveFeedCall(j).toJson(); });
    return 0;
}
