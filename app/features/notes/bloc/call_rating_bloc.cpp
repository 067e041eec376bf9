/*
 * Holds the rating sheet's state as one value that each edit copies, changes and emits whole.
 * `submit` is the one path that suspends: it emits the submitting status, awaits the send callback
 * and ends in success or error. The record it sends is the caller's argument, not built from the
 * state.
 */
#include "app/features/notes/bloc/call_rating_bloc.h"

#include <algorithm>
#include <exception>

namespace vennari::notes {

CallRatingBloc::CallRatingBloc(Submit submit)
    : Cubit("CallRatingBloc", CallRatingState{}), _submit(std::move(submit)) {}

void CallRatingBloc::updateRating(int rating) {
    auto next = state();
    next.rating = rating;
    // Tags describe a poor call: four or five stars drop them.
    if (rating > 3)
        next.issueTags.clear();
    emit(std::move(next));
}

void CallRatingBloc::toggleIssueTag(const std::string& tag) {
    auto next = state();
    // The list works as a set kept in order of choice: with [a, b], toggling a leaves [b], and
    // toggling it again gives [b, a].
    auto found = std::find(next.issueTags.begin(), next.issueTags.end(), tag);
    if (found != next.issueTags.end())
        next.issueTags.erase(found);
    else
        next.issueTags.push_back(tag);
    emit(std::move(next));
}

void CallRatingBloc::updateFeedback(const std::string& text) {
    auto next = state();
    next.feedback = text;
    emit(std::move(next));
}

// Skipping reports nothing anywhere.
void CallRatingBloc::skip(const std::string&) {
    auto next = state();
    next.status = CallRatingStatus::skipped;
    emit(std::move(next));
}

QCoro::Task<> CallRatingBloc::submit(CallRatingRecord record) {
    auto token = lifeToken();
    auto submitting = state();
    submitting.status = CallRatingStatus::submitting;
    emit(submitting);
    bool sent = false;
    std::optional<std::string> failure;
    try {
        // Without a callback `sent` stays false, so the submit ends as an error with the default
        // message.
        if (_submit)
            sent = co_await _submit(std::move(record));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!token.alive())
        co_return;
    // Read afresh, so edits made while the send was pending are kept.
    auto next = state();
    if (sent && !failure) {
        next.status = CallRatingStatus::success;
    } else {
        next.status = CallRatingStatus::error;
        next.errorMessage = failure.value_or("Failed to submit rating");
    }
    emit(std::move(next));
}

void CallRatingBloc::reset() {
    emit(CallRatingState{});
}

}  // namespace vennari::notes
