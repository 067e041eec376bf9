// The in-call participants panel's face: the parties of the shown call (name, number,
// initials), how the call came (inbound or outbound, its queue or campaign), and the panel's
// CRM bar, OPEN IN CRM and CRM SYNC CONTACT for the first party, each telling by a notice why
// it cannot act yet. The panel opens for a party the user has no contact or colleague for.
// Reads the call screens' scope for the call and the contacts scope for the CRM hand-over, the
// rights and the default-contact panel. UI thread; owned by the QML tree; keeps no call, only
// its id.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>
#include <string>

#include "app/components/row_list_model.h"
#include "app/features/dial/presentation/call_face.h"

namespace vennari {
class ContactsScope;
}

namespace vennari::dial {

class CallParticipantsFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallParticipants)
    // Roles: key, name (the number when nameless), number (formatted), initials.
    Q_PROPERTY(QAbstractListModel* participants READ participants CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    // "INBOUND CALL" or "OUTBOUND CALL".
    Q_PROPERTY(QString directionLine READ directionLine NOTIFY stateChanged)
    // The queue or campaign the call belongs to; empty when neither.
    Q_PROPERTY(QString contextLine READ contextLine NOTIFY stateChanged)
    Q_PROPERTY(bool crmBarShown READ crmBarShown NOTIFY stateChanged)
    Q_PROPERTY(bool openInCrmEnabled READ openInCrmEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY stateChanged)
public:
    explicit CallParticipantsFace(QObject* parent = nullptr);
    ~CallParticipantsFace() override;

    QAbstractListModel* participants() { return &_rows; }
    bool loaded() const { return !_callId.empty(); }
    QString directionLine() const;
    QString contextLine() const;
    bool crmBarShown() const;
    bool openInCrmEnabled() const;
    bool syncEnabled() const;

    // The first party's CRM link (its own, else its data entry's); only a web address counts.
    std::string crmLink() const;

    Q_INVOKABLE void openInCrm();
    // True when the panel is to close (the default-contact panel opens instead).
    Q_INVOKABLE bool syncContact();

protected:
    void build(CallScope& scope) override;

private:
    void follow(const callbloc::CallState& state);
    bool restricted() const;
    ContactsScope* _contacts = nullptr;
    std::string _callId;
    std::string _cdrCallId;
    bool _incoming = false;
    std::string _context;
    bool _answered = false;
    Json _party;
    RowListModel _rows;
    Subscription _states;
};

}  // namespace vennari::dial
