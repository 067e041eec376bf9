// The in-call "VIEW CONTACT" sheet's face: the stored contact that the shown call's first
// party stands for, the call's answered flag (followed live), and the sheet's CRM bar: OPEN IN
// CRM and CRM SYNC CONTACT, each telling by a notice why it cannot act yet. Reads the call
// screens' scope for the call and the contacts scope for the CRM hand-over, the rights and the
// default-contact panel. UI thread; owned by the QML tree; keeps no call, only its id.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <optional>
#include <string>

#include "app/components/row_list_model.h"
#include "app/features/dial/presentation/call_face.h"

namespace vennari {
class ContactsScope;
}

namespace vennari::dial {

class CallContactFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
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
    // The CRM bar shows unless the plan restricts CRM contacts; its segments look enabled
    // when they can act, and take every tap.
    Q_PROPERTY(bool crmBarShown READ crmBarShown NOTIFY stateChanged)
    Q_PROPERTY(bool openInCrmEnabled READ openInCrmEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY stateChanged)
public:
    explicit CallContactFace(QObject* parent = nullptr);
    ~CallContactFace() override;
    bool loaded() const { return _contact.has_value(); }
    QString initials() const;
    QString tint() const;
    QString name() const;
    bool isPrivate() const { return _contact && _contact->isPrivate(); }
    QString entityLine() const;
    QString companyLine() const;
    QAbstractListModel* numbers() { return &_numbers; }
    bool hasNumbers() const { return _numbers.count() > 0; }
    QStringList emails() const;
    QString address() const;
    bool crmBarShown() const;
    bool openInCrmEnabled() const;
    bool syncEnabled() const;

    // The CRM link: the contact's, else the party's, else the party's data entry; only a web
    // address counts.
    std::string crmLink() const;

    Q_INVOKABLE void openInCrm();
    // A number row's long press: the number on the clipboard.
    Q_INVOKABLE void copyNumber(const QString& key);
    // True when the sheet is to close (the default-contact panel opens instead).
    Q_INVOKABLE bool syncContact();

protected:
    void build(CallScope& scope) override;

private:
    void follow(const callbloc::CallState& state);
    bool restricted() const;
    ContactsScope* _contacts = nullptr;
    std::optional<Contact> _contact;
    Json _party;
    std::string _callId;
    std::string _cdrCallId;
    bool _answered = false;
    RowListModel _numbers;
    Subscription _states;
};

}  // namespace vennari::dial
