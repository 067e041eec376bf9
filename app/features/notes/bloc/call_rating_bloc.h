// CallRatingBloc: the rating sheet's holder: the stars, the issue tags chosen for a low rating
// and the comment, and the submit and skip of a rating. A submitted rating leaves as one
// analytics event; a skipped one sends nothing.
//
// UI thread. Made by the notes session for the window's life; the home screen resets it each
// time it shows the sheet.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/features/notes/domain/call_rating_record.h"

namespace vennari::notes {

enum class CallRatingStatus { initial, submitting, success, error, skipped };

struct CallRatingState {
    CallRatingStatus status = CallRatingStatus::initial;
    std::optional<int> rating;
    std::vector<std::string> issueTags;
    std::optional<std::string> feedback;
    std::optional<std::string> errorMessage;
    bool operator==(const CallRatingState&) const = default;
};

class CallRatingBloc : public Cubit<CallRatingState> {
public:
    // Sends the rating; false when it could not be sent.
    using Submit = std::function<QCoro::Task<bool>(CallRatingRecord record)>;

    explicit CallRatingBloc(Submit submit);

    void updateRating(int rating);
    void toggleIssueTag(const std::string& tag);
    void updateFeedback(const std::string& text);
    void skip(const std::string& callId);
    QCoro::Task<> submit(CallRatingRecord record);
    void reset();

private:
    Submit _submit;
};

}  // namespace vennari::notes
