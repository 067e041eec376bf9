// The in-call notes panel's face: the call's categories and the chosen one, the typed note, and
// the primary action, which keeps a draft while the call is connected and saves note and
// category once it is over. A save that fails keeps the panel, its note and a message; leaving
// with a typed note after the call asks first. Reads NotesScope on its engine; without one it
// stays idle. UI thread; owned by the QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QStringList>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/scoped_face.h"
#include "app/core/state/subscription.h"
#include "app/entities/models/note.h"
#include "app/features/notes/presentation/notes_scope.h"

namespace vennari::notes {

struct NotesCategoryState;
class NotesCategoryBloc;

class NotesSheetFace : public vennari::ScopedFace, public vennari::ScopeOf<NotesScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(NotesSheet)
    Q_PROPERTY(bool categoriesLoading READ categoriesLoading NOTIFY stateChanged)
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY stateChanged)
    Q_PROPERTY(QString categoryPlaceholder READ categoryPlaceholder NOTIFY stateChanged)
    Q_PROPERTY(QStringList categoryNames READ categoryNames NOTIFY stateChanged)
    Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY stateChanged)
    // The note as the panel opened with it (a draft typed earlier), and again whenever the note
    // is set from outside the field (the assistant's /note into the panel kept for the call);
    // edits flow back by editNote.
    Q_PROPERTY(QString startText READ startText NOTIFY startTextChanged)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY stateChanged)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool confirmShown READ confirmShown NOTIFY stateChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY stateChanged)
    // The AI AutoNote section shows for users and companies with AI AutoNote and recording.
    Q_PROPERTY(bool autoNoteShown READ autoNoteShown NOTIFY stateChanged)
    Q_PROPERTY(AutoNotePhase autoNotePhase READ autoNotePhase NOTIFY stateChanged)
    Q_PROPERTY(bool generateEnabled READ generateEnabled NOTIFY stateChanged)
    Q_PROPERTY(QStringList templateNames READ templateNames NOTIFY stateChanged)
    Q_PROPERTY(int templateIndex READ templateIndex NOTIFY stateChanged)
    // The generated note's text as the editor starts with it; edits flow back by editAutoNote.
    // Its own signal, so that no other change writes over the user's edits.
    Q_PROPERTY(QString autoNoteText READ autoNoteText NOTIFY autoNoteTextChanged)
    // What the section says under its generate row ("" for nothing).
    Q_PROPERTY(QString autoNoteMessage READ autoNoteMessage NOTIFY stateChanged)
public:
    // Waiting for the recording, the recording unavailable, ready to generate, generating, the
    // generation failed, the note generated.
    enum AutoNotePhase { Waiting, Unavailable, Ready, Generating, Failed, Generated };
    Q_ENUM(AutoNotePhase)
    static constexpr const char* kLoseNote =
        "You are about to lose a note you manually entered. Are you sure you want to proceed?";

    explicit NotesSheetFace(QObject* parent = nullptr);
    ~NotesSheetFace() override;
    void build(NotesScope& scope) override;

    bool categoriesLoading() const;
    QString categoryLabel() const;
    QString categoryPlaceholder() const;
    QStringList categoryNames() const;
    int categoryIndex() const;
    QString startText() const { return _startText; }
    QString primaryLabel() const;
    bool primaryEnabled() const;
    bool saving() const;
    bool confirmShown() const { return _confirmShown; }
    QString failure() const { return _failure; }
    bool autoNoteShown() const;
    AutoNotePhase autoNotePhase() const;
    bool generateEnabled() const;
    QStringList templateNames() const;
    int templateIndex() const;
    QString autoNoteText() const { return _autoNoteText; }
    QString autoNoteMessage() const;

    Q_INVOKABLE void chooseCategory(int index);
    Q_INVOKABLE void editNote(const QString& text);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    // The panel's close control and the tap beside it: Cancel's path when the sheet is for a
    // call (true); false when it has nothing to close with (no notes scope), and the caller
    // lowers the panel rather than leave it up for good.
    Q_INVOKABLE bool close();
    Q_INVOKABLE void confirmDiscard();
    Q_INVOKABLE void keepNote();
    Q_INVOKABLE void chooseTemplate(int index);
    Q_INVOKABLE void generateAutoNote();
    Q_INVOKABLE void editAutoNote(const QString& text);

signals:
    void autoNoteTextChanged();
    void startTextChanged();

private:
    const NotesCategoryState* state() const;
    NotesCategoryBloc& bloc() const;
    bool callActive() const;
    bool connected() const;
    Note callNote(const std::string& text) const;
    QCoro::Task<> loadCategories();
    QCoro::Task<> apply(Note note);
    void leaveAsked();
    void leave();
    bool acceptMode() const;
    QCoro::Task<> waitForRecording();
    QCoro::Task<> waitForAutoNote();

    std::optional<NotesPanelRequest> _request;
    QString _startText;
    QString _text;
    bool _isVincere = false;
    bool _confirmShown = false;
    QString _failure;
    AutoNotePhase _aiPhase = Ready;
    QString _autoNoteText;
    std::optional<QString> _autoNoteEdit;
    Subscription _states;
    Subscription _calls;
    bool _wasConnected = false;
};

}  // namespace vennari::notes
