// The assistant panel on the offscreen platform with an answer of 200 reply cards: the time
// from the answer to the first frame that shows it, and the time of each frame while the
// conversation scrolls from top to bottom in 20-pixel steps. Target: p99 frame under 16 ms.
// Prints the figures; asserts nothing.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/features/assistant/presentation/assistant_panel_face.h"
#include "app/features/assistant/presentation/assistant_scope.h"
#include "platform/clock_qt/qt_clock.h"

// Measures how the assistant panel renders a long answer, without network or screen. main attaches
// a scope whose data source invents the answer, loads the panel from a small QML file written to a
// temporary folder, submits one prompt and then scrolls the conversation list. Every figure comes
// from frameAfter, which applies one change and spins the event loop until the window swaps a
// frame. percentile condenses the scroll times. The scope has to be in place before the view loads
// its source, and the list has to exist before anything is timed.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Assistant();

namespace {

using namespace vennari;

// Answers every prompt at once with `cards` reply cards in groups of ten.
class ManyCards final : public AiInsightsGraphqlDataSource {
public:
    using AiInsightsGraphqlDataSource::AiInsightsGraphqlDataSource;
    // Completes without suspending, so the measured time holds no waiting for a service. The
    // prompt and key are copied into the insight; the other two arguments are ignored.
    QCoro::Task<AiInsight> runPrompt(std::string, std::string prompt, std::string key,
                                     std::string) override {
        AiInsight insight{key, prompt, {}};
        for (int i = 0; i < 200; ++i) {
            // Opens a new group before the card is added, so groups.back() is valid from i = 0 on.
            // Cards 1 to 10 land in Section 1, and card 200 lands in Section 20.
            if (i % 10 == 0)
                insight.groups.push_back({"Section " + std::to_string(i / 10 + 1), {}, {}});
            AiInsightCard card;
            card.title = "Card " + std::to_string(i + 1);
            card.subtitle = "Across recent interactions";
            card.detail = "The contact asked about <strong>pricing</strong> and the rollout.";
            card.tone = AiInsightTone(i % 5);
            card.pills = {{"Pricing", AiInsightTone::blue}, {"Follow up", AiInsightTone::amber}};
            if (i % 3 == 0)
                card.keyInsights = {{AiKeyInsightType::action, "Next", "Send the contract"}};
            insight.groups.back().cards.push_back(std::move(card));
        }
        co_return insight;
    }
    // This and the two fetches below answer empty, which leaves the prompt's cards as the only
    // content this source supplies.
    QCoro::Task<CallContactPlanFetch> fetchCallContactAiInsights(std::string) override {
        co_return CallContactPlanFetch{};
    }
    QCoro::Task<std::optional<CallLogsHistoricalSignalsResult>>
    fetchCallLogsHistoricalSignalsResult(std::string, int, bool) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<ReportSentimentTotals>> fetchSentimentAndTotalCallsReport(
        std::string) override {
        co_return std::nullopt;
    }
};

// Depth-first search of the visual tree, which follows childItems rather than QObject ownership.
// The first match wins; a null item gives null.
QQuickItem* find(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (auto* child : item->childItems())
        if (auto* hit = find(child, name))
            return hit;
    return nullptr;
}

// Runs `change`, then spins until the next drawn frame; the time it took in ms, or -1.
double frameAfter(QQuickView& view, const std::function<void()>& change) {
    QEventLoop loop;
    QElapsedTimer clock;
    double at = -1;
    // With the loop as context object, the handler runs on this thread even where a render thread
    // emits the signal, so writing `at` needs no lock.
    auto c = QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
        at = double(clock.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    // Gives up after 10 seconds without a frame; `at` then keeps its -1.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    clock.start();
    change();
    // Requests a frame even when the change altered nothing visible, as with the empty changes
    // main passes; otherwise the loop could sit until the timeout.
    view.update();
    loop.exec();
    QObject::disconnect(c);
    return at;
}

// Takes a copy because it sorts. With 200 values, p = 0.99 reads index 198, and p = 1.0 would read
// index 200, so it is clamped to 199, the maximum.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede QGuiApplication, which picks its platform plugin while being constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qml_register_types_Vennari_Kit();
    qml_register_types_Vennari_Assistant();

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(440, 780);
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto& clock = QtClock::instance();
    AssistantParts parts;
    parts.clock = &clock;
    parts.enabled = [] { return true; };
    parts.dataSource = [&clock] { return std::make_shared<ManyCards>(clock); };
    AssistantScope::attach(*view.engine(), std::make_unique<AssistantScope>(std::move(parts)));

    QTemporaryDir dir;
    QFile host(dir.filePath("Host.qml"));
    if (!host.open(QIODevice::WriteOnly))
        return 1;
    host.write(
        "import QtQuick\nimport Vennari.Assistant\n"
        "InsightsPanel { contactId: \"c-1\"; phoneNumber: \"+15550100\" }\n");
    // Closing flushes the buffered text to disk before the view reads the file.
    host.close();
    view.setSource(QUrl::fromLocalFile(host.fileName()));
    view.show();
    auto* face = view.rootObject()->findChild<AssistantPanelFace*>();
    auto* list = find(view.rootObject(), QStringLiteral("insightsConversationList"));
    if (!face || !list) {
        std::fprintf(stderr, "assistant_panel_bench: the panel did not load\n");
        return 1;
    }
    // Draws the empty panel once, which keeps its first rendering out of the answer's time.
    frameAfter(view, [] {});

    const double open = frameAfter(view, [&] { face->submit(QStringLiteral("Everything")); });
    const int rows = list->property("count").toInt();
    std::printf("assistant panel: %d conversation rows; answer to first frame: %.2f ms\n", rows,
                open);

    // From the top to the end and back, 20 pixels a frame.
    std::vector<double> frames;
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    frameAfter(view, [] {});
    for (int pass = 0; pass < 2; ++pass) {
        // Caps a pass at 4000 steps, or 80,000 pixels, in case the list never reports reaching its
        // end.
        for (int step = 0; step < 4000; ++step) {
            const bool atEnd = pass == 0 ? list->property("atYEnd").toBool()
                                         : list->property("atYBeginning").toBool();
            if (atEnd)
                break;
            // Position is read afresh for each step, so a shift made by the list itself during
            // layout is carried along.
            frames.push_back(frameAfter(view, [&] {
                const double y = list->property("contentY").toDouble();
                list->setProperty("contentY", pass == 0 ? y + 20 : y - 20);
            }));
        }
    }
    std::printf(
        "scrolling %zu frames: median %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 16 ms)\n",
        frames.size(), percentile(frames, 0.5), percentile(frames, 0.99), percentile(frames, 1.0));
    return 0;
}
