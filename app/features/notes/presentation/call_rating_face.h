// The rating sheet's face: stars, the issue tags offered for one to three stars, the comment
// (at most 200 characters) and the two ends, Later (or Cancel from the call details) and
// Submit. A submitted low rating from a call offers the network assessment when the build has
// one; every other submit thanks the user. Reads NotesScope on its engine; without one it stays
// idle. UI thread; owned by the QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <optional>

#include "app/components/row_list_model.h"
#include "app/core/state/scoped_face.h"
#include "app/core/state/subscription.h"
#include "app/features/notes/presentation/notes_scope.h"

namespace vennari::notes {

struct CallRatingState;

class CallRatingFace : public vennari::ScopedFace, public vennari::ScopeOf<NotesScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallRatingSheet)
    Q_PROPERTY(int rating READ rating NOTIFY stateChanged)
    Q_PROPERTY(QString ratingLabel READ ratingLabel NOTIFY stateChanged)
    Q_PROPERTY(bool showTags READ showTags NOTIFY stateChanged)
    // Roles: key and tag (the tag's text), selected.
    Q_PROPERTY(QAbstractListModel* tags READ tags CONSTANT)
    Q_PROPERTY(QString feedback READ feedback NOTIFY stateChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY stateChanged)
    Q_PROPERTY(bool counterAtLimit READ counterAtLimit NOTIFY stateChanged)
    Q_PROPERTY(bool submitEnabled READ submitEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged)
    Q_PROPERTY(QString skipLabel READ skipLabel NOTIFY stateChanged)
public:
    static constexpr int kMaxFeedback = 200;
    static const QStringList& issueTags();

    explicit CallRatingFace(QObject* parent = nullptr);
    ~CallRatingFace() override;
    void build(NotesScope& scope) override;

    int rating() const;
    QString ratingLabel() const;
    bool showTags() const;
    QAbstractListModel* tags() { return &_tags; }
    QString feedback() const;
    QString counterText() const;
    bool counterAtLimit() const;
    bool submitEnabled() const;
    bool submitting() const;
    QString skipLabel() const;

    Q_INVOKABLE void rate(int stars);
    Q_INVOKABLE void toggleTag(const QString& tag);
    // False (and nothing kept) for a text past the limit: the field then takes back `feedback`.
    Q_INVOKABLE bool editFeedback(const QString& text);
    Q_INVOKABLE void skip();
    Q_INVOKABLE void submit();
    // The panel shown again: the home screen keeps a panel's view for a second showing for the
    // same call (from the call's details after the hang-up's offer), whose request is read anew.
    Q_INVOKABLE void shown();

private:
    const CallRatingState* state() const;
    void refreshTags();
    void offerAssessment(const CallRatingRecord& record);
    void thank();

    std::optional<CallRatingRequest> _request;
    // Submitted or skipped: the sheet slides away and takes no second end until shown again.
    bool _ended = false;
    RowListModel _tags;
    Subscription _states;
};

}  // namespace vennari::notes
