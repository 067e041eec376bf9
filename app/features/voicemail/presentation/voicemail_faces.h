// QML faces of the voicemail drop pages: the drop list (VoicemailDrops), one drop's details
// (VoicemailDropDetailsView), the add-and-edit form with its recorder (VoicemailDropForm) and the
// in-call picker (VoicemailDropPicker). Each reads the application-wide VoicemailDropBloc of the
// VoicemailScope attached to its engine; without a scope it shows nothing. UI thread; owned by
// the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/components/list_status.h"
#include "app/components/row_list_model.h"
#include "app/core/state/scoped_face.h"
#include "app/core/state/state_holder_face.h"
#include "app/features/voicemail/bloc/voicemail_drop_bloc.h"
#include "app/features/voicemail/domain/voicemail_drop.h"
#include "app/features/voicemail/presentation/voicemail_scope.h"

namespace vennari {

namespace platform {
class AudioRecorder;
}

namespace voicemail {
// "00m:12s": minutes and seconds (rounded up), each two digits.
QString durationText(const VoicemailDrop& drop);
// The creation time as local "MM/dd/yyyy, h:mm a", empty without one.
QString createdText(const VoicemailDrop& drop);
}  // namespace voicemail

// One microphone recording of a voicemail page into a new file of the scope's recording folder:
// whether it records, and why the last start failed. `changed` runs after each start and each
// stop, for the face to announce both. Not a QObject; owned by the page's face (`owner`).
class MicrophoneTake {
public:
    MicrophoneTake(QObject* owner, std::function<void()> changed);
    ~MicrophoneTake();
    // Starts recording into "<prefix>-<uuid>.m4a" unless it records already.
    void start(VoicemailScope& scope, const char* prefix);
    // Ends the file, if it records: `done` gets its path (empty when nothing usable was
    // written) on the UI thread, unless the owner is gone by then.
    void stop(std::function<void(std::string path)> done);
    // Stops without a file and forgets the recorder: the next start takes a fresh one. Silent:
    // it also runs while the owner is destroyed.
    void reset();
    bool recording() const { return _recording; }
    // The last start's failure; empty once it records.
    QString error() const { return _error; }

private:
    QPointer<QObject> _owner;
    std::function<void()> _changed;
    std::unique_ptr<platform::AudioRecorder> _recorder;
    bool _recording = false;
    QString _error;
};

// What the drop form and the greeting page share: the page's microphone take, whether it
// records and why its start failed, and the start and stop the view asks for. Each face says
// when a take may start and what becomes of its file.
class VoicemailRecorderFace : public vennari::ScopedFace, public vennari::ScopeOf<VoicemailScope> {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QString recorderError READ recorderError NOTIFY recordingChanged)
public:
    // The take's files are named "<prefix>-<uuid>.m4a".
    VoicemailRecorderFace(const char* prefix, QObject* parent);
    bool recording() const { return _take.recording(); }
    QString recorderError() const { return _take.error(); }

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();

signals:
    void recordingChanged();

protected:
    // Whether the page has what a take records for.
    virtual bool canRecord() const = 0;
    // The ended take's file; empty when nothing usable was written.
    virtual void recorded(std::string path) = 0;

    MicrophoneTake _take;

private:
    const char* _prefix;
};

class DropRowsModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        NameRole = FirstRole,
        CreatorRole,
        SharedRole,
        DurationRole,
        DateRole,
        KeyRole = RowListModel::KeyRole
    };
    explicit DropRowsModel(QObject* parent = nullptr);
    void setRows(std::vector<voicemail::VoicemailDrop> drops);
    const voicemail::VoicemailDrop* at(int row) const;

private:
    std::vector<voicemail::VoicemailDrop> _drops;
};

// What the drop list and the in-call picker share: the drop feature as the scope tells it
// (dropFeatureEnabled, dropPlanRestricted).
class VoicemailDropFeatureFace : public vennari::ScopedFace,
                                 public vennari::ScopeOf<VoicemailScope> {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool featureEnabled READ featureEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool planRestricted READ planRestricted NOTIFY stateChanged)
public:
    using ScopedFace::ScopedFace;
    bool featureEnabled() const { return _scope && _scope->dropFeatureEnabled(); }
    bool planRestricted() const { return _scope && _scope->dropPlanRestricted(); }
};

class VoicemailDropsFace : public vennari::VoicemailDropFeatureFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(VoicemailDrops)
    // Loading, Empty, List, or None (nothing: before a load, or under the add page).
    Q_PROPERTY(vennari::ListStatus::Value mode READ mode NOTIFY stateChanged)
    Q_PROPERTY(Dialog dialog READ dialog NOTIFY stateChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* drops READ drops CONSTANT)
public:
    // No dialog, the drops limit reached, or a delete to confirm: the holder's dialog, as the view
    // names it.
    enum Dialog {
        NoDialog = int(voicemail::VoicemailDropState::Dialog::none),
        LimitDialog = int(voicemail::VoicemailDropState::Dialog::limit),
        ConfirmDeleteDialog = int(voicemail::VoicemailDropState::Dialog::confirmDelete)
    };
    Q_ENUM(Dialog)
    explicit VoicemailDropsFace(QObject* parent = nullptr);
    // The list's page goes away: a View or Edit still fetching opens no page.
    ~VoicemailDropsFace() override;
    ListStatus::Value mode() const;
    Dialog dialog() const;
    QString dialogTitle() const;
    QAbstractListModel* drops() { return &_rows; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void add();
    Q_INVOKABLE void view(int row);
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void dismissDialog();
    Q_INVOKABLE void back();

protected:
    void build(VoicemailScope& scope) override;

private:
    void refresh();
    DropRowsModel _rows;
    Subscription _state;
};

class VoicemailDropDetailsFace : public vennari::ScopedFace,
                                 public vennari::ScopeOf<VoicemailScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(VoicemailDropDetailsView)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    // "00m:12s | Ada Moss | 12/01/2026, 10:00 AM".
    Q_PROPERTY(QString infoLine READ infoLine NOTIFY stateChanged)
    // "Shared with : Sales, Support"; empty for an agent or a private drop.
    Q_PROPERTY(QString sharedLine READ sharedLine NOTIFY stateChanged)
    Q_PROPERTY(QString audio READ audio NOTIFY stateChanged)
public:
    using ScopedFace::ScopedFace;
    QString name() const;
    QString infoLine() const;
    QString sharedLine() const;
    QString audio() const;
    Q_INVOKABLE void back();

protected:
    void build(VoicemailScope& scope) override;
};

class VoicemailDropFormFace : public vennari::VoicemailRecorderFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(VoicemailDropForm)
    Q_PROPERTY(bool editing READ editing NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // 0 text to speech, 1 upload, 2 record, -1 none.
    Q_PROPERTY(int variantIndex READ variantIndex NOTIFY stateChanged)
    Q_PROPERTY(bool formShown READ formShown NOTIFY stateChanged)
    Q_PROPERTY(QString previewAudio READ previewAudio NOTIFY stateChanged)
    Q_PROPERTY(bool canGeneratePreview READ canGeneratePreview NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(int maxNameLength READ maxNameLength CONSTANT)
    Q_PROPERTY(int maxMessageLength READ maxMessageLength CONSTANT)
public:
    explicit VoicemailDropFormFace(QObject* parent = nullptr);
    ~VoicemailDropFormFace() override;
    bool editing() const;
    QString name() const;
    QString message() const;
    int variantIndex() const;
    bool formShown() const;
    QString previewAudio() const;
    bool canGeneratePreview() const;
    bool canSave() const;
    int maxNameLength() const;
    int maxMessageLength() const;

    Q_INVOKABLE void setName(const QString& text);
    Q_INVOKABLE void setMessage(const QString& text);
    Q_INVOKABLE void selectVariant(int index);
    Q_INVOKABLE void generatePreview();
    Q_INVOKABLE void pickFile();
    Q_INVOKABLE void deletePreview();
    Q_INVOKABLE void save();
    // The back arrow and Cancel: reload the list and leave.
    Q_INVOKABLE void close();

protected:
    void build(VoicemailScope& scope) override;
    bool canRecord() const override { return !_scope.isNull(); }
    void recorded(std::string path) override;

private:
    bool _closed = false;
};

class VoicemailDropPickerFace : public vennari::VoicemailDropFeatureFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(VoicemailDropPicker)
    Q_PROPERTY(bool open READ open NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* privateDrops READ privateDrops CONSTANT)
    Q_PROPERTY(QAbstractListModel* sharedDrops READ sharedDrops CONSTANT)
    Q_PROPERTY(bool dividerShown READ dividerShown NOTIFY stateChanged)
    Q_PROPERTY(bool noPrivateShown READ noPrivateShown NOTIFY stateChanged)
    Q_PROPERTY(bool noSharedShown READ noSharedShown NOTIFY stateChanged)
public:
    explicit VoicemailDropPickerFace(QObject* parent = nullptr);
    bool open() const;
    bool loading() const;
    QAbstractListModel* privateDrops() { return &_private; }
    QAbstractListModel* sharedDrops() { return &_shared; }
    bool dividerShown() const;
    bool noPrivateShown() const;
    bool noSharedShown() const;

    // The in-call DROP VOICEMAIL control: opens the picker for the call.
    Q_INVOKABLE void show(const QString& callId);
    Q_INVOKABLE void dropPrivate(int row);
    Q_INVOKABLE void dropShared(int row);
    Q_INVOKABLE void close();

protected:
    void build(VoicemailScope& scope) override;

private:
    void refresh();
    // Drops of one kind in the loaded list; -1 while it is not loaded.
    int count(bool shared) const;
    void play(const DropRowsModel& rows, int row);
    DropRowsModel _private;
    DropRowsModel _shared;
    Subscription _state;
};

}  // namespace vennari
