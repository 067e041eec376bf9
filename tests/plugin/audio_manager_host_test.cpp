// The audio manager's C exports and helper thread over a scripted manager: what answers while
// stopped, start and stop (also a stop at once after a start, and a restart), routing outcomes
// reaching the device-migration callback, and the grace period.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "plugin/audio_manager_c_api.h"
#include "plugin/audio_manager_host.h"
#include "plugin/helper_mailbox.h"
#include "tests/support/poll.h"

namespace vennari_kit {
namespace {

using namespace std::chrono_literals;

struct Script {
    std::mutex m;
    std::vector<std::wstring> routed, routedInputs;
    std::vector<float> inputVolumes;
    AppAudioManager* live = nullptr;
    int created = 0;
};
Script* g_script = nullptr;

class ScriptedManager final : public AppAudioManager {
public:
    ScriptedManager() {
        std::lock_guard l(g_script->m);
        g_script->live = this;
        ++g_script->created;
    }
    ~ScriptedManager() override {
        std::lock_guard l(g_script->m);
        g_script->live = nullptr;
    }
    AudioResult initialize() override { return kAudioOk; }
    std::vector<AudioDeviceInfo> getAvailableAudioDevices() override {
        return {{L"out-1", L"Speakers", L"", false}, {L"out-2", L"Head\"set", L"", false}};
    }
    std::vector<AudioDeviceInfo> getAvailableInputDevices() override {
        return {{L"in-1", L"Mic", L"", true}};
    }
    std::wstring getCurrentAudioSessionDevice() override { return L"out-1"; }
    AudioResult setApplicationAudioDevice(const std::wstring& id) override {
        std::lock_guard l(g_script->m);
        g_script->routed.push_back(id);
        gracePeriodActive.store(false);
        return id.rfind(L"refused", 0) == 0 ? kAudioFail : kAudioOk;
    }
    AudioResult setApplicationInputDevice(const std::wstring& id) override {
        std::lock_guard l(g_script->m);
        g_script->routedInputs.push_back(id);
        return id.rfind(L"refused", 0) == 0 ? kAudioFail : kAudioOk;
    }
    AudioResult setApplicationVolume(float) override { return kAudioOk; }
    AudioResult setInputVolume(float v) override {
        std::lock_guard l(g_script->m);
        g_script->inputVolumes.push_back(v);
        return kAudioOk;
    }
    AudioResult runSelfTest() override { return kAudioOk; }
};

struct Heard {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::wstring> migrations;
    std::vector<std::pair<float, bool>> volumes;
};
Heard* g_heard = nullptr;

void onMigration(const wchar_t* id) {
    std::lock_guard l(g_heard->m);
    g_heard->migrations.emplace_back(id);
    g_heard->cv.notify_all();
}
void onVolume(float v, bool muted) {
    std::lock_guard l(g_heard->m);
    g_heard->volumes.emplace_back(v, muted);
    g_heard->cv.notify_all();
}

struct AudioManagerHost : ::testing::Test {
    Script script;
    Heard heard;
    void SetUp() override {
        g_script = &script;
        g_heard = &heard;
        setAppAudioManagerFactory([] { return std::make_unique<ScriptedManager>(); });
    }
    void TearDown() override {
        RegisterDeviceMigrationCallback(nullptr);
        RegisterVolumeChangeCallback(nullptr);
        RegisterInputVolumeChangeCallback(nullptr);
        StopAudioManager();
        setAppAudioManagerFactory({});
    }
    // Waits (bounded) for the n-th migration callback.
    std::vector<std::wstring> migrations(size_t n) {
        std::unique_lock l(heard.m);
        heard.cv.wait_for(l, 5s, [&] { return heard.migrations.size() >= n; });
        return heard.migrations;
    }
    bool managerExists() {
        std::lock_guard l(script.m);
        return script.live != nullptr;
    }
};

TEST_F(AudioManagerHost, WhileStoppedEveryExportAnswersNothing) {
    EXPECT_FALSE(SetApplicationInputVolumeThreadSafe(0.5f));
    EXPECT_FALSE(SetApplicationVolumeThreadSafe(0.5f));
    EXPECT_FALSE(SetApplicationAudioDeviceThreadSafe(L"out-1"));
    EXPECT_FALSE(SetApplicationInputDeviceThreadSafe(L"in-1"));
    EXPECT_FALSE(SetUserChangeGracePeriodThreadSafe(true));
    EXPECT_FALSE(TestLoggingAndMonitoringThreadSafe());
    EXPECT_FALSE(TriggerTestDeviceMigration(L"out-1"));
    EXPECT_FALSE(TriggerTestDeviceMigration(nullptr));
    EXPECT_EQ(std::wstring(GetAvailableAudioDevicesThreadSafe()), L"[]");
    EXPECT_EQ(std::wstring(GetAvailableInputDevicesThreadSafe()), L"[]");
    EXPECT_EQ(std::wstring(GetCurrentAudioSessionDeviceThreadSafe()), L"");
    StopAudioManager();  // nothing to stop
    EXPECT_EQ(script.created, 0);
}

TEST_F(AudioManagerHost, StartsOnceListsDevicesAndStopsAndStartsAgain) {
    ASSERT_TRUE(StartAudioManager());
    ASSERT_TRUE(StartAudioManager());
    vennari::test::pollUntil([this] { return managerExists(); });
    ASSERT_TRUE(managerExists());
    EXPECT_EQ(script.created, 1);
    EXPECT_EQ(
        std::wstring(GetAvailableAudioDevicesThreadSafe()),
        L"[{\"id\":\"out-1\",\"name\":\"Speakers\"},{\"id\":\"out-2\",\"name\":\"Head\\\"set\"}]");
    EXPECT_EQ(std::wstring(GetAvailableInputDevicesThreadSafe()),
              L"[{\"id\":\"in-1\",\"name\":\"Mic\"}]");
    EXPECT_EQ(std::wstring(GetCurrentAudioSessionDeviceThreadSafe()), L"out-1");
    StopAudioManager();
    EXPECT_FALSE(managerExists());
    EXPECT_FALSE(audioManagerHelperAlive());
    EXPECT_EQ(std::wstring(GetAvailableAudioDevicesThreadSafe()), L"[]");
    ASSERT_TRUE(StartAudioManager());  // a restart in the same process works
    vennari::test::pollUntil([this] { return managerExists(); });
    EXPECT_TRUE(managerExists());
    EXPECT_EQ(script.created, 2);
}

TEST_F(AudioManagerHost, AStopRightAfterTheStartNeverHangs) {
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(StartAudioManager());
        StopAudioManager();
        EXPECT_FALSE(audioManagerHelperAlive());
    }
}

TEST_F(AudioManagerHost, RoutingOutcomesReachTheMigrationCallback) {
    ASSERT_TRUE(StartAudioManager());
    vennari::test::pollUntil([this] { return managerExists(); });
    RegisterDeviceMigrationCallback(&onMigration);  // after start, so the manager's functions exist
    RegisterInputVolumeChangeCallback(&onVolume);

    ASSERT_TRUE(SetApplicationAudioDeviceThreadSafe(L"out-2"));
    EXPECT_EQ(migrations(1), std::vector<std::wstring>{L"out-2"});
    ASSERT_TRUE(
        SetApplicationAudioDeviceThreadSafe(L"refused-out"));  // queued, refused: no callback
    ASSERT_TRUE(SetApplicationInputDeviceThreadSafe(L"in-1"));
    EXPECT_EQ(migrations(2), (std::vector<std::wstring>{L"out-2", L"INPUT:in-1"}));
    ASSERT_TRUE(TriggerTestDeviceMigration(L"test-id"));
    EXPECT_EQ(migrations(3), (std::vector<std::wstring>{L"out-2", L"INPUT:in-1", L"test-id"}));
    EXPECT_EQ(script.routed, (std::vector<std::wstring>{L"out-2", L"refused-out"}));
    EXPECT_FALSE(SetApplicationAudioDeviceThreadSafe(nullptr));
}

TEST_F(AudioManagerHost, NoticesOfTheManagerReachTheCallbacksOnlyOnceInstalled) {
    RegisterVolumeChangeCallback(
        &onVolume);  // before start: stored, but the manager gets no function
    ASSERT_TRUE(StartAudioManager());
    vennari::test::pollUntil([this] { return managerExists(); });
    RegisterDeviceMigrationCallback(&onMigration);
    {
        std::lock_guard l(script.m);
        ASSERT_TRUE(script.live);
        EXPECT_FALSE(script.live->notifyVolumeChanged(0.25f, true));  // nothing installed yet
    }
    RegisterVolumeChangeCallback(&onVolume);
    {
        std::lock_guard l(script.m);
        EXPECT_TRUE(script.live->notifyVolumeChanged(0.25f, true));
        EXPECT_TRUE(script.live->postDeviceNotice(L"new-default"));
    }
    EXPECT_EQ(migrations(1), std::vector<std::wstring>{L"new-default"});
    std::unique_lock l(heard.m);
    heard.cv.wait_for(l, 5s, [&] { return !heard.volumes.empty(); });
    ASSERT_EQ(heard.volumes.size(), 1u);
    EXPECT_EQ(heard.volumes[0], std::make_pair(0.25f, true));
}

TEST_F(AudioManagerHost, TheInputVolumeReachesTheManagerOnlyWhileItRuns) {
    EXPECT_FALSE(SetApplicationInputVolumeThreadSafe(0.5f));
    ASSERT_TRUE(StartAudioManager());
    vennari::test::pollUntil([this] { return managerExists(); });
    EXPECT_TRUE(SetApplicationInputVolumeThreadSafe(0.5f));
    EXPECT_TRUE(SetUserChangeGracePeriodThreadSafe(true));
    StopAudioManager();  // handles what was queued before it ends
    EXPECT_EQ(script.inputVolumes, std::vector<float>{0.5f});
}

}  // namespace
}  // namespace vennari_kit

namespace vennari_kit {
namespace {

// The platform's own manager (Core Audio, or the sound server) with no device to find: it starts,
// answers with empty lists and stops, without hanging.
TEST(PlatformAudioManager, StartsAnswersAndStopsWithoutADevice) {
#ifndef _WIN32
    setenv("PULSE_SERVER", "unix:/nonexistent/vennari-test", 1);
#endif
    setAppAudioManagerFactory({});
    ASSERT_TRUE(StartAudioManager());
    const std::wstring devices = GetAvailableAudioDevicesThreadSafe();
    EXPECT_EQ(devices.front(), L'[');
    EXPECT_EQ(devices.back(), L']');
    EXPECT_TRUE(SetUserChangeGracePeriodThreadSafe(true));
    EXPECT_TRUE(SetApplicationAudioDeviceThreadSafe(L"no-such-device"));
    StopAudioManager();
    EXPECT_FALSE(audioManagerHelperAlive());
    EXPECT_EQ(std::wstring(GetAvailableAudioDevicesThreadSafe()), L"[]");
}

}  // namespace
}  // namespace vennari_kit

namespace vennari_kit {
namespace {

// A mailbox over the real one whose set-up can fail or wait for the test.
struct GatedMailbox final : HelperMailbox {
    static inline std::atomic<int> made{0};
    static inline std::atomic<bool> fail{false};
    static inline std::mutex gateMutex;
    static inline std::condition_variable gateChanged;
    static inline bool open = true;
    std::unique_ptr<HelperMailbox> real = createHelperMailbox();
    bool create() override {
        ++made;
        std::unique_lock l(gateMutex);
        gateChanged.wait(l, [] { return open; });
        return !fail.load() && real->create();
    }
    bool post(HelperMessage m) override { return real->post(std::move(m)); }
    void run(const std::function<void(HelperMessage&)>& h) override { real->run(h); }
};

struct HelperSetUp : ::testing::Test {
    void SetUp() override {
        GatedMailbox::made = 0;
        GatedMailbox::fail = false;
        GatedMailbox::open = true;
        setAppAudioManagerFactory([] { return std::make_unique<ScriptedManager>(); });
        setHelperMailboxFactory([] { return std::make_unique<GatedMailbox>(); });
        g_script = &script;
    }
    void TearDown() override {
        StopAudioManager();
        setHelperMailboxFactory({});
        setAppAudioManagerFactory({});
    }
    Script script;
};

TEST_F(HelperSetUp, AHelperThatDiedIsStartedAgainInsteadOfCountingAsRunning) {
    GatedMailbox::fail = true;
    ASSERT_TRUE(StartAudioManager());  // the thread starts, then its set-up fails and it ends
    vennari::test::pollUntil([] { return !audioManagerHelperAlive(); });
    ASSERT_FALSE(audioManagerHelperAlive());
    EXPECT_FALSE(SetApplicationVolumeThreadSafe(0.5f));
    GatedMailbox::fail = false;
    ASSERT_TRUE(StartAudioManager());
    EXPECT_EQ(GatedMailbox::made.load(), 2);
    EXPECT_TRUE(audioManagerHelperAlive());
    EXPECT_TRUE(SetApplicationVolumeThreadSafe(0.5f));
}

TEST_F(HelperSetUp, AStopBeforeTheHelperCanTakeRequestsEndsIt) {
    {
        std::lock_guard l(GatedMailbox::gateMutex);
        GatedMailbox::open = false;
    }
    ASSERT_TRUE(StartAudioManager());                    // after its bounded wait for the set-up
    EXPECT_FALSE(SetApplicationVolumeThreadSafe(0.5f));  // nothing can take it yet
    // The set-up is released only once the stop has been asked for, by this thread, which then
    // waits in the stop.
    std::thread opener([] {
        const bool asked = vennari::test::pollUntil([] { return audioManagerStopRequested(); });
        std::lock_guard l(GatedMailbox::gateMutex);
        GatedMailbox::open = true;
        GatedMailbox::gateChanged.notify_all();
        EXPECT_TRUE(asked) << "no stop was asked for";
    });
    StopAudioManager();  // returns once the helper, released later, has ended
    opener.join();
    EXPECT_FALSE(audioManagerHelperAlive());
    {
        std::lock_guard l(script.m);
        EXPECT_EQ(script.created, 0);  // it never ran its loop
    }
}

}  // namespace
}  // namespace vennari_kit
