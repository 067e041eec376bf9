// Opening a call's details with a 60-minute transcription (720 paragraphs of about five
// seconds, two speakers):
//
//   OpenLongCall            the page's state holder takes the call and its sections from the
//                           data source (all answered at once)
//   TranscriptionFirstFrame the transcription panel over that call, from loading its view to
//                           its first frame
//
// The resident memory the opened panel adds is printed as a counter ("panel_kb").
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlEngine>
#include <fstream>

#include "app/app_storage/app_storage.h"
#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/call_details/presentation/call_details_scope.h"
#include "bench/support/resident_memory.h"
#include "tests/app/features/call_details/call_details_fakes.h"
#include "tests/support/quick_harness.h"

// Times two stages of showing a long call: loading it into the state holder, and building the
// transcription panel over a holder already loaded. Both take their answers from the same fake
// data source, filled by answerLongCall, and start from the same route made by longCallRoute. The
// first builds a new holder per iteration, while the second shares one holder and builds a new QML
// harness each time. main has to create the application and register the QML types before the
// benchmarks run.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_CallDetails();

namespace vennari {
namespace {

// At 5 seconds a paragraph this fills 3600 seconds, the duration longCallRoute gives the call;
// change them together.
constexpr int kParagraphs = 720;

using bench::residentKb;

void answerLongCall(test::FakeCallDetailsData& data) {
    std::vector<TranscribedParagraph> paragraphs;
    // Speakers alternate by parity, and starts run from 0 to 3595 seconds, so the last paragraph
    // still begins inside the call.
    for (int i = 0; i < kParagraphs; ++i)
        paragraphs.push_back(test::paragraph(
            i % 2, i * 5.0,
            {"We went through the renewal terms and the seat count for the next year.",
             "Then we agreed on the follow-up."}));
    data.transcriptions = {test::TranscriptionAnswer{"COMPLETED", paragraphs}};
    data.summaries = {test::summaryOf("COMPLETED", "A long review of the renewal.")};
    data.recordings = {std::string("http://127.0.0.1:9/rec.wav")};
    data.note = Note{.sessionId = "sip-cdr-1", .notes = "Renewal review."};
}

Json longCallRoute() {
    Call call = test::recordedCall();
    call.duration = 3600;
    call.recordingDuration = 3600.0;
    return Json{{"id", call.id}, {"call_data", call.toJson()}};
}

void OpenLongCall(benchmark::State& state) {
    FakeClock clock;
    test::FakeCallDetailsData data(clock);
    answerLongCall(data);
    for (auto _ : state) {
        call_details::CallDetailsBloc bloc({&data, &clock, {}});
        bloc.add(call_details::LoadCallDetailsEvent{longCallRoute()});
        // Runs the work the load has queued on the event loop, so the holder's state is read after
        // it.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(bloc.state().paragraphs.size());
        bloc.close();
    }
}

void TranscriptionFirstFrame(benchmark::State& state) {
    FakeClock clock;
    test::FakeCallDetailsData data(clock);
    answerLongCall(data);
    call_details::CallDetailsBloc bloc({&data, &clock, {}});
    // Loaded before the loop, which keeps this work out of the timing.
    bloc.add(call_details::LoadCallDetailsEvent{longCallRoute()});
    QCoreApplication::processEvents();
    long added = 0;
    for (auto _ : state) {
        // Read before the harness exists, so the difference covers the QML engine as well as the
        // panel.
        const long before = residentKb();
        test::QuickHarness harness;
        call_details::CallDetailsScope::attach(
            harness.engine(), std::make_unique<call_details::CallDetailsScope>(
                                  clock, AppStorage::instance(), call_details::CallDetailsHooks{}));
        // The scope must be attached before it can be looked up here, and it gets its host before
        // the panel loads.
        call_details::CallDetailsScope::of(&harness.engine())->setHost(&bloc);
        if (!harness.load(QUrl("qrc:/qt/qml/Vennari/CallDetails/TranscriptionPanel.qml"),
                          {400, 560}))
            state.SkipWithError("the panel did not load");
        // Keeps the largest growth, since later iterations may reuse memory freed by earlier ones
        // and appear to add less. Starting from 0, a shrinking process never lowers the figure.
        added = std::max(added, residentKb() - before);
    }
    state.counters["panel_kb"] = double(added);
    bloc.close();
}

BENCHMARK(OpenLongCall)->Unit(benchmark::kMillisecond);
// Fixes the count at five instead of letting the library choose it, as each iteration builds a
// whole engine.
BENCHMARK(TranscriptionFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vennari

int main(int argc, char** argv) {
    // Has to be set before QGuiApplication is constructed, when the platform plugin is chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qml_register_types_Vennari_Kit();
    qml_register_types_Vennari_CallDetails();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
