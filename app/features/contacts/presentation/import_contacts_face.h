// The address-book import's faces. ImportContactsFace is the IMPORT CONTACTS FROM PHONE panel:
// the address book's named contacts with a search, a tick per chosen row and the A to Z jump;
// Next hands the ticked contacts to the contact-type sheet and closes the panel.
// ChooseContactTypeFace is that sheet: Private or Share with organization, Import with its
// progress, and the result card of contacts that did not go in. ImportFailedContactsFace lists
// those contacts. Each owns its state holder. UI thread; owned by the QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/presentation/contacts_faces.h"
#include "platform/address_book/address_book.h"

namespace vennari {

class ImportContactsBloc;
class ChooseContactBloc;
struct ChooseContactState;
namespace addressbook {
struct ImportContactsState;
}

// Where Next and View Contacts lead; their extra map carries "contacts".
inline constexpr const char* kImportTypeLocation = "/import-contacts";
inline constexpr const char* kImportFailedLocation = "/import-failed-contacts";

class ImportContactsFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ImportContacts)
    // Roles: key (the address book's id), name, ticked.
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY stateChanged)
    // What the page says without rows: the address book's error, or that it has no contacts.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(bool canNext READ canNext NOTIFY stateChanged)
public:
    static constexpr int kRowHeight = 60;
    explicit ImportContactsFace(QObject* parent = nullptr);
    ~ImportContactsFace() override;
    QAbstractListModel* model() { return &_model; }
    bool hasRows() const { return _model.count() > 0; }
    QString emptyText() const;
    bool canNext() const;

    Q_INVOKABLE void search(const QString& text);
    Q_INVOKABLE void toggle(const QString& key);
    // The list's offset for the letter: the first contact of the whole list whose name starts
    // with it, times the row height; -1 when no name does.
    Q_INVOKABLE int letterOffset(const QString& letter) const;
    Q_INVOKABLE void next();
    Q_INVOKABLE void cancel();

protected:
    void build(ContactsScope& scope) override;

private:
    void show(const addressbook::ImportContactsState& state);
    RowListModel _model;
    std::vector<platform::AddressBookContact> _shown;
    QString _error;
    OwnedHolder<ImportContactsBloc> _bloc;
};

class ChooseContactTypeFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChooseContactType)
    Q_PROPERTY(bool sharePrivate READ sharePrivate NOTIFY stateChanged)
    // "Share with organization" may be chosen (the user's settings allow shared contacts).
    Q_PROPERTY(bool shareAllowed READ shareAllowed NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The result card: shown, its kind, its title by the kind and its text.
    Q_PROPERTY(bool card READ card NOTIFY stateChanged)
    Q_PROPERTY(Result result READ result NOTIFY stateChanged)
    Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY stateChanged)
    Q_PROPERTY(QString cardText READ cardText NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
    // The sheet's title: "IMPORT 1 CONTACT AS", "IMPORT 3 CONTACTS AS".
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
public:
    // No card, a failed import, or contacts that already exist.
    enum Result { NoResult, ImportFailed, AlreadyExists };
    Q_ENUM(Result)
    explicit ChooseContactTypeFace(QObject* parent = nullptr);
    ~ChooseContactTypeFace() override;
    bool sharePrivate() const;
    bool shareAllowed() const;
    bool busy() const;
    bool card() const { return _result != NoResult; }
    Result result() const { return _result; }
    QString cardTitle() const;
    QString cardText() const { return _cardText; }
    int count() const { return int(_contacts.size()); }
    QString title() const {
        return QStringLiteral("IMPORT %1 %2 AS")
            .arg(count())
            .arg(count() == 1 ? "CONTACT" : "CONTACTS");
    }

    Q_INVOKABLE void choose(bool privateContacts);
    Q_INVOKABLE void importContacts();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void closeCard();
    Q_INVOKABLE void viewContacts();

protected:
    void build(ContactsScope& scope) override;

private:
    void show(const ChooseContactState& state);
    void closeUnlessCarded();
    std::vector<platform::AddressBookContact> _contacts;
    Result _result = NoResult;
    QString _cardText;
    bool _closed = false;
    OwnedHolder<ChooseContactBloc> _bloc;
};

class ImportFailedContactsFace : public vennari::ScopedFace,
                                 public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ImportFailedContacts)
    // Roles: key (the row's position), name.
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
public:
    explicit ImportFailedContactsFace(QObject* parent = nullptr);
    QAbstractListModel* model() { return &_model; }
    Q_INVOKABLE void back();

protected:
    void build(ContactsScope& scope) override;

private:
    RowListModel _model;
};

}  // namespace vennari
