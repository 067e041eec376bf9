// The greeting tab's face (VoicemailGreeting): it creates the page's VoicemailGreetingBloc over a
// greeting service of its own when QML completes it, loads it at once, and closes it with the
// page. It also holds the tab's microphone recorder and the delete question. UI thread; owned by
// the QML object tree; without a VoicemailScope on its engine it shows nothing.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>

#include "app/features/voicemail/bloc/voicemail_greeting_bloc.h"
#include "app/features/voicemail/presentation/voicemail_faces.h"

namespace vennari {

namespace voicemail {
class VoicemailGreetingService;
}  // namespace voicemail

class VoicemailGreetingFace : public vennari::VoicemailRecorderFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(VoicemailGreeting)
    // Loading, Loaded, or None before the first load.
    Q_PROPERTY(Mode mode READ mode NOTIFY stateChanged)
    Q_PROPERTY(bool voicemailToEmail READ voicemailToEmail NOTIFY stateChanged)
    // 0 text to speech, 1 upload, 2 record.
    Q_PROPERTY(int variantIndex READ variantIndex NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY stateChanged)
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY stateChanged)
    Q_PROPERTY(bool updating READ updating NOTIFY stateChanged)
    // A greeting of any kind is saved; its link is what the player plays.
    Q_PROPERTY(bool hasSavedGreeting READ hasSavedGreeting NOTIFY stateChanged)
    Q_PROPERTY(QString savedGreetingUrl READ savedGreetingUrl NOTIFY stateChanged)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY stateChanged)
    Q_PROPERTY(int maxMessageLength READ maxMessageLength CONSTANT)
public:
    // The holder's kind of state, as the view names it.
    enum Mode {
        None = int(voicemail::VoicemailGreetingState::Kind::initial),
        Loading = int(voicemail::VoicemailGreetingState::Kind::loading),
        Loaded = int(voicemail::VoicemailGreetingState::Kind::loaded)
    };
    Q_ENUM(Mode)
    explicit VoicemailGreetingFace(QObject* parent = nullptr);
    ~VoicemailGreetingFace() override;
    Mode mode() const;
    bool voicemailToEmail() const;
    int variantIndex() const;
    QString message() const;
    bool canGenerate() const;
    bool hasRecording() const;
    bool updating() const;
    bool hasSavedGreeting() const;
    QString savedGreetingUrl() const;
    bool confirmingDelete() const { return _confirmingDelete; }
    int maxMessageLength() const;

    Q_INVOKABLE void setVoicemailToEmail(bool enabled);
    Q_INVOKABLE void selectVariant(int index);
    Q_INVOKABLE void setMessage(const QString& text);
    Q_INVOKABLE void generate();
    Q_INVOKABLE void upload();
    Q_INVOKABLE void saveRecording();
    Q_INVOKABLE void cancelRecording();
    Q_INVOKABLE void askDelete();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void dismissDelete();

    voicemail::VoicemailGreetingBloc* greeting() const { return _bloc.get(); }

protected:
    void build(VoicemailScope& scope) override;
    bool canRecord() const override { return ready(); }
    void recorded(std::string path) override;

private:
    // The holder and the scope whose media and hooks it uses are both there: a page that
    // outlives its scope (a window torn down) acts on nothing.
    bool ready() const { return _bloc && !_scope.isNull(); }
    const voicemail::VoicemailGreetingState& greetingState() const;
    void dropRecorder();
    // Destroyed holder first: its tasks may still refer to the service.
    std::unique_ptr<voicemail::VoicemailGreetingService> _service;
    std::unique_ptr<voicemail::VoicemailGreetingBloc> _bloc;
    bool _confirmingDelete = false;
};

}  // namespace vennari
