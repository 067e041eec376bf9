/*
 * Keeps what a panel shows of one finished call: summary, sentiment, plan recap, editing and
 * exports. A state from the attached holder goes through show, which stores it, refills the row
 * models and then emits changed; the getters read the stored state, the context and the local
 * edit. Saving and exporting run as detached coroutines that check, after waiting, whether the
 * face still exists. attach has to come first: without a holder or hooks, retry, save and copying
 * do nothing. An edit already saved takes precedence over the state's summary text on screen, in
 * copies and in exports.
 */
#include "app/features/assistant/presentation/post_call_face.h"

#include <algorithm>
#include <cmath>

#include "app/components/app_toast_controller.h"
#include "app/core/state/run_detached.h"
#include "app/features/assistant/data/insights_export_saver.h"
#include "app/features/assistant/data/insights_html_export.h"
#include "app/features/assistant/data/kestra_analytics.h"
#include "app/features/assistant/data/post_call_overview.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/features/assistant/presentation/assistant_texts.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using Kind = PostCallSummaryState::Kind;
using Row = PostCallRowsModel::Item;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Taken in turn by tag position, so the sixth tag (i = 5, 5 % 5 = 0) is purple again. The divisor
// in tagRows must match the number of names here.
const char* const kTagTones[] = {"purple", "green", "amber", "blue", "red"};

std::vector<Row> tagRows(const std::vector<std::string>& tags) {
    std::vector<Row> rows;
    for (size_t i = 0; i < tags.size(); ++i)
        rows.push_back(Row{.text = qs(tags[i]), .tone = QString::fromLatin1(kTagTones[i % 5])});
    return rows;
}

std::vector<Row> textRows(const std::vector<std::string>& texts) {
    std::vector<Row> rows;
    for (const auto& text : texts)
        rows.push_back(Row{.text = qs(text)});
    return rows;
}

// The share of one progress row, 0 to 1, given the running stage and that stage's own progress p.
// Earlier rows are full, later ones empty, and the running row stops at 0.6 until the next stage
// begins, so a bar reads full only once its stage is behind.
double stageProgress(PostCallSummaryStage row, PostCallSummaryStage stage, double p) {
    // The transcription row already moves while the recording is fetched.
    if (row == PostCallSummaryStage::transcribing && stage == PostCallSummaryStage::recording)
        return std::clamp(p * 0.5, 0.0, 0.4);
    // Carries on where fetching the recording stopped, so the bar doesn't fall back between the
    // two: fetching at p = 1 gives 0.5, limited to 0.4; transcribing then runs from 0.4 at p = 0
    // to 0.6 at p = 1.
    if (row == PostCallSummaryStage::transcribing && stage == PostCallSummaryStage::transcribing)
        return std::clamp(0.4 + p * 0.2, 0.4, 0.6);
    // Relies on the declared order of PostCallSummaryStage: reordering its values changes which
    // rows count as finished.
    if (row < stage)
        return 1.0;
    if (row == stage)
        return std::clamp(p, 0.0, 0.6);
    return 0.0;
}

// Shared by the rows, the copied text and the export, so all three leave out the same blank
// entries.
std::vector<std::string> actionItemsOf(const PostCallSummaryState& state) {
    return state.summary ? nonBlankTexts(state.summary->action_items) : std::vector<std::string>{};
}

// Pending has no colour of its own and ends at the accent. With no default case, the compiler can
// warn about a new status that is not handled.
const char* toneOf(PlanLineStatus status, const char* accent) {
    switch (status) {
        case PlanLineStatus::covered:
            return "green";
        case PlanLineStatus::partial:
            return "amber";
        case PlanLineStatus::notmet:
            return "red";
        case PlanLineStatus::pending:
            break;
    }
    return accent;
}

}  // namespace

// setRows fills its rows under these same names, so a new field has to be added in both places.
PostCallRowsModel::PostCallRowsModel(QObject* parent)
    : RowListModel({"text", "detail", "label", "glyph", "tone", "note", "badge", "value"}, parent) {
}

void PostCallRowsModel::setRows(const std::vector<Item>& items) {
    std::vector<RowListModel::Row> rows;
    rows.reserve(items.size());
    for (const auto& item : items)
        rows.push_back({{"text", item.text},
                        {"detail", item.detail},
                        {"label", item.label},
                        {"glyph", item.glyph},
                        {"tone", item.tone},
                        {"note", item.note},
                        {"badge", item.badge},
                        {"value", item.value}});
    // Qualified because the plain name would find this class's setRows, which hides the base's.
    RowListModel::setRows(std::move(rows));
}

// The export routine's screen: it outlives the face for a dialog still open when the panel
// closes, and then tells nobody.
class PostCallFace::Surface final : public ExportSurface {
public:
    explicit Surface(PostCallFace* face) : _face(face) {}
    QCoro::Task<std::optional<std::string>> chooseSavePath(std::string title,
                                                           std::string suggestedName,
                                                           std::string extension,
                                                           std::string) override {
        // Copied into the coroutine's frame, so the callable survives the wait even when the face
        // is destroyed or attach replaces its hooks meanwhile. With no face or no hook the answer
        // is none, the same as a cancelled dialog.
        auto choose = _face ? _face->_hooks.chooseSavePath : nullptr;
        if (!choose)
            co_return std::nullopt;
        co_return co_await choose(std::move(title), std::move(suggestedName), std::move(extension));
    }
    void showMessage(const std::string& text, std::chrono::milliseconds duration) override {
        if (_face)
            _face->showToast(qs(text), duration);
    }
    void copyToClipboard(const std::string& text) override {
        if (_face && _face->_hooks.copyText)
            _face->_hooks.copyText(text);
    }

private:
    // Becomes null when the face is destroyed, which is how a surface still held by runExport
    // learns to stay silent.
    QPointer<PostCallFace> _face;
};

PostCallFace::PostCallFace(QObject* parent)
    : QObject(parent), _surface(std::make_shared<Surface>(this)) {
    _age.setInterval(kAgeRefresh);
    // Nothing in the state changes as time passes, so the timer emits changed to have summaryAge
    // read again.
    connect(&_age, &QTimer::timeout, this, &PostCallFace::changed);
}

PostCallFace::~PostCallFace() = default;

// Points the face at another holder, or at none, and drops what belonged to the last one. The
// marks of reported events are reset before the closing show, since a holder that is already
// loaded is reported there.
void PostCallFace::attach(PostCallSummaryCubit* holder, PostCallHooks hooks) {
    // The old subscription ends first, so the former holder can't push its state into a face that
    // is being reset.
    _states.cancel();
    _holder = holder;
    _hooks = std::move(hooks);
    _tab = 0;
    _editing = _saving = _exporting = false;
    _draft.clear();
    _savedText.reset();
    _sentimentReported = _planReported = false;
    if (_holder)
        _states = _holder->listen([this](const PostCallSummaryState& next) { show(next); });
    show(_holder ? _holder->state() : PostCallSummaryState{});
}

// An equal context is ignored, so no signal goes out and the age timer isn't started over. A new
// one leaves rows, tab and draft as they are.
void PostCallFace::setContext(PostCallContext context) {
    if (context == _context)
        return;
    _context = std::move(context);
    if (_context.endedAt)
        _age.start();
    else
        _age.stop();
    Q_EMIT changed();
}

void PostCallFace::show(const PostCallSummaryState& state) {
    // Taken before _state is replaced, because bodyKey reads _state; afterwards the comparison
    // below could not differ.
    const auto shownBefore = bodyKey();
    _state = state;
    if (bodyKey() != shownBefore) {
        // Another body or another call: the editor starts again. A second result for the same
        // call (after an edit) keeps it.
        _editing = false;
        _draft.clear();
        _savedText.reset();
    }
    if (!hasPlan())
        _tab = 0;
    // The rows come before changed: nextSteps counts a row model, and a binding woken earlier
    // would read the old count.
    rebuildRows();
    if (_state.kind == Kind::loaded)
        reportLoaded();
    Q_EMIT changed();
}

// Each list is set on every pass, empty where the state has nothing for it, so rows of an earlier
// state or call don't linger.
void PostCallFace::rebuildRows() {
    std::vector<Row> progress;
    if (_state.kind == Kind::polling) {
        struct Step {
            PostCallSummaryStage stage;
            const char* label;
            const char* icon;
            const char* tone;
        };
        const Step steps[] = {
            {PostCallSummaryStage::transcribing, "Transcription is being generated", "notes",
             "blue"},
            {PostCallSummaryStage::saving, "Your Call plan is being analyzed", "search", "green"},
            {PostCallSummaryStage::fetching, "Working on Insights Summary", "spark", "purple"},
        };
        const double p = std::clamp(_state.progress, 0.0, 1.0);
        for (const auto& step : steps) {
            if (step.stage == PostCallSummaryStage::saving && !_state.expectPlanInsights)
                continue;
            // Example: while the recording is fetched with p = 0.5, the transcription row gets
            // 0.25, shown as "25%".
            const double value = stageProgress(step.stage, _state.stage, p);
            const int percent = std::clamp(int(std::lround(value * 100)), 0, 100);
            progress.push_back(Row{.text = QString::fromUtf8(step.label),
                                   .label = QString::number(percent) + "%",
                                   .glyph = QString::fromLatin1(step.icon),
                                   .tone = QString::fromLatin1(step.tone),
                                   .value = value});
        }
    }
    _progress.setRows(std::move(progress));

    std::vector<Row> bars, actions, summaryTags, keyTags, keyItems;
    if (_state.kind == Kind::loaded && _state.summary) {
        const auto& summary = *_state.summary;
        if (summary.sentiment && summary.sentiment->distribution) {
            const auto& d = *summary.sentiment->distribution;
            const auto bar = [](const char* label, const char* tone,
                                const std::optional<int64_t>& value) {
                // A missing share counts as 0 and others are held within 0 to 100, so the bar
                // can't overflow: 130 becomes "100%" and 1.0. The three shares are not scaled to
                // add up to 100.
                const auto limited = std::clamp<int64_t>(value.value_or(0), 0, 100);
                return Row{.text = QString::fromLatin1(label),
                           .label = QString::number(limited) + "%",
                           .tone = QString::fromLatin1(tone),
                           .value = double(limited) / 100.0};
            };
            bars = {bar("Positive", "green", d.positive), bar("Neutral", "amber", d.neutral),
                    bar("Negative", "red", d.negative)};
        }
        const auto items = actionItemsOf(_state);
        // Numbered after the blank entries are gone, so the labels run 1., 2., 3. without gaps.
        for (size_t i = 0; i < items.size(); ++i)
            actions.push_back(Row{.text = qs(items[i]), .label = QString::number(i + 1) + "."});
        if (summary.summary)
            summaryTags = tagRows(nonBlankTexts(summary.summary->tags));
        if (summary.key_insights)
            keyTags = tagRows(nonBlankTexts(summary.key_insights->tags));
        for (const auto& line : keyInsightLines(summary))
            keyItems.push_back(Row{.text = qs(line.title), .detail = qs(line.detail)});
    }
    _distribution.setRows(std::move(bars));
    _actionItems.setRows(std::move(actions));
    _summaryTags.setRows(std::move(summaryTags));
    _keyTags.setRows(std::move(keyTags));
    _keyItems.setRows(std::move(keyItems));

    std::vector<Row> lines, covered, open, recommendations;
    if (_state.kind == Kind::loaded && _state.insights) {
        const auto& insights = *_state.insights;
        // A goal's label keeps its own colour (detail); its note takes the status's (tone), and a
        // goal still pending has a grey badge (badge).
        for (const auto& goal : planGoals(insights.call_plan, insights.plan_result))
            lines.push_back(
                Row{.text = qs(goal.goal),
                    .detail = QString::fromLatin1(goal.tone),
                    .label = QString::fromUtf8(goal.label),
                    .glyph = QString::fromUtf8(planLineGlyph(goal.status)),
                    .tone = QString::fromLatin1(toneOf(goal.status, goal.tone)),
                    .note = goal.note ? qs(*goal.note) : QString(),
                    .badge = goal.status == PlanLineStatus::pending
                                 ? QStringLiteral("grey")
                                 : QString::fromLatin1(toneOf(goal.status, goal.tone))});
        // Insights can come without a plan result; these three lists then stay empty.
        if (insights.plan_result) {
            covered = textRows(textEntries(insights.plan_result->covered_topics));
            open = textRows(textEntries(insights.plan_result->open_items));
            recommendations = textRows(textEntries(insights.plan_result->recommendations));
        }
    }
    _planLines.setRows(std::move(lines));
    _covered.setRows(std::move(covered));
    _open.setRows(std::move(open));
    _recommendations.setRows(std::move(recommendations));
}

// Runs for each loaded state, also the one that follows an edit, so the flags let each event out
// once per attach. An event whose data is not there yet stays unmarked and can go out with a later
// state.
void PostCallFace::reportLoaded() {
    if (!_sentimentReported && _state.summary && sentimentScoreOf(*_state.summary)) {
        _sentimentReported = true;
        track("Sentiment Viewed");
    }
    if (!_planReported && _state.insights && _state.insights->plan_result) {
        _planReported = true;
        track("Call Plan Analyzed");
        KestraAnalytics::Fields fields;
        fields.extra = {{"plan_coverage", _state.insights->plan_result->plan_coverage.value_or(0)}};
        track("Call Plan Coverage", std::move(fields));
    }
}

// Fills in the call id when the caller gave none and one is known; otherwise the field stays unset
// rather than empty.
void PostCallFace::track(const std::string& event, KestraAnalytics::Fields fields) const {
    if (!fields.cdrCallId && !cdrCallId().empty())
        fields.cdrCallId = cdrCallId();
    KestraAnalytics::trackRaw(_context.contactId, event, fields);
}

// A plain cast, so SummaryKind has to keep the same values as the state's Kind.
PostCallFace::SummaryKind PostCallFace::kind() const {
    return SummaryKind(_state.kind);
}

// While polling this is a forecast, once loaded it is the fact. A plan that was expected but did
// not come turns it false, and show then returns to tab 0.
bool PostCallFace::hasPlan() const {
    if (_state.kind == Kind::polling)
        return _state.expectPlanInsights;
    return _state.kind == Kind::loaded && _state.insights.has_value();
}

// Tells show whether the editor may stay open. Polling progress leaves the key alone, while
// another call, another kind or a plan appearing changes it. A loaded call "42" with a plan ends
// in "_true_42".
QString PostCallFace::bodyKey() const {
    std::string loadedId;
    if (_state.kind == Kind::loaded) {
        // The insights' id steps in when the summary has none; if neither has one, the key rests
        // on kind and plan alone.
        if (_state.summary && _state.summary->user_call_data_id)
            loadedId = *_state.summary->user_call_data_id;
        else if (_state.insights && _state.insights->user_call_data_id)
            loadedId = *_state.insights->user_call_data_id;
    }
    return QString::number(int(kind())) + "_" + (hasPlan() ? "true" : "false") + "_" +
           qs(ascii::trim(loadedId));
}

QString PostCallFace::durationText() const {
    return qs(formatCallDuration(_context.durationSeconds));
}

// No summary and a summary without a score look the same: "--" here, grey in sentimentTone and
// "Score: unknown" in sentimentLine.
QString PostCallFace::sentimentValue() const {
    const auto score = _state.summary ? sentimentScoreOf(*_state.summary) : std::nullopt;
    if (!score)
        return QStringLiteral("--");
    return QString::number(*score) + " " + QString::fromLatin1(sentimentBand(*score).shortLabel);
}

QString PostCallFace::sentimentTone() const {
    const auto score = _state.summary ? sentimentScoreOf(*_state.summary) : std::nullopt;
    return score ? QString::fromLatin1(sentimentBand(*score).tone) : QStringLiteral("grey");
}

QString PostCallFace::sentimentLine() const {
    const auto score = _state.summary ? sentimentScoreOf(*_state.summary) : std::nullopt;
    if (!score)
        return QStringLiteral("Score: unknown");
    return "Score: " + QString::number(*score) + " · " +
           QString::fromUtf8(sentimentBand(*score).label);
}

// Tries the service's own words first, then the description of the score's band, then the text for
// an unknown score. A blank text counts as missing; without a summary the result is empty.
QString PostCallFace::sentimentText() const {
    if (!_state.summary)
        return {};
    const auto& sentiment = _state.summary->sentiment;
    const auto text = sentiment && sentiment->summary ? ascii::trim(*sentiment->summary) : "";
    if (!text.empty())
        return qs(text);
    const auto score = sentimentScoreOf(*_state.summary);
    return QString::fromUtf8(score ? sentimentBand(*score).description : kUnknownSentimentText);
}

// Counts the model's rows, not the state's items, so it is right only after rebuildRows.
QString PostCallFace::nextSteps() const {
    return QString::number(_actionItems.rowCount());
}

QString PostCallFace::nextStepsLabel() const {
    const int n = _actionItems.rowCount();
    return n == 1 ? QStringLiteral("1 item") : QString::number(n) + " items";
}

// A saved edit wins, because the state may still hold the older content. With no text at all the
// answer is a placeholder, which enterEdit has to keep out of the draft.
QString PostCallFace::summaryText() const {
    if (_savedText && !_savedText->empty())
        return qs(*_savedText);
    const auto content =
        _state.summary && _state.summary->summary && _state.summary->summary->content
            ? ascii::trim(*_state.summary->summary->content)
            : std::string();
    return qs(content.empty() ? std::string(kNoSummaryText) : content);
}

// With no end time there is nothing to count from and the timer is stopped, so the text stays
// "Just now".
QString PostCallFace::summaryAge() const {
    if (!_context.endedAt)
        return QStringLiteral("Just now");
    auto text = formatInsightsRelativeTime(*_context.endedAt, now());
    if (text == "just now")
        text = "Just now";
    return qs(text);
}

bool PostCallFace::hasKeyInsights() const {
    return _state.kind == Kind::loaded && _state.summary &&
           vennari::hasKeyInsights(*_state.summary);
}

bool PostCallFace::canEdit() const {
    return _state.kind == Kind::loaded && _state.summary &&
           ExecutedCallPlanRegistry::instance().canEditSummaryForCall(cdrCallId());
}

// A draft of spaces alone can't be saved, so _savedText, set from the trimmed draft, isn't empty
// after a save.
bool PostCallFace::canSave() const {
    return !_saving && !_draft.trimmed().isEmpty();
}

QString PostCallFace::message() const {
    return _state.kind == Kind::failed ? qs(_state.message) : QString();
}

QString PostCallFace::noticeTitle() const {
    if (_state.kind != Kind::notRecorded)
        return {};
    return _state.reason == PostCallSkipReason::notRecorded ? "Call was not recorded"
                                                            : "No transcript available";
}

QString PostCallFace::noticeText() const {
    if (_state.kind != Kind::notRecorded)
        return {};
    return _state.reason == PostCallSkipReason::notRecorded
               ? "AI insights aren't available for unrecorded calls."
               : "There wasn't enough conversation on this call to generate AI insights.";
}

// Doesn't look at the kind, unlike the two texts above, so the value has a meaning only while the
// kind is notRecorded.
PostCallFace::Notice PostCallFace::notice() const {
    return _state.reason == PostCallSkipReason::notRecorded ? NoticeNotRecorded
                                                            : NoticeNoTranscript;
}

// Guards the call_plan access in callType; a plan result alone is not enough.
bool PostCallFace::hasRecap() const {
    return _state.kind == Kind::loaded && _state.insights && _state.insights->call_plan;
}

QString PostCallFace::planTitle() const {
    return qs(planRecapTitle(_state.templateName));
}

QString PostCallFace::callType() const {
    if (!hasRecap())
        return {};
    const auto& type = _state.insights->call_plan->call_type;
    return qs(type ? ascii::trim(*type) : "");
}

// Held within 0 to 100; no plan result and a result without a figure both give 0.
int PostCallFace::coverage() const {
    if (_state.kind != Kind::loaded || !_state.insights || !_state.insights->plan_result)
        return 0;
    return int(
        std::clamp<int64_t>(_state.insights->plan_result->plan_coverage.value_or(0), 0, 100));
}

// An index out of range is pulled in, not refused: 5 becomes 1 with a plan and 0 without one.
// Choosing the open tab again emits nothing.
void PostCallFace::selectTab(int index) {
    const int next = hasPlan() ? std::clamp(index, 0, 1) : 0;
    if (next == _tab)
        return;
    _tab = next;
    Q_EMIT changed();
}

void PostCallFace::retry() {
    if (!_holder || cdrCallId().empty())
        return;
    runDetached(_holder->refreshInsights(cdrCallId()));
}

void PostCallFace::enterEdit() {
    if (_editing || _saving || !canEdit())
        return;
    _draft = summaryText();
    // summaryText gives the placeholder when the call has no summary text. The draft is emptied
    // then, or the placeholder would be edited and saved as if it were the summary.
    if (!_savedText && _state.summary &&
        (!_state.summary->summary ||
         ascii::trim(_state.summary->summary->content.value_or("")).empty()))
        _draft.clear();
    _editing = true;
    track("RE Vuvoruzov Summary Edited");
    Q_EMIT changed();
}

// Refused while saving, so the draft stays what was sent. An equal text emits nothing, which keeps
// a text field bound to the draft from going round in circles.
void PostCallFace::editDraft(const QString& text) {
    if (!_editing || _saving || text == _draft)
        return;
    _draft = text;
    Q_EMIT changed();
}

void PostCallFace::save() {
    if (!_editing || !canSave() || !_holder)
        return;
    // Set before runSave starts, because a QCoro task runs at once up to its first wait and may
    // even be done when runDetached returns. Until it is cleared, typing, discarding and a second
    // save are refused.
    _saving = true;
    Q_EMIT changed();
    runDetached(runSave(_draft.trimmed().toStdString()));
}

// The text is taken by value, so it lives in the coroutine's frame and doesn't depend on the
// draft, which can be cleared during the wait.
QCoro::Task<> PostCallFace::runSave(std::string text) {
    QPointer<PostCallFace> self(this);
    bool saved = false;
    try {
        auto pending = _holder->updateSummaryContent(text);
        saved = co_await std::move(pending);
    } catch (...) {
        // An exception counts the same as an update that answered false.
        saved = false;
    }
    // The face may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    _saving = false;
    if (saved) {
        _editing = false;
        _savedText = text;
        track("RE Vuvoruzov Saved");
    } else {
        // _editing and the draft are left alone here, so the text isn't lost and can be saved
        // again.
        KestraAnalytics::Fields fields;
        fields.extra = {{"reason", "error"}};
        track("RE Vuvoruzov Not Saved", std::move(fields));
    }
    Q_EMIT changed();
}

// Drops only the open draft; the text of an earlier save stays in _savedText, and summaryText goes
// on showing it.
void PostCallFace::discardEdit() {
    if (!_editing || _saving)
        return;
    _editing = false;
    _draft.clear();
    KestraAnalytics::Fields fields;
    fields.extra = {{"reason", "discarded"}};
    track("RE Vuvoruzov Not Saved", std::move(fields));
    Q_EMIT changed();
}

std::string PostCallFace::overviewText() const {
    if (!_state.summary)
        return {};
    OverviewText call{_context.contactDisplayName, _context.durationSeconds,
                      sentimentScoreOf(*_state.summary), actionItemsOf(_state)};
    // A copy, so the saved edit can be put in without changing the shown state. The summary part
    // is created when the service sent none.
    auto summary = *_state.summary;
    if (_savedText && !_savedText->empty()) {
        if (!summary.summary)
            summary.summary.emplace();
        summary.summary->content = *_savedText;
    }
    return overviewPlainText(call, summary);
}

// The holder's current name comes first, if it is loaded, then the shown state's. A blank name
// counts as none in both.
std::optional<std::string> PostCallFace::exportTemplateName() const {
    if (_holder && _holder->state().kind == Kind::loaded && _holder->state().templateName &&
        !ascii::trim(*_holder->state().templateName).empty())
        return ascii::trim(*_holder->state().templateName);
    if (_state.templateName && !ascii::trim(*_state.templateName).empty())
        return ascii::trim(*_state.templateName);
    return std::nullopt;
}

std::string PostCallFace::planText() const {
    if (!_state.insights)
        return {};
    return planResultPlainText(_state.insights->call_plan, _state.insights->plan_result,
                               exportTemplateName());
}

// Returns before the event is sent when there is no summary or no copy hook, so a copy that can't
// happen isn't reported.
void PostCallFace::copyOverview() {
    if (!_state.summary || !_hooks.copyText)
        return;
    KestraAnalytics::Fields fields;
    fields.extra = {{"action", "copy"}};
    track("AI Insights Overview Copy/Export", std::move(fields));
    _hooks.copyText(overviewText());
    showToast(QString::fromLatin1(kCopiedMessage), std::chrono::seconds(2));
}

void PostCallFace::copyPlan() {
    if (!_state.insights || !_hooks.copyText)
        return;
    KestraAnalytics::Fields fields;
    fields.templateName = exportTemplateName();
    if (_state.insights->call_plan)
        fields.callCategory = _state.insights->call_plan->call_type;
    fields.extra = {{"action", "copy"}};
    track("Call Plan Copy/Export", std::move(fields));
    _hooks.copyText(planText());
    showToast(QString::fromLatin1(kCopiedMessage), std::chrono::seconds(2));
}

void PostCallFace::exportOverview() {
    if (_exporting || !_state.summary || !canExport())
        return;
    KestraAnalytics::Fields fields;
    fields.extra = {{"action", "export"}};
    track("AI Insights Overview Copy/Export", std::move(fields));
    auto summary = *_state.summary;
    if (_savedText && !_savedText->empty()) {
        if (!summary.summary)
            summary.summary.emplace();
        summary.summary->content = *_savedText;
    }
    // The page is built in full before the task starts, so a state arriving while the dialog is
    // open doesn't change what is exported.
    auto html = overviewHtml(actionItemsOf(_state), _context.contactDisplayName,
                             _context.durationSeconds, sentimentScoreOf(summary), summary);
    runDetached(runExport("call-overview", std::move(html),
                          "Call Overview · " + _context.contactDisplayName));
}

void PostCallFace::exportPlan() {
    if (_exporting || !_state.insights || !canExport())
        return;
    // Read once, so the event, the page and its title carry the same name even if the holder's
    // state changes.
    const auto name = exportTemplateName();
    KestraAnalytics::Fields fields;
    fields.templateName = name;
    if (_state.insights->call_plan)
        fields.callCategory = _state.insights->call_plan->call_type;
    fields.extra = {{"action", "export"}};
    track("Call Plan Copy/Export", std::move(fields));
    auto html = planResultHtml(_state.insights->call_plan, _state.insights->plan_result, name);
    runDetached(runExport("call-plan", std::move(html), "Call Plan · " + planRecapTitle(name)));
}

QCoro::Task<> PostCallFace::runExport(std::string prefix, std::string html, std::string title) {
    QPointer<PostCallFace> self(this);
    // The routine keeps its own hold on the surface: the panel may close during the dialog.
    auto surface = _surface;
    // Set before the first wait; exportOverview and exportPlan refuse to start while it is set,
    // and the signal lets the view follow.
    _exporting = true;
    Q_EMIT changed();
    // The call id and the time are read here, before the wait, while the face surely exists.
    auto pending = exportHtml(cdrCallId(), *surface, std::move(prefix), std::move(html),
                              std::move(title), now());
    co_await std::move(pending);
    if (!self)
        co_return;
    _exporting = false;
    Q_EMIT changed();
}

void PostCallFace::showToast(const QString& text, std::chrono::milliseconds duration) {
    AppToastController::instance().show(text.toStdString(), {}, {}, {}, duration);
}

// The context's id has priority over the holder's. The result is empty when neither is known, and
// retry then does nothing.
std::string PostCallFace::cdrCallId() const {
    if (!_context.cdrCallId.empty())
        return _context.cdrCallId;
    return _holder ? _holder->cdrCallId() : std::string();
}

WallTime PostCallFace::now() const {
    // The explicit cast is needed where the system clock ticks finer than a microsecond, since
    // chrono won't drop digits by itself.
    return _hooks.clock ? _hooks.clock->now()
                        : std::chrono::time_point_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now());
}

}  // namespace vennari
