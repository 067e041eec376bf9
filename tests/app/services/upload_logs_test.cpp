// The log upload against a local presigned-PUT endpoint, with a fake back end and preference
// store, on the fake clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/graphql/graphql_client.h"
#include "app/loggers/app_logger.h"
#include "app/loggers/log_redaction.h"
#include "app/loggers/sip_logger.h"
#include "app/services/upload_logs_service.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/services/fake_http_peer.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Status = test::FakeHttpPeer::Status;

// Plays the signed-in user and the source of presigned addresses. Tests change its fields between
// cycles to sign users in and out or to withhold the address.
class FakeBackend final : public UploadLogsBackend {
public:
    bool viaMutation = false;  // the real presigned-URL mutation, through the GraphQL client
    bool loggedIn = true;
    std::optional<std::string> user = "u-42", customer = "c-7", sip = "1001";
    bool giveUrl = true;
    std::string base;
    std::vector<PresignedUrlInput> asked;

    bool isLoggedIn() override { return loggedIn; }
    std::optional<std::string> userId() override { return user; }
    std::optional<std::string> customerId() override { return customer; }
    QCoro::Task<std::optional<std::string>> sipUserName() override { co_return sip; }
    QCoro::Task<std::optional<std::string>> presignedUrl(PresignedUrlInput input) override {
        // Recorded before any branch, so a request that gets no address is counted too, and an
        // empty list proves that the service never asked.
        asked.push_back(input);
        if (viaMutation)
            co_return co_await UploadLogsBackend::presignedUrl(std::move(input));
        if (!giveUrl)
            co_return std::nullopt;
        // The query carries an escaped slash, %2F, so a test can tell whether the address reaches
        // the peer without being decoded or encoded again.
        co_return base + "upload/" + input.fileName +
            "?X-Amz-Signature=abc%2Fdef&X-Amz-Expires=900";
    }
};

// Answers every mutation with a presigned address on the local peer, or with a null value.
class PresignedUrlClient final : public graphql::GraphQLClient {
public:
    std::string base;
    bool giveUrl = true;
    // Keeps the options of each mutation in order, so that a test can check the document and
    // variables that were sent.
    std::vector<graphql::CustomMutationOptions> sent;

    QCoro::Task<graphql::OperationResult> query(graphql::CustomQueryOptions) override {
        co_return graphql::OperationResult{};
    }
    QCoro::Task<graphql::OperationResult> mutate(graphql::CustomMutationOptions options) override {
        sent.push_back(options);
        // The success flag follows giveUrl, and without an address the value is an explicit JSON
        // null, not a missing key.
        graphql::Json answer = {{"__typename", "MutationPresignedUrlResult"}, {"success", giveUrl}};
        answer["value"] =
            giveUrl
                ? graphql::Json{{"__typename", "PresignedUrl"},
                                {"url",
                                 base + "put/" +
                                     options.variables()["input"]["fileName"].get<std::string>()}}
                : graphql::Json();
        co_return graphql::OperationResult{
            graphql::Json{{"generateSoftphoneLogsPresignedUrl", answer}}, nullptr};
    }
    QCoro::AsyncGenerator<graphql::OperationResult> subscribe(
        graphql::SubscriptionOptions) override {
        // Makes the function a coroutine whose stream ends without yielding a result.
        co_return;
    }
};

// Keeps preferences in memory. A missing key reads as nullopt, which differs from a list that was
// stored empty.
class FakePreferences final : public PlainPreferences {
public:
    std::map<std::string, std::vector<std::string>> lists;
    std::map<std::string, std::string> strings;
    std::optional<std::vector<std::string>> getStringList(const std::string& key) override {
        auto it = lists.find(key);
        return it == lists.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::string> getString(const std::string& key) override {
        auto it = strings.find(key);
        return it == strings.end() ? std::nullopt : std::optional(it->second);
    }
    bool diskFull = false;  // every write refused as a full disk refuses it
    void setStringList(const std::string& key, const std::vector<std::string>& value) override {
        // Throws before the map is touched, so the earlier value stays and reads go on working.
        if (diskFull)
            throw std::runtime_error("cannot write preferences.bin: No space left on device");
        lists[key] = value;
    }
};

// Each test starts at 09:59:58 on 4 March 2025 with an APP and a SIP file for the 09 hour. That
// hour is still the current one, so its files are not due until a test moves the clock past 10:00.
class UploadLogsTest : public test::LogFixture {
protected:
    void SetUp() override {
        test::LogFixture::SetUp();
        backend.base = peer.base();
        // The raw pointer is taken before ownership moves to the global instance. It is valid
        // until TearDown replaces that instance.
        auto created = std::make_unique<UploadLogsService>(clock);
        service = created.get();
        service->setBackend(&backend);
        service->setPreferences(&preferences);
        UploadLogsService::setInstanceForTesting(std::move(created));
        // Logged only once the service is in place with its backend and preferences, so that both
        // files are noted as begun under u-42.
        Log::d("Test: start");
        siplog::Log::logger().log(" OPTIONS sip:a.example SIP/2.0");
        // Gives the SIP file a digest response that the upload has to mask.
        siplog::Log::logger().log(
            R"( Authorization: Digest username="1001", nonce="n1", response="9f2c7e")");
        drain();
    }
    void TearDown() override {
        // Log lines still queued are written before the service goes away, and the service goes
        // before the backend and preferences it points to, which live as long as the fixture.
        drain();
        UploadLogsService::setInstanceForTesting(nullptr);
        test::LogFixture::TearDown();
    }
    // Writes past the logger, so no writer is noted for the file; a test that needs one sets it in
    // the preferences.
    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // Runs one upload to its end, then drains the log so that the lines the cycle wrote can be
    // read at once.
    void cycle() {
        test::runTask(service->uploadPendingLogs(), 10s);
        drain();
    }
    // Lists the requests in the order the peer received them, without the query, so the signature
    // plays no part in the comparison.
    std::vector<std::string> putPaths() {
        std::vector<std::string> paths;
        for (const auto& r : peer.requests)
            paths.push_back(r.method + " " + r.path);
        return paths;
    }
    bool waitForConsole(const std::string& line) {
        return test::waitUntil([&] { return consoleHas(line); });
    }

    test::FakeHttpPeer peer;
    FakeBackend backend;
    FakePreferences preferences;
    UploadLogsService* service = nullptr;
};

TEST_F(UploadLogsTest, FinishedHourIsUploadedOnceWithItsBytesAndTheCurrentHourIsNot) {
    advance(32s);  // 10:00:30, nothing logged since 09:59:58
    cycle();
    ASSERT_EQ(putPaths(), (std::vector<std::string>{"PUT /upload/APP_2025_03_04_09",
                                                    "PUT /upload/SIP_2025_03_04_09"}));
    EXPECT_EQ(peer.requests[0].body.toStdString(), readFile(path("APP_2025_03_04_09")));
    // The SIP log leaves with its digest credentials masked, every other byte as written.
    const std::string sip = readFile(path("SIP_2025_03_04_09"));
    // The file on disk keeps the credentials. This makes sure there was something to mask before
    // the sent bytes are checked.
    ASSERT_NE(sip.find(R"(response="9f2c7e")"), std::string::npos);
    const std::string sent = peer.requests[1].body.toStdString();
    EXPECT_EQ(sent, maskCredentialsInLines(sip));
    EXPECT_NE(sent.find("OPTIONS sip:a.example"), std::string::npos);
    EXPECT_NE(sent.find("Authorization: Digest ***"), std::string::npos);
    EXPECT_EQ(sent.find("9f2c7e"), std::string::npos);
    // The query arrives exactly as the backend gave it: %2F is still escaped, since a signed
    // address must not be rewritten.
    EXPECT_EQ(peer.requests[0].query, "X-Amz-Signature=abc%2Fdef&X-Amz-Expires=900");
    EXPECT_EQ(peer.requests[0].contentType, "application/octet-stream");
    ASSERT_EQ(backend.asked.size(), 2u);
    EXPECT_EQ(backend.asked[0].userId, "u-42");
    EXPECT_EQ(backend.asked[0].customerId, "c-7");
    EXPECT_EQ(backend.asked[0].sipId, "1001");
    EXPECT_EQ(backend.asked[0].fileName, "APP_2025_03_04_09");
    EXPECT_EQ(preferences.lists["uploaded_app_logs"],
              std::vector<std::string>{"APP_2025_03_04_09"});
    EXPECT_EQ(preferences.lists["uploaded_sip_logs"],
              std::vector<std::string>{"SIP_2025_03_04_09"});
    // The cycle ran at 10:00:30, so its own lines went to the file of the 10 hour and not to the
    // one it was uploading.
    const std::string current = readFile(path("APP_2025_03_04_10"));
    EXPECT_NE(current.find(", UploadLogsService: Starting log upload\n"), std::string::npos);
    EXPECT_NE(current.find(", APP upload success: APP_2025_03_04_09\n"), std::string::npos);
    // The presigned address, signature included, never reaches a log line.
    EXPECT_EQ(current.find("X-Amz-Signature"), std::string::npos);
    for (const auto& line : consoleLines())
        EXPECT_EQ(line.find("X-Amz-Signature"), std::string::npos) << line;

    // A second cycle finds both names in the uploaded lists and sends nothing, so the count stays
    // at two.
    cycle();
    EXPECT_EQ(peer.requests.size(), 2u);
}

// A full disk refuses every list the cycle keeps: both kinds still go up, the cycle ends
// without an error escaping, and nothing is recorded as uploaded.
TEST_F(UploadLogsTest, OnAFullDiskBothKindsStillGoUpAndNothingIsRecordedAsUploaded) {
    preferences.diskFull = true;
    advance(32s);
    cycle();
    EXPECT_EQ(putPaths(), (std::vector<std::string>{"PUT /upload/APP_2025_03_04_09",
                                                    "PUT /upload/SIP_2025_03_04_09"}));
    // (The writers of the files were noted before the disk filled.)
    EXPECT_FALSE(preferences.lists.count("uploaded_app_logs"));
    EXPECT_FALSE(preferences.lists.count("uploaded_sip_logs"));
    // The refused write shows up as a log line that names the list and carries the text of the
    // exception.
    EXPECT_TRUE(
        consoleHas("Upload list uploaded_app_logs not saved: cannot write "
                   "preferences.bin: No space left on device"));
}

// The backend's default asks the service through the generated mutation; its answer's address is
// where the bytes go, and an answer without one leaves the file for the next upload.
TEST_F(UploadLogsTest, PresignedAddressComesFromTheServiceMutation) {
    PresignedUrlClient client;
    client.base = peer.base();
    graphql::resetClientBindingsForTesting();
    // The initialiser hands out a reference to the local client, so the bindings are reset at the
    // end of the test, before that client is destroyed.
    graphql::setClientInitialiser([&]() -> graphql::GraphQLClient& { return client; });
    backend.viaMutation = true;

    client.giveUrl = false;
    advance(32s);
    cycle();
    EXPECT_TRUE(peer.requests.empty());
    // Both files were asked for, although neither got an address: a refusal for the APP file does
    // not stop the SIP file.
    ASSERT_EQ(client.sent.size(), 2u);
    EXPECT_TRUE(client.sent[0].document().text.starts_with(
        "mutation generateSoftphoneLogsPresignedUrl($input: PresignedUrlInput!) {"));
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(
        client.sent[0].variables().dump(),
        R"({"input":{"userId":"u-42","customerId":"c-7","sipId":"1001","fileName":"APP_2025_03_04_09"}})");
    EXPECT_FALSE(client.sent[0].fetchPolicy());

    client.giveUrl = true;
    cycle();
    // The put/ prefix comes from the mutation's answer, whereas the fake backend's own addresses
    // use upload/. It shows which of the two was followed.
    EXPECT_EQ(putPaths(), (std::vector<std::string>{"PUT /put/APP_2025_03_04_09",
                                                    "PUT /put/SIP_2025_03_04_09"}));
    EXPECT_EQ(peer.requests[0].body.toStdString(), readFile(path("APP_2025_03_04_09")));

    graphql::resetClientBindingsForTesting();
    graphql::setClientInitialiser(nullptr);
}

TEST_F(UploadLogsTest, SignedOutUserNeverUploadsAndLeavesNoTrace) {
    backend.loggedIn = false;
    advance(32s);
    // Creates the file of the 10 hour, so that the search below has real content to look through
    // and does not pass on a missing file.
    Log::d("Test: in the new hour");
    cycle();
    EXPECT_TRUE(peer.requests.empty());
    EXPECT_TRUE(backend.asked.empty());
    EXPECT_EQ(readFile(path("APP_2025_03_04_10")).find("UploadLogsService"), std::string::npos);
}

TEST_F(UploadLogsTest, OlderSingleNameKeyIsHonouredAndReplacedByTheList) {
    // The clock still stands in the 09 hour, so this is the only finished file.
    writeFile("APP_2025_03_04_08", "earlier hour\n");
    preferences.strings["last_uploaded_app_log"] = "APP_2025_03_04_08";
    cycle();
    EXPECT_TRUE(peer.requests.empty());
    // The single name became a list of one under the new key, although this cycle uploaded
    // nothing.
    EXPECT_EQ(preferences.lists["uploaded_app_logs"],
              std::vector<std::string>{"APP_2025_03_04_08"});
}

TEST_F(UploadLogsTest, FilesOlderThanTenDaysByNameAreSkippedAndPruned) {
    // Ten days before 4 March is 22 February, so this name is too old although the file itself was
    // written just now.
    writeFile("APP_2025_02_21_10", "old\n");
    // Of the recorded names, 20 February is past the limit and gets dropped. 3 March stays, though
    // no such file is on disk.
    preferences.lists["uploaded_app_logs"] = {"APP_2025_02_20_09", "APP_2025_03_03_09"};
    cycle();
    EXPECT_TRUE(peer.requests.empty());
    EXPECT_TRUE(consoleHas("Skipping old APP file: APP_2025_02_21_10"));
    EXPECT_EQ(preferences.lists["uploaded_app_logs"],
              std::vector<std::string>{"APP_2025_03_03_09"});
}

TEST_F(UploadLogsTest, SizesInWholeKibibytesAndEmptyOrUnsignedFilesAreRetriedLater) {
    writeFile("APP_2025_03_04_05", "");
    // Sizes are rounded down: 2047 / 1024 gives 1 KB, and the 1023 bytes of the next file give 0
    // KB, which must not be taken for an empty file.
    writeFile("APP_2025_03_04_06", std::string(2047, 'a'));
    writeFile("APP_2025_03_04_07", std::string(1023, 'b'));
    backend.giveUrl = false;
    cycle();
    const std::string log = readFile(path("APP_2025_03_04_09"));
    EXPECT_NE(log.find(", Uploading APP file: APP_2025_03_04_06 (1 KB)\n"), std::string::npos);
    EXPECT_NE(log.find(", Uploading APP file: APP_2025_03_04_07 (0 KB)\n"), std::string::npos);
    EXPECT_TRUE(waitForConsole("APP empty file skipped: APP_2025_03_04_05"));
    EXPECT_TRUE(
        waitForConsole("APP upload skipped (no signed URL, will retry): APP_2025_03_04_06"));
    // Neither an empty file nor one without an address counts as uploaded, so both are looked at
    // again in the next cycle.
    EXPECT_TRUE(preferences.lists["uploaded_app_logs"].empty());
    backend.giveUrl = true;
    cycle();
    // The file of the 05 hour is still empty and is passed over again; the other two go up in
    // order of their names.
    EXPECT_EQ(putPaths(), (std::vector<std::string>{"PUT /upload/APP_2025_03_04_06",
                                                    "PUT /upload/APP_2025_03_04_07"}));
}

TEST_F(UploadLogsTest, ForbiddenEndsAfterOneAttempt) {
    writeFile("APP_2025_03_04_07", "bytes\n");
    peer.answer([](const test::RecordedRequest&) { return Status::Forbidden; });
    peer.answerBody([](const test::RecordedRequest&) { return QByteArray("denied"); });
    // Calls the upload of a single file directly, so neither the backend nor the uploaded lists
    // are involved.
    UploadResult result =
        test::runTask(service->uploadLogFile(path("APP_2025_03_04_07"), peer.base() + "upload/x"));
    EXPECT_FALSE(result.success);
    // The message of a failed upload is the body of the peer's answer.
    EXPECT_EQ(result.message, "denied");
    EXPECT_EQ(peer.requests.size(), 1u);
    EXPECT_TRUE(waitForConsole("Upload failed 403 APP_2025_03_04_07"));
}

TEST_F(UploadLogsTest, UnavailableIsRetriedAfterTwoThenFourSeconds) {
    writeFile("APP_2025_03_04_07", "bytes\n");
    peer.answer([](const test::RecordedRequest&) { return Status::ServiceUnavailable; });
    auto result = std::make_shared<std::optional<UploadResult>>();
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would die with the temporary closure at the end of
    // this statement, with the upload still suspended.
    auto upload = [](UploadLogsService* s, std::string file, std::string url,
                     std::shared_ptr<std::optional<UploadResult>> out) -> QCoro::Task<> {
        *out = co_await s->uploadLogFile(file, url);
    }(service, path("APP_2025_03_04_07"), peer.base() + "upload/x", result);
    // The service logs each attempt before it sends it, on the loop that the clock's timers
    // resume: once the log is drained, the attempts it shows are every request on its way, and
    // the peer is given the time to take them all (a loaded machine may be slow to).
    auto requestsAfter = [&](std::chrono::microseconds step) {
        advance(step);
        drain();
        const auto attempts = static_cast<std::size_t>(
            std::ranges::count_if(consoleLines(), [](const std::string& line) {
                return line.starts_with("Upload attempt: ") && line.ends_with(" APP_2025_03_04_07");
            }));
        test::waitUntil([&] { return peer.requests.size() >= attempts; }, 10s);
        return peer.requests.size();
    };
    // The clock must not move until the first attempt has failed and the wait has begun, or the
    // two seconds would be counted from a later moment.
    ASSERT_TRUE(test::waitUntil([&] {
        return peer.requests.size() == 1 && consoleHas("Retrying upload for APP_2025_03_04_07");
    }));
    // One millisecond short of two seconds brings no request; the next millisecond brings the
    // second one.
    EXPECT_EQ(requestsAfter(1999ms), 1u);
    EXPECT_EQ(requestsAfter(1ms), 2u);
    // The same line is logged for each retry, so the second wait is recognised by the line's count
    // and not by its presence.
    ASSERT_TRUE(test::waitUntil([&] {
        return consoleLines().size() > 0 &&
               std::ranges::count(consoleLines(),
                                  std::string("Retrying upload for APP_2025_03_04_07")) == 2;
    }));
    // The second wait is four seconds, tested at its edge in the same way: 3999 ms brings nothing,
    // one more brings the third request.
    EXPECT_EQ(requestsAfter(3999ms), 2u);
    EXPECT_EQ(requestsAfter(1ms), 3u);
    ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE((*result)->success);
    // Three attempts are the limit: ten more seconds bring no fourth.
    EXPECT_EQ(requestsAfter(10s), 3u);
}

TEST_F(UploadLogsTest, TwoTriggersAtOnceRunOneCycle) {
    advance(32s);
    // Called while the first cycle is under way. Two separate cycles could send each file twice,
    // which would make four requests where two are expected.
    auto first = service->uploadPendingLogs();
    auto second = service->uploadPendingLogs();
    EXPECT_TRUE(service->running());
    ASSERT_TRUE(test::waitUntil([&] { return !service->running(); }, 10s));
    EXPECT_EQ(peer.requests.size(), 2u);
}

TEST_F(UploadLogsTest, RotationByTheFirstEntryOfANewHourStartsACycle) {
    // From 09:59:58 this is 10:00:01. No cycle is started by hand here; the log entry that follows
    // is the only trigger.
    advance(3s);
    Log::d("Test: first entry of 10:00");
    ASSERT_TRUE(
        test::waitUntil([&] { return peer.requests.size() == 2 && !service->running(); }, 10s));
    EXPECT_EQ(putPaths(), (std::vector<std::string>{"PUT /upload/APP_2025_03_04_09",
                                                    "PUT /upload/SIP_2025_03_04_09"}));
}

// One user signs out and another signs in on the same machine: the files the first one wrote
// (their calls, names and numbers) never go up under the second one's customer.
TEST_F(UploadLogsTest, AFileGoesUpOnlyUnderTheUserWhoWroteIt) {
    writeFile("APP_2025_03_04_08", "u-42's earlier hour\n");
    // An entry holds the file name, the user and the customer, separated by tabs.
    preferences.lists["log_file_writers"] = {"APP_2025_03_04_08\tu-42\tc-7"};
    // Has no entry among the writers, so it may go up under whoever is signed in.
    writeFile("APP_2025_03_04_07", "written while nobody was signed in\n");
    cycle();  // 09:59:58, u-42 signed in: the hour's files are u-42's
    EXPECT_EQ(putPaths(), (std::vector<std::string>{"PUT /upload/APP_2025_03_04_07",
                                                    "PUT /upload/APP_2025_03_04_08"}));
    // As if u-42's earlier hour had not gone up.
    preferences.lists["uploaded_app_logs"] = {"APP_2025_03_04_07"};
    peer.requests.clear();
    backend.asked.clear();
    // u-42 signs out, u-9 of another customer signs in within the same hour.
    backend.user = "u-9";
    backend.customer = "c-3";
    // Still 09:59:58, so the 09 file is not due yet, but from now on it belongs to two users.
    cycle();
    advance(32s);
    Log::d("Test: u-9 in the next hour");
    cycle();
    EXPECT_TRUE(peer.requests.empty());
    // A bare count would not say which file was asked for under the wrong user, so each request is
    // reported as its own failure.
    for (const auto& asked : backend.asked)
        ADD_FAILURE() << asked.fileName << " went up under " << asked.userId;
    EXPECT_TRUE(consoleHas(
        "APP file written while another user was signed in, not uploaded: APP_2025_03_04_08"));
    EXPECT_TRUE(consoleHas(
        "APP file written while another user was signed in, not uploaded: APP_2025_03_04_09"));
    // u-42 back: their own earlier hour goes up under them; the hour both wrote never does.
    backend.user = "u-42";
    backend.customer = "c-7";
    peer.requests.clear();
    backend.asked.clear();
    cycle();
    const auto sent = putPaths();
    // Looks for single names and not the whole list, since only these two files matter at this
    // point.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "PUT /upload/APP_2025_03_04_08"), sent.end());
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "PUT /upload/APP_2025_03_04_09"), sent.end());
    for (const auto& asked : backend.asked)
        EXPECT_EQ(asked.customerId, "c-7");
}

// A file is its writer's from its first line: the set-up's lines began both files while u-42
// was signed in, and no cycle ran before u-42 signed out (a SIP log begins at the registration,
// after the sign-in's cycle). u-9's next cycle, an hour on, sends neither.
TEST_F(UploadLogsTest, AFileBegunWhileAUserIsSignedInIsTheirsWithoutACycle) {
    // Signed out before any cycle has run, so the writer can only be known from what was noted as
    // the files were begun.
    backend.user = "u-9";
    backend.customer = "c-3";
    advance(32s);
    Log::d("Test: u-9 in the next hour");
    cycle();
    for (const auto& asked : backend.asked)
        ADD_FAILURE() << asked.fileName << " went up under " << asked.userId;
    for (const char* line :
         {"APP file written while another user was signed in, not uploaded: APP_2025_03_04_09",
          "SIP file written while another user was signed in, not uploaded: SIP_2025_03_04_09"})
        EXPECT_TRUE(consoleHas(line)) << line;
}

TEST_F(UploadLogsTest, LogFilesAreReadableByTheirOwnerOnly) {
    namespace fs = std::filesystem;
    for (const char* name : {"APP_2025_03_04_09", "SIP_2025_03_04_09"}) {
        SCOPED_TRACE(name);
        // The mask leaves only the read, write and execute bits, which must come to 0600: no
        // access for the group or for others.
        EXPECT_EQ(fs::status(path(name)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

}  // namespace
}  // namespace vennari
