// QML faces of the two filter panels of the contacts page's slide-up sheet: ContactFilter (type,
// entity and creator for the contact list) and TeamFilter (teams and roles for the colleagues).
// Each starts from the filters applied to its list, keeps the user's choices until Apply, Reset
// or Cancel, and owns the holder of its options (ContactFilterBloc, TeamBloc) for one showing.
// UI thread; owned by the QML object tree.
#pragma once

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/components/list_status.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/presentation/contacts_faces.h"
#include "app/features/contacts/presentation/filter_choices.h"

namespace vennari {

class ContactFilterBloc;
class TeamBloc;

class ContactFilterFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ContactFilter)
    // Loading, Error or List (the entity names).
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QStringList typeOptions READ typeOptions NOTIFY stateChanged)
    Q_PROPERTY(QStringList selectedTypes READ selectedTypes NOTIFY stateChanged)
    // The entity section exists only while CRM contacts are not restricted for the user.
    Q_PROPERTY(bool entitySectionShown READ entitySectionShown NOTIFY stateChanged)
    Q_PROPERTY(bool entityAllowed READ entityAllowed NOTIFY stateChanged)
    Q_PROPERTY(QStringList entityOptions READ entityOptions NOTIFY stateChanged)
    Q_PROPERTY(QStringList selectedEntities READ selectedEntities NOTIFY stateChanged)
    // Each chosen entity's chip colour ("#AARRGGBB"), in the order of selectedEntities.
    Q_PROPERTY(QStringList entityColours READ entityColours NOTIFY stateChanged)
    Q_PROPERTY(bool userAllowed READ userAllowed NOTIFY stateChanged)
    Q_PROPERTY(QString userDisabledText READ userDisabledText NOTIFY stateChanged)
    Q_PROPERTY(QStringList userOptions READ userOptions NOTIFY stateChanged)
    Q_PROPERTY(QStringList selectedUsers READ selectedUsers NOTIFY stateChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY stateChanged)
public:
    explicit ContactFilterFace(QObject* parent = nullptr);
    ~ContactFilterFace() override;
    ListStatus::Value status() const;
    QString errorText() const;
    QStringList typeOptions() const;
    QStringList selectedTypes() const;
    bool entitySectionShown() const { return !_crmRestricted; }
    bool entityAllowed() const { return _choice.entityAllowed(); }
    QStringList entityOptions() const;
    QStringList selectedEntities() const;
    QStringList entityColours() const;
    bool userAllowed() const { return _choice.userAllowed(); }
    QString userDisabledText() const;
    QStringList userOptions() const;
    QStringList selectedUsers() const;
    bool hasSelection() const { return _choice.hasSelection(); }

    // Indexes into the option and chip lists above.
    Q_INVOKABLE void chooseType(int index);
    Q_INVOKABLE void removeType(int index);
    Q_INVOKABLE void chooseEntity(int index);
    Q_INVOKABLE void removeEntity(int index);
    Q_INVOKABLE void chooseUser(int index);
    Q_INVOKABLE void removeUser(int index);
    Q_INVOKABLE void apply();
    Q_INVOKABLE void reset();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void retry();

protected:
    void build(ContactsScope& scope) override;

private:
    contacts::ContactFilterChoice _choice;
    std::vector<Team> _creators;
    bool _crmRestricted = false;
    OwnedHolder<ContactFilterBloc> _entities;
};

class TeamFilterFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(TeamFilter)
    // Loading, Error or List (the teams).
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QStringList teamOptions READ teamOptions NOTIFY stateChanged)
    Q_PROPERTY(QStringList selectedTeams READ selectedTeams NOTIFY stateChanged)
    Q_PROPERTY(QStringList roleOptions READ roleOptions NOTIFY stateChanged)
    Q_PROPERTY(QStringList selectedRoles READ selectedRoles NOTIFY stateChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY stateChanged)
public:
    explicit TeamFilterFace(QObject* parent = nullptr);
    ~TeamFilterFace() override;
    ListStatus::Value status() const;
    QString errorText() const;
    QStringList teamOptions() const;
    QStringList selectedTeams() const;
    QStringList roleOptions() const;
    QStringList selectedRoles() const;
    bool hasSelection() const { return _choice.hasSelection(); }

    Q_INVOKABLE void chooseTeam(int index);
    Q_INVOKABLE void removeTeam(int index);
    Q_INVOKABLE void chooseRole(int index);
    Q_INVOKABLE void removeRole(int index);
    Q_INVOKABLE void apply();
    Q_INVOKABLE void reset();
    Q_INVOKABLE void cancel();

protected:
    void build(ContactsScope& scope) override;

private:
    std::vector<Team> loadedTeams() const;
    contacts::TeamFilterChoice _choice;
    OwnedHolder<TeamBloc> _teams;
};

}  // namespace vennari
