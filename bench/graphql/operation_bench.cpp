// Building an operation's request against decoding its answer, per call, for the largest query
// the application sends: Query.userV2 with the signed-in user's selection (26 top-level fields,
// 35 under userSettings). "Build" is what the method does before it hands over: the selection
// text, the document with the __typename step, the normalised variables and the copied options.
// "Decode" is what it does with the answer: the UserV2 record from the result's data (a full user,
// every field set, as the test fixture has it). Building must cost a small fraction of decoding;
// the driver prints the ratio measured in this run before the Google Benchmark table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/operation_call.h"
#include "app/graphql/selection.h"
#include "app/graphql/simdjson.h"  // the records' byte readers, in overload resolution

namespace {

using namespace vennari::graphql;

// The signed-in user's selection, as the user service passes it.
const Json& signedInUserSelection() {
    // Built once, on the first call, and handed out by reference afterwards, so the measured
    // builds pay for reading the selection and not for putting it together.
    static const Json selection = [] {
        Json s = Json::object();
        // A plain field is marked with `true`; a field that holds a record takes a nested object
        // of the same form, as `defaultPhoneNumber` does below.
        for (const char* f :
             {"id", "firstName", "defaultOutboundCallerId", "email", "lastName", "extension",
              "status", "role", "locationId", "productId", "productName", "presence"})
            s[f] = true;
        const Json phone = Json::parse(
            R"({"id":true,"active":true,"name":true,"number":true,"routingType":true,"routingData":true,"routingLocationName":true,"createdAt":true,"updatedAt":true})");
        // Shared by the product's SMS and calls allowances. Each assignment copies it, so the
        // selection carries the whole subtree twice and the document grows accordingly.
        const Json allowance = Json::parse(
            R"({"national":{"phoneNumberPrefixes":true,"isAllowanceUnlimited":true,"allowanceValue":true},"international":{"callingCountryCodes":true,"isAllowanceUnlimited":true,"allowanceValue":true}})");
        const Json forward = Json::parse(
            R"({"enabled":true,"externalPhoneNumber":true,"teammateId":true,"type":true})");
        // The one-field selection used for `voicemailDrop` and for the sixteen settings named in
        // the two loops further down.
        const Json enabled = Json{{"enabled", true}};
        s["defaultPhoneNumber"] = phone;
        s["image"] = Json::parse(R"({"url":true,"caption":true})");
        s["numbers"] = Json::parse(
            R"({"id":true,"name":true,"number":true,"numberId":true,"isActive":true,"status":true})");
        s["teams"] = Json::parse(R"({"id":true,"name":true,"supervisorId":true})");
        s["supervisedTeams"] = Json::parse(R"({"id":true,"supervisorId":true,"name":true})");
        // Not const like its neighbours, because the two allowances are attached after parsing.
        Json product = Json::parse(
            R"({"id":true,"isoCountryCode":true,"countryName":true,"description":true,"type":true,"name":true,"externalProductId":true,"restrictionSet":true})");
        product["smsAllowance"] = allowance;
        product["callsAllowance"] = allowance;
        s["product"] = product;
        s["credentials"] = Json::parse(R"({"username":true,"password":true,"deviceType":true})");
        for (const char* f : {"createdAt", "updatedAt", "teamIds", "supervisedTeamIds"})
            s[f] = true;
        s["permissions"] = Json{{"accessToCRMContacts", true}};
        Json settings = Json::object();
        for (const char* f :
             {"accessToOthersActivityHistory", "sharingActivityHistory", "sms", "locale",
              "c2cOutboundCallDevice", "sharedContact", "accessToCRMContacts"})
            settings[f] = true;
        settings["voicemailDrop"] = enabled;
        settings["callFeedbackPrompt"] = Json::parse(
            R"({"enabled":true,"enabledForCallsOverNDuration":true,"showFeedbackLater":true})");
        settings["alwaysForward"] = forward;
        settings["ifNoAnswerForward"] = forward;
        settings["ifBusyForward"] = forward;
        settings["callPreferences"] = Json::parse(R"({"enabled":true,"wrapUpTime":true})");
        for (const char* f :
             {"notesAndCategories", "aiAutoNote", "callTranscription", "callSummary",
              "voicemailTranscription", "callRecording", "autoRecordOutboundCall",
              "autoRecordInboundCall", "missedCallEmailNotifications", "accessToReport",
              "pauseResumeControls"})
            settings[f] = enabled;
        settings["crmOpenDeeplinkWhenCallingInSoftphone"] = true;
        settings["crmOpenDeeplinkWhenCallingInSoftphoneV2"] =
            Json::parse(R"({"inbound":true,"outbound":true})");
        settings["crmNotesAndCategoriesInSoftphone"] = true;
        settings["crmLocationForNotesInSoftphone"] = true;
        // Goes in twice: under `userSettings` and again at the top level of the user.
        const Json greeting = Json::parse(
            R"({"enabled":true,"type":true,"text":true,"audioLink":true,"audioFile":true,"voicemailToEmailAble":true})");
        settings["voicemail"] = greeting;
        for (const char* f : {"aiAutoCallSummary", "aiSyncSummaryToCRM", "kestraCall",
                              "kestraInsight", "autoCallRecording"})
            settings[f] = enabled;
        settings["autoAnswer"] = true;
        // Copies the settings as they stand, so a field added to `settings` after this line would
        // not reach the selection.
        s["userSettings"] = settings;
        s["voicemail"] = greeting;
        return s;
    }();
    return selection;
}

// Reads the record named by `type` from the directory in VENNARI_GRAPHQL_RECORDS_DIR: "UserV2"
// gives UserV2.json there.
Json fixture(const char* type) {
    std::ifstream in(std::string(VENNARI_GRAPHQL_RECORDS_DIR) + "/" + type + ".json");
    std::ostringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// Holds the parsed answer for the whole run, so reading the file and parsing its JSON stay out of
// the decode figure. The record sits under "userV2" because the decoders ask `readOptional` for
// that key; the two names must stay equal.
const OperationResult& answer() {
    static const OperationResult result{Json{{"userV2", fixture("UserV2")}}, nullptr};
    return result;
}

const CustomQueryOptions& callersOptions() {
    static const CustomQueryOptions options({.fetchPolicy = FetchPolicy::noCache});
    return options;
}

// What Query::userV2 builds before the client call.
CustomQueryOptions build() {
    // Made anew on each call, since the variables are part of the cost being measured; the
    // selection and the caller's options are shared statics.
    Json variables = Json::object();
    variables["id"] = "user-42";
    return call::options<CustomQueryOptions>(
        call::document(operations::query::userV2, {signedInUserSelection(), false}), variables,
        callersOptions());
}

// The options are declared inside the loop, so each iteration also pays for destroying them.
// `DoNotOptimize` keeps the compiler from dropping a result that nothing reads.
void BM_UserV2BuildDocumentAndVariables(benchmark::State& state) {
    for (auto _ : state) {
        auto options = build();
        benchmark::DoNotOptimize(options);
    }
}
BENCHMARK(BM_UserV2BuildDocumentAndVariables);

// By the time this runs, `main` has already called `answer()`, so no iteration includes loading
// the fixture. Freeing the decoded user is counted.
void BM_UserV2DecodeResult(benchmark::State& state) {
    for (auto _ : state) {
        auto user = call::readOptional<UserV2>(answer(), "userV2");
        benchmark::DoNotOptimize(user);
    }
}
BENCHMARK(BM_UserV2DecodeResult);

// Returns the mean time of one call to `f`, measured over at least 300 ms in batches of 100. If a
// call takes 50 us, a batch takes 5 ms, so about 60 batches run and the total is divided by
// roughly 6,000.
template <class F>
double secondsPerCall(F f) {
    using Clock = std::chrono::steady_clock;
    // These untimed calls fill the function-local statics and warm the caches, so that one-off
    // work does not enter the mean.
    for (int i = 0; i < 200; ++i)
        f();
    int n = 0;
    const auto start = Clock::now();
    // The clock is checked once per batch, which spreads the cost of reading it over 100 calls. A
    // slow `f` overruns the limit: at 10 ms a call, the first batch alone takes a second and ends
    // the loop.
    while (Clock::now() - start < std::chrono::milliseconds(300)) {
        for (int i = 0; i < 100; ++i)
            f();
        n += 100;
    }
    // Reads the clock again, so the time covers the whole last batch, as `n` does.
    return std::chrono::duration<double>(Clock::now() - start).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
    const double built = secondsPerCall([] { benchmark::DoNotOptimize(build()); });
    const double decoded = secondsPerCall(
        [] { benchmark::DoNotOptimize(call::readOptional<UserV2>(answer(), "userV2")); });
    // The answer's size is that of its data dumped again, not of the fixture file, whose layout
    // may differ.
    std::printf("Query.userV2, signed-in user selection: document %zu bytes, answer %zu bytes\n",
                build().document().text.size(), answer().data->dump().size());
    std::printf("build document and variables: %.1f us per call\n", built * 1e6);
    std::printf("decode the answer: %.1f us per call\n", decoded * 1e6);
    // Below 1 means building is the cheaper side: 20 us against 80 us prints 0.25.
    std::printf("build / decode: %.2f\n", built / decoded);
    // Comes after the figures above, so benchmark flags such as a filter affect only the table and
    // never the ratio.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
