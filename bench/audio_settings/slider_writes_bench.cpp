// The audio settings' record under a volume slider drag, in-process: the pointer crosses the
// output slider from 0 to 1 and back in 2 s, reporting its position 120 times a second; the
// slider passes on only the moves that reach a new step (0.02, so at most 50 a sweep), and every
// level that reaches the state holder is stored. Prints, per run of a sweep: the pointer reports,
// the levels sent, the store writes, the writes per second of drag, and the mean and worst time
// of one write (a real preference file in a temporary folder). Target: one write per step (51
// up, 50 down) whatever the pointer's rate, a write under 2 ms. Asserts nothing.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/app/features/audio_settings/audio_settings_fakes.h"

namespace {

using namespace vennari;
using namespace std::chrono_literals;

// Counts and times the writes of the store under it.
class CountingStore final : public platform::PreferenceStore {
public:
    explicit CountingStore(platform::PreferenceStore& inner) : _inner(inner) {}
    std::optional<platform::PreferenceValue> get(const std::string& key) const override {
        return _inner.get(key);
    }
    void set(const std::string& key, platform::PreferenceValue value) override {
        QElapsedTimer timer;
        timer.start();
        _inner.set(key, std::move(value));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        ++writes;
        total += ms;
        worst = std::max(worst, ms);
    }
    void remove(const std::string& key) override { _inner.remove(key); }
    std::vector<std::string> keys() const override { return _inner.keys(); }
    int writes = 0;
    double total = 0;
    double worst = 0;

private:
    platform::PreferenceStore& _inner;
};

// The slider's own rule: a position becomes a level in steps of 0.02, sent only when it changes.
double step(double x) {
    return std::round(std::clamp(x, 0.0, 1.0) * 50) / 50;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (int rate : {60, 120, 240}) {
        test::AudioWorld w;
        CountingStore counting(*w.store);
        w.prefs = std::make_unique<AudioSettingsPrefs>(&counting);
        w.start();
        counting.writes = 0;
        counting.total = counting.worst = 0;
        const int reports = rate * 2;
        int sent = 0;
        double shown = -1;
        for (int i = 0; i <= reports; ++i) {
            const double t = double(i) / reports;  // 0..1 over the 2 s
            const double x = t < 0.5 ? 2 * t : 2 - 2 * t;
            const double level = step(x);
            if (level != shown) {
                shown = level;
                ++sent;
                w.bloc->add(UpdateOutputVolumeEvent{level, false});
            }
            w.clock.advance(std::chrono::microseconds(1'000'000 / rate));
        }
        w.clock.advance(1s);
        std::printf(
            "pointer %3d/s: %4d reports, %3d levels sent, %3d writes, %5.1f writes/s, "
            "write mean %.3f ms, worst %.3f ms\n",
            rate, reports + 1, sent, counting.writes, counting.writes / 2.0,
            counting.writes ? counting.total / counting.writes : 0.0, counting.worst);
    }
    return 0;
}
