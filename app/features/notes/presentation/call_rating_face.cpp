#include "app/features/notes/presentation/call_rating_face.h"

#include <QQmlEngine>
#include <algorithm>

#include "app/components/row_list_model.h"
#include "app/core/state/run_detached.h"
#include "app/features/notes/bloc/call_rating_bloc.h"
#include "app/loggers/app_logger.h"

namespace vennari::notes {

const QStringList& CallRatingFace::issueTags() {
    static const QStringList tags = {"Audio clarity", "Echo issues", "Call drops", "Connection lag",
                                     "Background noise"};
    return tags;
}

CallRatingFace::CallRatingFace(QObject* parent) : ScopedFace(parent), _tags({"tag", "selected"}) {
    refreshTags();
}

CallRatingFace::~CallRatingFace() {
    _states.cancel();
}

void CallRatingFace::build(NotesScope&) {
    if (!_scope->rating())
        return;
    _states = _scope->rating()->listen([this](const CallRatingState&) {
        refreshTags();
        Q_EMIT stateChanged();
    });
    shown();
}

void CallRatingFace::shown() {
    if (!_scope || !_scope->rating())
        return;
    _request = _scope->hooks().ratingRequest ? _scope->hooks().ratingRequest() : std::nullopt;
    _ended = false;
    // Each showing starts from no stars.
    if (_request)
        _scope->rating()->reset();
    refreshTags();
    Q_EMIT stateChanged();
}

const CallRatingState* CallRatingFace::state() const {
    return _scope && _request && _scope->rating() ? &_scope->rating()->state() : nullptr;
}

void CallRatingFace::refreshTags() {
    std::vector<RowListModel::Row> rows;
    const auto* s = state();
    for (const auto& tag : issueTags()) {
        RowListModel::Row row;
        row["key"] = tag;
        row["tag"] = tag;
        row["selected"] = s && std::find(s->issueTags.begin(), s->issueTags.end(),
                                         tag.toStdString()) != s->issueTags.end();
        rows.push_back(std::move(row));
    }
    _tags.setRows(std::move(rows));
}

int CallRatingFace::rating() const {
    const auto* s = state();
    return s ? s->rating.value_or(0) : 0;
}

QString CallRatingFace::ratingLabel() const {
    // A blank line keeps the sheet's height while no star is chosen.
    return rating() > 0 ? QStringLiteral("%1/5 stars").arg(rating()) : QStringLiteral(" ");
}

bool CallRatingFace::showTags() const {
    return rating() >= 1 && rating() <= 3;
}

QString CallRatingFace::feedback() const {
    const auto* s = state();
    return s ? QString::fromStdString(s->feedback.value_or("")) : QString();
}

QString CallRatingFace::counterText() const {
    return QStringLiteral("%1/%2").arg(feedback().size()).arg(kMaxFeedback);
}

bool CallRatingFace::counterAtLimit() const {
    return feedback().size() >= kMaxFeedback;
}

bool CallRatingFace::submitEnabled() const {
    return rating() >= 1 && !submitting() && !_ended;
}

bool CallRatingFace::submitting() const {
    const auto* s = state();
    return s && s->status == CallRatingStatus::submitting;
}

QString CallRatingFace::skipLabel() const {
    return _request && _request->fromCallDetails ? QStringLiteral("Cancel")
                                                 : QStringLiteral("Later");
}

void CallRatingFace::rate(int stars) {
    if (state() && stars >= 1 && stars <= 5)
        _scope->rating()->updateRating(stars);
}

void CallRatingFace::toggleTag(const QString& tag) {
    if (state() && issueTags().contains(tag))
        _scope->rating()->toggleIssueTag(tag.toStdString());
}

bool CallRatingFace::editFeedback(const QString& text) {
    if (!state())
        return true;
    if (text.size() > kMaxFeedback)
        return false;
    _scope->rating()->updateFeedback(text.toStdString());
    return true;
}

void CallRatingFace::skip() {
    if (!state() || _ended)
        return;
    _ended = true;
    _scope->rating()->reset();
    _scope->rating()->skip(_request->callId);
    if (_scope->hooks().dismiss)
        _scope->hooks().dismiss();
}

void CallRatingFace::submit() {
    const auto* s = state();
    if (!s || !submitEnabled())
        return;
    const auto& offered = _request->record;
    CallRatingRecord record;
    record.callId =
        offered && offered->callId ? offered->callId : std::optional<std::string>(_request->callId);
    if (offered) {
        record.userDataCallId = offered->userDataCallId;
        record.userId = offered->userId;
        record.platform = offered->platform;
        record.appVersion = offered->appVersion;
        record.callDurationSec = offered->callDurationSec;
    }
    record.rating = s->rating;
    record.issueTags = s->issueTags;
    record.feedback = s->feedback;
    record.createdAt = _scope->hooks().now ? _scope->hooks().now() : CallRatingRecord::Time{};
    record.fromCallDetails = _request->fromCallDetails;
    // A second tap while the sheet slides away sends no second rating.
    _ended = true;
    Q_EMIT stateChanged();
    // The sheet goes at once; the holder finishes the send on its own.
    runDetached(_scope->rating()->submit(record));
    auto* scope = _scope.data();
    if (scope->hooks().dismiss)
        scope->hooks().dismiss();
    if (record.rating.value_or(0) <= 3 && !_request->fromCallDetails &&
        scope->hooks().runAssessment)
        offerAssessment(record);
    else
        thank();
}

void CallRatingFace::offerAssessment(const CallRatingRecord& record) {
    if (!_scope->hooks().showDialog)
        return;
    NotesDialog dialog;
    dialog.title = "Thank you for the feedback!";
    dialog.text =
        "To check for potential network issues affecting call quality, would you like to run a "
        "Network Assessment?";
    auto hooks = _scope->hooks();  // the sheet is gone by the time the user answers
    const auto json = record.toJson();
    const auto properties = record.ratingProperties();
    dialog.primary = "Run Assessment";
    dialog.onPrimary = [hooks, json] {
        Log::d("CallRatingBottomSheet: Showing network assessment overlay");
        hooks.runAssessment(json);
    };
    dialog.secondary = "Skip";
    dialog.onSecondary = [hooks, properties] {
        if (hooks.track)
            hooks.track("network_assessment_skipped", properties);
    };
    _scope->hooks().showDialog(dialog);
}

void CallRatingFace::thank() {
    if (!_scope->hooks().showDialog)
        return;
    NotesDialog dialog;
    dialog.title = "Thanks";
    dialog.text = "Your feedback has been submitted";
    dialog.primary = "Close";
    _scope->hooks().showDialog(dialog);
}

}  // namespace vennari::notes
