// The in-call "VIEW CONTACT" sheet's face: the stored contact that the shown call's first
// party stands for, the call's answered flag (followed live), and the sheet's CRM bar
// (CallCrmBarFace). Reads the call screens' scope for the call and the contacts scope for the
// CRM bar. UI thread; owned by the QML tree; keeps no call, only its id.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <string>

#include "app/features/contacts/presentation/contact_card.h"
#include "app/features/dial/presentation/call_crm_bar_face.h"

namespace vennari::dial {

class CallContactFace : public vennari::dial::CallCrmBarFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallContact)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY stateChanged)
    Q_PROPERTY(QString tint READ tint NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(bool isPrivate READ isPrivate NOTIFY stateChanged)
    Q_PROPERTY(QString entityLine READ entityLine NOTIFY stateChanged)
    Q_PROPERTY(QString companyLine READ companyLine NOTIFY stateChanged)
    // Roles: key, number (formatted), label.
    Q_PROPERTY(QAbstractListModel* numbers READ numbers CONSTANT)
    Q_PROPERTY(bool hasNumbers READ hasNumbers NOTIFY stateChanged)
    Q_PROPERTY(QStringList emails READ emails NOTIFY stateChanged)
    Q_PROPERTY(QString address READ address NOTIFY stateChanged)
public:
    explicit CallContactFace(QObject* parent = nullptr);
    bool loaded() const { return _card.loaded(); }
    QString initials() const { return _card.initials(); }
    QString tint() const { return _card.tint(); }
    QString name() const { return _card.name(); }
    bool isPrivate() const { return _card.isPrivate(); }
    QString entityLine() const { return _card.entityLine(); }
    QString companyLine() const { return _card.companyLine(); }
    QAbstractListModel* numbers() { return _card.numbers(); }
    bool hasNumbers() const { return _card.hasNumbers(); }
    QStringList emails() const { return _card.emails(); }
    QString address() const { return _card.address(); }
    bool openInCrmEnabled() const override;

    // The contact's link, else the party's, else the party's data entry.
    std::string crmLink() const override;

    // A number row's long press: the number on the clipboard.
    Q_INVOKABLE void copyNumber(const QString& key);

protected:
    void build(CallScope& scope) override;
    bool hasSubject() const override { return _card.loaded(); }
    // The contact's entity and names; the party's entity when the contact has none.
    CrmRecord crmRecord() const override;

    void followed(const callbloc::CallState& state, bool changed) override;

private:
    // The stored contact the call's first party stands for, if any.
    contacts::ContactCard _card;
};

}  // namespace vennari::dial
