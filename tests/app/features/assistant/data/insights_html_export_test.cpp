// The post-call HTML exports: escaping, names and page structure, and the pages opened in a real
// web engine (offscreen) with hostile texts from the service and the user: nothing in them runs
// or becomes markup.
#include "app/features/assistant/data/insights_html_export.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>

#include "tests/support/qt_wait.h"
#include "tests/support/web_engine_ready.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

TEST(InsightsExport, EscapingAndNames) {
    // Ampersands are escaped even inside what already looks like an entity, so "&amp;" becomes
    // "&amp;amp;" and is displayed as it was typed. The ampersands that escaping itself adds, as
    // in "&lt;", must not be escaped again. Apostrophes stay as they are.
    struct Case {
        const char* text;
        const char* escaped;
    };
    for (const Case& c :
         {Case{"a & b", "a &amp; b"}, Case{"<b>\"x\"</b>", "&lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
          Case{"&amp;", "&amp;amp;"}, Case{"it's", "it's"}, Case{"", ""}}) {
        EXPECT_EQ(escHtml(c.text), c.escaped);
    }
    EXPECT_EQ(exportFileName("kestra-summary", "", 1700000000123),
              "kestra-summary-call-1700000000123.html");
    EXPECT_EQ(exportFileName("call-overview", "cdr-1", 5), "call-overview-cdr-1-5.html");
    // Zero seconds is shown as unknown, not as "00:00". 75 s is 1 min 15 s; 3725 s is one hour
    // plus 125 s, so the hour appears in front, without a leading zero.
    EXPECT_EQ(formatCallDuration(0), "--:--");
    EXPECT_EQ(formatCallDuration(75), "01:15");
    EXPECT_EQ(formatCallDuration(3725), "1:02:05");
}

TEST(InsightsExport, PagesHoldOnlyTheBlocksThereIsDataFor) {
    graphql::CallSummaryAiInsightsResult bare;
    // Only the summary text is set. Its padding must be trimmed, and the blocks for insights and
    // next steps must stay away.
    bare.summary = graphql::CallSummaryAiInsightsSummary{.content = "  Talked pricing.  "};
    const auto page = overviewHtml({}, "Ann", 75, 72, bare);
    EXPECT_NE(page.find("<p class=\"body\">Talked pricing.</p>"), std::string::npos);
    EXPECT_NE(page.find("Sentiment Analysis · Score 72 · Mildly positive"), std::string::npos);
    EXPECT_NE(page.find(">01:15<"), std::string::npos);
    EXPECT_EQ(page.find("Key Insights"), std::string::npos);
    // The heading of the block carries its item count after the dot, so this looks for the heading
    // as such; the page with one step below has "Next Steps · 1 items".
    EXPECT_EQ(page.find("Next Steps ·"), std::string::npos);
    EXPECT_NE(overviewHtml({"call back"}, "Ann", 75, 72, bare).find("Next Steps · 1 items"),
              std::string::npos);

    const graphql::CallAiInsights plan{.call_type = "Sales Call", .desired_outcome = "A demo"};
    graphql::CallAiInsightsResultDetails result;
    // Spaces alone count as no note, though the plan's own desired outcome still brings up its
    // section.
    result.desired_outcome = "   ";
    // Without a title of its own the page is called "Your Plan".
    const auto planPage = planResultHtml(plan, result, std::nullopt);
    EXPECT_NE(planPage.find("<title>Call Plan · Your Plan</title>"), std::string::npos);
    EXPECT_NE(planPage.find("✅ DESIRED OUTCOME"), std::string::npos);
    EXPECT_EQ(planPage.find("TEACH"), std::string::npos);
    EXPECT_EQ(planPage.find("padding:8px 10px"), std::string::npos);  // a blank note: no box
    result.desired_outcome = "Metrics agreed";                        // a plain start: covered
    EXPECT_NE(planResultHtml(plan, result, std::nullopt).find(">✓<"), std::string::npos);
    result.desired_outcome = "Unclear";  // unrecognised: pending, grey
    EXPECT_NE(planResultHtml(plan, result, std::nullopt).find("background:#f3f4f6;color:#6b7280;"),
              std::string::npos);
}

// What the engine made of a page: counts of active elements and whether any payload ran.
QJsonObject rendered(const std::string& html) {
    QWebEnginePage page;
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    // Names under .invalid never resolve, so an image with a relative source such as "x" is bound
    // to fail and would fire its error handler, which is what the payloads need in order to run.
    page.setHtml(QString::fromStdString(html), QUrl("https://export.invalid/"));
    // Loading and script results arrive through the event loop, so every step here waits for its
    // callback; the callbacks write to locals of this function.
    EXPECT_TRUE(test::waitUntil([&] { return loaded; }, 30s));
    std::optional<QString> answer;
    page.runJavaScript(
        "JSON.stringify({scripts: document.scripts.length, images: document.images.length,"
        " handlers: [...document.querySelectorAll('*')].filter(e => [...e.attributes]"
        "   .some(a => a.name.startsWith('on'))).length,"
        " ran: typeof window.__ran, title: document.title,"
        " heading: (document.querySelector('h1') || {}).textContent || '',"
        " text: document.body.innerText})",
        [&](const QVariant& value) { answer = value.toString(); });
    EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 30s));
    // A payload that would run late (an image's error handler) has had its chance: the load's
    // end waited for every image to load or fail, and a task the page queued after that has run.
    page.runJavaScript("setTimeout(() => setTimeout(() => { window.__settled = true; }), 0)");
    std::optional<QString> late;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Each round asks the page anew. An empty string means that the timers have not fired
            // yet, and the outer wait tries again; any other reply is the type of window.__ran
            // after they did.
            std::optional<QString> settled;
            page.runJavaScript("window.__settled === true ? typeof window.__ran : ''",
                               [&](const QVariant& v) { settled = v.toString(); });
            if (!test::waitUntil([&] { return settled.has_value(); }, 30s) || settled->isEmpty())
                return false;
            late = settled;
            return true;
        },
        30s));
    auto object = QJsonDocument::fromJson(answer.value_or("{}").toUtf8()).object();
    object["late"] = late.value_or("");
    return object;
}

TEST(InsightsExport, HostileTextsStayTextInTheEngine) {
    // Each payload assigns window.__ran in its own way: script elements, mouse, error and load
    // handlers, and a javascript: address. They sit in every kind of text the page takes here:
    // contact name, tag, summary, sentiment, insight and next step.
    const std::string name = "Eve <script>window.__ran=1</script> & \"Co\"";
    graphql::CallSummaryAiInsightsResult summary;
    summary.summary = graphql::CallSummaryAiInsightsSummary{
        .tags =
            std::vector<std::optional<std::string>>{"<b onmouseover=\"window.__ran=2\">vip</b>"},
        .content = "<img src=x onerror=\"window.__ran=3\">"};
    summary.sentiment = graphql::CallSummaryAiInsightsSentiment{
        .score = 30, .summary = "</p><script>window.__ran=4</script>"};
    summary.key_insights = graphql::CallSummaryAiInsightsKeyInsights{
        .insights = std::vector<std::optional<graphql::CallSummaryAiInsightsInsightItem>>{
            graphql::CallSummaryAiInsightsInsightItem{
                .title = "<iframe src=javascript:window.__ran=5>",
                .detail = "\"><svg onload=window.__ran=6>"}}};
    const auto overview =
        rendered(overviewHtml({"</li><script>window.__ran=7</script>"}, name, 61, 30, summary));
    // The export has no scripts or images of its own, so any count above zero would come from one
    // of the texts.
    EXPECT_EQ(overview["scripts"].toInt(), 0);
    EXPECT_EQ(overview["images"].toInt(), 0);
    EXPECT_EQ(overview["handlers"].toInt(), 0);
    EXPECT_EQ(overview["ran"].toString(), "undefined");
    EXPECT_EQ(overview["late"].toString(), "undefined");
    // The engine decodes entities when it parses, so getting back the exact name shows that it was
    // escaped once: unescaped, the tags would be missing from the heading, and escaped twice,
    // entities would be visible.
    EXPECT_EQ(overview["title"].toString().toStdString(), "Call Overview · " + name);
    EXPECT_EQ(overview["heading"].toString().toStdString(), "Call Overview · " + name);
    // The payload is still there for the reader as text, neither removed nor interpreted.
    EXPECT_TRUE(overview["text"].toString().contains("<img src=x onerror="));

    // The same checks for the plan page, with payloads in the plan, in its result and in the
    // title. Those starting with a quote and a bracket try to close an attribute and its tag
    // first.
    const auto plan = rendered(planResultHtml(
        graphql::CallAiInsights{.call_type = "<script>window.__ran=8</script>",
                                .teach = "<img src=x onerror=window.__ran=9>"},
        graphql::CallAiInsightsResultDetails{.teach = "covered <svg onload=window.__ran=10>"},
        std::string("\"><script>window.__ran=11</script>")));
    EXPECT_EQ(plan["scripts"].toInt(), 0);
    EXPECT_EQ(plan["images"].toInt(), 0);
    EXPECT_EQ(plan["handlers"].toInt(), 0);
    EXPECT_EQ(plan["ran"].toString(), "undefined");
    EXPECT_EQ(plan["late"].toString(), "undefined");
    EXPECT_EQ(plan["title"].toString().toStdString(),
              "Call Plan · \"><script>window.__ran=11</script>");
}

}  // namespace
}  // namespace vennari
