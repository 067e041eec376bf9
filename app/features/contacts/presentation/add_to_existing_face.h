// The "SELECT CONTACT" sheet's face: the user's private and shared contacts with the search and
// paging of the sheet's own NonCrmContactBloc, the picked row, and Choose, which closes the sheet
// and opens the contact form to add the sheet's number to the picked contact. Also the choice
// that leads there from a call row ("How you want to save this contact"). UI thread; owned by the
// QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/components/list_status.h"
#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/presentation/contacts_faces.h"

namespace vennari {

class NonCrmContactBloc;
struct NonCrmContactState;

class AddToExistingFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(AddToExistingContact)
    // Roles: key (the contact's id), name, selected.
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // Loading, Empty or List.
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool canChoose READ canChoose NOTIFY stateChanged)
public:
    static constexpr const char* kWait = "nonCrmContactsDebounceTag";
    explicit AddToExistingFace(QObject* parent = nullptr);
    ~AddToExistingFace() override;
    QAbstractListModel* model() { return &_model; }
    ListStatus::Value status() const { return _status; }
    bool canChoose() const { return _selected.has_value(); }

    // Every edit of the search box; the search runs 400 ms after the last one.
    Q_INVOKABLE void search(const QString& text);
    // The list's scroll position; near its end the next page comes 400 ms later.
    Q_INVOKABLE void scrolled(double position, double extent);
    Q_INVOKABLE void select(const QString& key);
    Q_INVOKABLE void choose();
    Q_INVOKABLE void cancel();

protected:
    void build(ContactsScope& scope) override;

private:
    void show(const NonCrmContactState& state);
    RowListModel _model;
    ListStatus::Value _status = ListStatus::Loading;
    std::string _phoneNumber;
    std::string _text;
    bool _searchPending = false;
    std::vector<Contact> _contacts;
    std::optional<Contact> _selected;
    OwnedHolder<NonCrmContactBloc> _bloc;
};

// The call row's choice for a number without a contact: a new contact, or the number added to
// an existing one. The route carries the number ("phoneNumber").
class SaveContactChoiceFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(SaveContactQuestion)
public:
    using ScopedFace::ScopedFace;
    Q_INVOKABLE void createNew();
    Q_INVOKABLE void addToExisting();
    Q_INVOKABLE void cancel();

protected:
    void build(ContactsScope& scope) override;

private:
    std::string _phoneNumber;
};

}  // namespace vennari
