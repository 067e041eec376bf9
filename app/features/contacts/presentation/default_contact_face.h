// The "CRM SYNC CONTACT" panel's face: the CRM contacts of the number the panel was asked for,
// the one now used, and the choice of another. Owns the panel's DefaultContactBloc; a choice
// that the state holder reports done closes the panel. UI thread; owned by the QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

#include "app/components/list_status.h"
#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/presentation/contacts_faces.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class DefaultContactBloc;
struct DefaultContactState;

class DefaultContactFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(DefaultContactChoice)
    // Roles: key (the contact's id), initials, tint, name, detail, used.
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // Loading, Error, Empty, List, or None (nothing asked for).
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
public:
    // A second "Select" this soon after the last accepted one is ignored.
    static constexpr auto kSelectGap = std::chrono::seconds(5);

    explicit DefaultContactFace(QObject* parent = nullptr);
    ~DefaultContactFace() override;
    QAbstractListModel* model() { return &_model; }
    ListStatus::Value status() const { return _status; }
    QString message() const { return _message; }

    Q_INVOKABLE void select(const QString& key);
    Q_INVOKABLE void close();

protected:
    void build(ContactsScope& scope) override;

private:
    void show(const DefaultContactState& state);
    RowListModel _model;
    ListStatus::Value _status = ListStatus::None;
    QString _message;
    std::optional<DefaultContactRequest> _request;
    std::vector<graphql::Contact> _shown;
    std::optional<MonotonicTime> _lastSelect;
    OwnedHolder<DefaultContactBloc> _bloc;
};

}  // namespace vennari
