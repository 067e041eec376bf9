// Decoders of service results over arbitrary bytes: both readers (the general value and simdjson)
// must agree on every input, in the record or in the kind and text of the error, and nothing may
// crash. Also feeds the bytes to the AWS scalar readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/graphql/aws_scalars.h"
#include "app/graphql/decode.h"
#include "app/graphql/generated/schema_types.h"
#include "app/graphql/json.h"

namespace {

using namespace vennari::graphql;

// Decoding defaults ("now") must be the same instant for both readers.
Instant fixedNow() {
    return Instant(std::chrono::microseconds(1'700'000'000'000'000LL));
}

template <class T>
void agree(std::string_view bytes, const std::optional<Json>& value) {
    std::string bytesError = "none";
    std::optional<T> viaBytes;
    try {
        viaBytes = decodeRecord<T>(bytes);
    } catch (const TypeError&) {
        bytesError = "type";
    } catch (const FormatError& e) {
        bytesError = std::string("format:") + e.what();
    }
    if (!value) {
        // Text the general value refuses must not decode from the bytes either.
        if (viaBytes)
            std::abort();
        return;
    }
    std::string valueError = "none";
    std::optional<T> viaValue;
    try {
        viaValue = T::fromJson(*value);
    } catch (const TypeError&) {
        valueError = "type";
    } catch (const FormatError& e) {
        valueError = std::string("format:") + e.what();
    }
    if (viaValue.has_value() != viaBytes.has_value())
        std::abort();
    if (viaValue && !(*viaValue == *viaBytes))
        std::abort();
    if (!viaValue && valueError != bytesError)
        std::abort();
    if (viaValue)
        (void)viaValue->toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setNowFunction(fixedNow);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto value = parseJson(bytes);
    agree<GenericResult>(bytes, value);
    agree<GenericStringValueResult>(bytes, value);
    agree<PhoneNumber>(bytes, value);
    agree<Product>(bytes, value);
    agree<Credentials>(bytes, value);
    // The largest records: live-call events and lists, directory and account users, the history.
    agree<LiveCallResult>(bytes, value);
    agree<LiveCallsResult>(bytes, value);
    agree<User>(bytes, value);
    agree<UserV2>(bytes, value);
    agree<CallLogsListResult>(bytes, value);
    agree<QueueLogsResult>(bytes, value);
    agree<ReportResult>(bytes, value);
    (void)awsDateTimeFromText(bytes);
    (void)awsDateFromText(bytes);
    (void)awsTimeFromText(bytes, fixedNow());
    (void)awsJsonFromJson(Json(std::string(bytes)));
    return 0;
}
