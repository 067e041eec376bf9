// The similar-contact review's face: the contact the form wanted to save, the similar stored
// contacts with what the user may do with each (merge, delete, or open a CRM contact's record), and
// "Ignore and Save". A save closes the review and the form with the saved contact; deleting the
// last similar contact closes the review only. Owns the screen's ReviewContactBloc. UI thread;
// owned by the QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>
#include <set>
#include <string>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/data/contact_form_request.h"
#include "app/features/contacts/presentation/contacts_faces.h"

namespace vennari {

class ReviewContactBloc;
struct ReviewContactState;

class ReviewContactsFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ReviewContacts)
    // Roles: key (id), name, initials, deleted, detail ("type | entity"), createdBy, canMerge,
    // canDelete, crmLink (a CRM contact with a record to open).
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY stateChanged)
public:
    explicit ReviewContactsFace(QObject* parent = nullptr);
    ~ReviewContactsFace() override;
    QAbstractListModel* model() { return &_model; }
    bool busy() const;
    bool confirmingDelete() const { return !_deleting.empty(); }

    Q_INVOKABLE void ignoreAndSave();
    Q_INVOKABLE void cancel();
    // "Merge contact": the merge screen with the form's contact and this one.
    Q_INVOKABLE void merge(const QString& key);
    Q_INVOKABLE void askDelete(const QString& key);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    // "Go to CRM to Edit" and "Go to CRM to Delete": the record's edit page.
    Q_INVOKABLE void openInCrm(const QString& key);

protected:
    void build(ContactsScope& scope) override;

private:
    void show(const ReviewContactState& state);
    RowListModel _model;
    ContactFormRequest _form;
    std::string _deleting;
    // Deletes sent and not yet seen to succeed.
    std::set<std::string> _removing;
    bool _closed = false;
    OwnedHolder<ReviewContactBloc> _bloc;
};

}  // namespace vennari
