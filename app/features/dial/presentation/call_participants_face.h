// The in-call participants panel's face: the parties of the shown call (name, number,
// initials), how the call came (inbound or outbound, its queue or campaign), and the panel's
// CRM bar for the first party (CallCrmBarFace). The panel opens for a party the user has no
// contact or colleague for. Reads the call screens' scope for the call and the contacts scope
// for the CRM bar. UI thread; owned by the QML tree; keeps no call, only its id.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>
#include <string>

#include "app/components/row_list_model.h"
#include "app/features/dial/presentation/call_crm_bar_face.h"

namespace vennari::dial {

class CallParticipantsFace : public vennari::dial::CallCrmBarFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallParticipants)
    // Roles: key, name (the number when nameless), number (formatted), initials.
    Q_PROPERTY(QAbstractListModel* participants READ participants CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    // "INBOUND CALL" or "OUTBOUND CALL".
    Q_PROPERTY(QString directionLine READ directionLine NOTIFY stateChanged)
    // The queue or campaign the call belongs to; empty when neither.
    Q_PROPERTY(QString contextLine READ contextLine NOTIFY stateChanged)
public:
    explicit CallParticipantsFace(QObject* parent = nullptr);

    QAbstractListModel* participants() { return &_rows; }
    bool loaded() const { return !_callId.empty(); }
    QString directionLine() const;
    QString contextLine() const;
    bool openInCrmEnabled() const override;

    // The first party's CRM link: its own, else its data entry's.
    std::string crmLink() const override;

protected:
    void build(CallScope& scope) override;
    bool hasSubject() const override { return loaded(); }
    // The first party's entity and names.
    CrmRecord crmRecord() const override;

    // The parties shown, the first one the bar's.
    void followed(const callbloc::CallState& state, bool changed = true) override;

private:
    bool _incoming = false;
    std::string _context;
    RowListModel _rows;
};

}  // namespace vennari::dial
