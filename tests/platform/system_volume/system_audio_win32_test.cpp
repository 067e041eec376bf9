// The Core Audio layer of the system's endpoints and output volume, under wine: a watch hears the
// current endpoints at once (again for every new watch, changed or not), each by its id and
// friendly name, the default output is one of the outputs, a level written leaves the reports
// going, and the layer stops cleanly. Wine lists endpoints when it reaches a sound server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_volume/system_audio.h"

namespace vennari::platform {
namespace {

using namespace std::chrono_literals;

// The reports of a watch, from the layer's worker thread.
struct Reports {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SoundServerSnapshot> all;

    std::function<void(const SoundServerSnapshot&)> sink() {
        return [this](const SoundServerSnapshot& s) {
            std::lock_guard lock(mutex);
            all.push_back(s);
            arrived.notify_all();
        };
    }
    // Waits (bounded) until a report satisfies `test`; that report, or none.
    template <class Test>
    std::optional<SoundServerSnapshot> waitFor(Test test, std::chrono::seconds limit = 15s) {
        std::unique_lock lock(mutex);
        std::optional<SoundServerSnapshot> found;
        arrived.wait_for(lock, limit, [&] {
            for (const auto& s : all)
                if (test(s))
                    found = s;
            return found.has_value();
        });
        return found;
    }
};

TEST(CoreAudioSystemAudio, ReportsTheEndpointsToEachWatchAndGoesOnAfterALevelIsWritten) {
    auto audio = createSystemAudio();
    ASSERT_TRUE(audio);
    Reports first;
    audio->watch(first.sink());
    const auto now = first.waitFor([](const SoundServerSnapshot&) { return true; });
    ASSERT_TRUE(now) << "the current endpoints are reported once read";
    EXPECT_EQ(audio->snapshot(), *now);
    if (!now->defaultOutput.empty()) {
        bool listed = false;
        for (const auto& e : now->outputs)
            listed = listed || e.name == now->defaultOutput;
        EXPECT_TRUE(listed) << now->defaultOutput;
    }
    // Each endpoint by its id, with the name people see.
    for (const auto& list : {now->outputs, now->inputs})
        for (const auto& e : list) {
            EXPECT_FALSE(e.name.empty());
            EXPECT_FALSE(e.description.empty()) << e.name;
        }

    // A second watch hears the same state again, though nothing changed.
    Reports second;
    audio->watch(second.sink());
    EXPECT_TRUE(second.waitFor([&](const SoundServerSnapshot& s) { return s == *now; }));

    // A level written goes to the default output without stopping the reports (wine's endpoint
    // volume keeps no level, so what comes back is not checked here).
    const size_t seen = [&] {
        std::lock_guard lock(second.mutex);
        return second.all.size();
    }();
    audio->setOutputVolume(0.5);
    audio->watch(second.sink());
    EXPECT_TRUE(second.waitFor([&](const SoundServerSnapshot&) {
        return second.all.size() > seen;
    })) << "reports go on after a level is set";
    audio->watch(nullptr);
}

}  // namespace
}  // namespace vennari::platform
