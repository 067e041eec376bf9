// RecordingFace: the recording control's face for the in-call screen: the RECORD tile's state and
// what a tap on it sends, the REC badge, the last failure, and the consent banner's question with
// its three answers.
//
// UI thread. Owned by the QML object tree; the recording control it reads is the scope's and
// outlives it.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/features/dial/presentation/call_face.h"

namespace vennari::dial {

class RecordingFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(RecordingFace)
    // The recording status by name ("NONE", "RECORDING", …).
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool tileEnabled READ tileEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool tileActive READ tileActive NOTIFY stateChanged)
    Q_PROPERTY(bool recBadge READ recBadge NOTIFY stateChanged)
    // The REC badge turns white while the application is offline.
    Q_PROPERTY(bool online READ online NOTIFY stateChanged)
    // The status bar's consent badge where the company asks consent: declined once denied,
    // received beside the REC badge while recording, else none.
    Q_PROPERTY(vennari::dial::CallFace::Consent consentBadge READ consentBadge NOTIFY stateChanged)
    // What went wrong with the last recording request; empty when nothing did.
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(bool consentShown READ consentShown NOTIFY consentChanged)
    Q_PROPERTY(QString consentMessage READ consentMessage NOTIFY consentChanged)
    // "ANNOUNCE " in bold and the quoted message in italics, as styled text (the message escaped).
    Q_PROPERTY(QString consentLine READ consentLine NOTIFY consentChanged)
    // The whole line for the tooltip.
    Q_PROPERTY(QString consentTooltip READ consentTooltip NOTIFY consentChanged)

public:
    explicit RecordingFace(QObject* parent = nullptr);
    ~RecordingFace() override;

    QString status() const;
    bool tileEnabled() const;
    bool tileActive() const;
    bool recBadge() const;
    bool online() const { return !_scope || _scope->online(); }
    CallFace::Consent consentBadge() const;
    QString failureText() const;
    bool consentShown() const;
    QString consentMessage() const;
    QString consentLine() const;
    QString consentTooltip() const;

    // The RECORD tile: start, pause or resume, or ask for consent, by the status.
    Q_INVOKABLE void tapRecord();
    // The consent banner: 0 confirmed, 1 denied, 2 closed.
    Q_INVOKABLE void answerConsent(int answer);

signals:
    void consentChanged();

protected:
    void build(CallScope& scope) override;

private:
    CallRecordingBloc* bloc() const;
    Subscription _states;
    Subscription _consent;
    Subscription _calls;
    Subscription _online;
};

}  // namespace vennari::dial
