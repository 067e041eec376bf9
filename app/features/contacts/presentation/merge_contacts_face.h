// The contact merge's face: the form's contact beside one similar stored contact, a row per field
// that either side has with a chip for each side, the principal choice for an edited contact, the
// sharing the merged contact gets, and "Merge and Delete". A merge closes the merge, the review
// and the form under them. Owns the screen's MergeContactBloc. UI thread; owned by the QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/data/contact_form_request.h"
#include "app/features/contacts/presentation/contacts_faces.h"

namespace vennari {

class MergeContactBloc;
struct MergeContactState;

class MergeContactsFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(MergeContacts)
    // Roles: key (the row's field), label, leftText, rightText (the chips' texts), choice (-1 not
    // chosen, 1 the left side, 0 the right side).
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // The form's contact exists already: its column is "Edited Contact" and a principal is chosen.
    Q_PROPERTY(bool edited READ edited NOTIFY stateChanged)
    Q_PROPERTY(int principal READ principal NOTIFY stateChanged)
    Q_PROPERTY(bool sharePrivate READ sharePrivate NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
public:
    explicit MergeContactsFace(QObject* parent = nullptr);
    ~MergeContactsFace() override;
    QAbstractListModel* model() { return &_model; }
    bool edited() const;
    int principal() const;
    bool sharePrivate() const;
    bool canSubmit() const;
    bool busy() const;

    // A row's chip: `left` takes the form's contact's value.
    Q_INVOKABLE void choose(const QString& key, bool left);
    // "Edited Contact" (true) or "Existing Contact" remains, with its sharing.
    Q_INVOKABLE void choosePrincipal(bool editedRemains);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancel();

protected:
    void build(ContactsScope& scope) override;

private:
    void show(const MergeContactState& state);
    RowListModel _model;
    ContactFormRequest _form;
    bool _closed = false;
    OwnedHolder<MergeContactBloc> _bloc;
};

}  // namespace vennari
