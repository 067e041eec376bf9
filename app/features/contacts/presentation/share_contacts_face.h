// The "SHARE WITH ORGANIZATION" panel's face: the user's private contacts handed to the panel,
// their search and selection, and the share; the outcome is told by a notice, and a share that
// is done closes the panel. Owns the panel's ShareContactsBloc. UI thread; owned by the QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/presentation/contacts_faces.h"

namespace vennari {

class ShareContactsBloc;
struct ShareContactState;

class ShareContactsFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ShareContacts)
    // Roles: key (the contact's id), name, detail (the company), selected.
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY stateChanged)
    // "Select all", or "Clear All" when as many are selected as are shown.
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY stateChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
public:
    explicit ShareContactsFace(QObject* parent = nullptr);
    ~ShareContactsFace() override;
    QAbstractListModel* model() { return &_model; }
    bool hasRows() const { return _model.count() > 0 && _listed; }
    QString selectionText() const;
    bool canShare() const;
    bool busy() const;

    Q_INVOKABLE void search(const QString& text);
    Q_INVOKABLE void toggle(const QString& key);
    Q_INVOKABLE void selectAllOrClear();
    Q_INVOKABLE void share();
    Q_INVOKABLE void cancel();

protected:
    void build(ContactsScope& scope) override;

private:
    void show(const ShareContactState& state);
    RowListModel _model;
    bool _listed = false;
    OwnedHolder<ShareContactsBloc> _bloc;
};

}  // namespace vennari
