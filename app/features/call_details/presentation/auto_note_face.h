// The AI AutoNote of the open call details page: its insights row, the template sheet a request
// starts from, the wait for the requested note, and the note sheet (a generated note to review
// with Accept, Delete and Cancel; an accepted note to read, in the shell's slide-up panel). The
// face follows the scope's host (the open page's state holder); with `panel` set it is the
// slide-up panel's sheet, reading the call's note. Accept and Delete send the editor's text, so
// the user's edits are stored with the decision. Every wait checks the face still exists after
// it. UI thread; owned by the QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/components/row_list_model.h"
#include "app/core/state/scoped_face.h"
#include "app/entities/models/auto_note_template.h"
#include "app/features/call_details/presentation/followed_host.h"

namespace vennari::notes {
class AutoNotePolls;
}

namespace vennari::call_details {

class CallDetailsBloc;
class CallDetailsScope;
struct CallDetailsState;

class AutoNoteFace : public vennari::ScopedFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(AutoNote)
    // Set by the slide-up panel's view: the sheet reads the call's note on its own.
    Q_PROPERTY(bool panel READ panel WRITE setPanel NOTIFY stateChanged)
    // The row: offered at all, its pill's text ("Request", "View", "Pending" or "" for none),
    // whether a tap acts, a spinner instead of the pill, and the failure mark.
    Q_PROPERTY(bool offered READ offered NOTIFY stateChanged)
    Q_PROPERTY(QString rowButton READ rowButton NOTIFY stateChanged)
    Q_PROPERTY(bool rowEnabled READ rowEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool rowBusy READ rowBusy NOTIFY stateChanged)
    Q_PROPERTY(bool rowFailed READ rowFailed NOTIFY stateChanged)
    // The sheet over the page, if any.
    Q_PROPERTY(Sheet sheet READ sheet NOTIFY stateChanged)
    Q_PROPERTY(bool templatesLoading READ templatesLoading NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* templates READ templates CONSTANT)
    // The note sheet: NoteCreate (review, with the decision buttons), NoteView or
    // NoteFromDeeplink (reading); whether the note is still being read; whether there is a text
    // in the editor.
    Q_PROPERTY(NoteMode noteMode READ noteMode NOTIFY stateChanged)
    Q_PROPERTY(bool noteLoading READ noteLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool confirmShown READ confirmShown NOTIFY stateChanged)
    // The editor's document: the note is written into it once known, and read back from it.
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
public:
    enum Sheet { SheetNone, SheetTemplates, SheetNote, SheetError };
    Q_ENUM(Sheet)
    enum NoteMode { NoteCreate, NoteView, NoteFromDeeplink };
    Q_ENUM(NoteMode)
    static constexpr auto kPickDelay = std::chrono::milliseconds(300);
    static constexpr const char* kUnableToView = "Unable to view AI AutoNote";
    static constexpr const char* kUnableToGenerate = "Unable to generate AI AutoNote";

    explicit AutoNoteFace(QObject* parent = nullptr);
    bool available() const override { return _scope != nullptr; }
    ~AutoNoteFace() override;
    void complete() override;

    bool panel() const { return _panel; }
    void setPanel(bool panel);
    bool offered() const;
    QString rowButton() const;
    bool rowEnabled() const;
    bool rowBusy() const;
    bool rowFailed() const;
    Sheet sheet() const { return _sheet; }
    bool templatesLoading() const { return _templatesLoading; }
    QAbstractListModel* templates() { return &_templateRows; }
    NoteMode noteMode() const { return _noteMode; }
    bool noteLoading() const { return _noteLoading; }
    bool hasText() const { return !_noteText.empty(); }
    bool saving() const { return _saving; }
    bool confirmShown() const { return _confirmShown; }
    QQuickTextDocument* document() const { return _document; }
    void setDocument(QQuickTextDocument* document);

    Q_INVOKABLE void tapRow();
    Q_INVOKABLE void showFailure();
    Q_INVOKABLE void chooseTemplate(int index);
    Q_INVOKABLE void accept();
    Q_INVOKABLE void remove();
    Q_INVOKABLE void confirmRemove();
    Q_INVOKABLE void keepNote();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void close();
    Q_INVOKABLE void copy();

signals:
    void documentChanged();

private:
    enum class Rule { loading, pending, failed, offered };
    const CallDetailsState* shown() const;
    bool allRights() const;
    bool recordingReady() const;
    std::string callId() const;
    void openNote(std::string mode, std::string text);
    void openAccepted();
    void finish(bool reload);
    void fillDocument();
    std::string editedText() const;
    void track(const char* event);
    void toast(const std::string& text);
    QCoro::Task<> loadTemplates();
    QCoro::Task<> pick(int index);
    QCoro::Task<> request(AutoNoteTemplate chosen);
    QCoro::Task<> fetchNote();
    QCoro::Task<> decide(std::string status);

    CallDetailsScope* _scope = nullptr;
    FollowedHost _followed;
    std::unique_ptr<notes::AutoNotePolls> _polls;
    bool _panel = false;
    bool _generating = false;
    Sheet _sheet = SheetNone;
    bool _templatesLoading = false;
    std::vector<AutoNoteTemplate> _templateList;
    int _selected = -1;
    RowListModel _templateRows;
    NoteMode _noteMode = NoteView;
    std::string _noteCallId;
    std::string _noteText;
    bool _noteLoading = false;
    bool _saving = false;
    bool _confirmShown = false;
    // The sheet's finish reloads the page's note (a review opened from the page).
    bool _reloadOnFinish = false;
    QPointer<QQuickTextDocument> _document;
    bool _documentFilled = false;
};

}  // namespace vennari::call_details
