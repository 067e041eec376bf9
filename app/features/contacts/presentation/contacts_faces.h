// QML faces of the contacts screens: the contacts page's tabs and shared search box
// (ContactsTabs), the contact list (ContactList), the colleagues list with presence
// (ColleagueList) and one contact's details (ContactDetails). Each reads the holders that the
// signed-in session hands to the engine with ContactsScope::attach, sends the holders' events for
// the user's actions and turns their states into rows of a RowListModel. A face without
// a scope (no session) shows an empty, idle screen. UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/components/list_status.h"
#include "app/components/row_list_model.h"
#include "app/core/state/debouncer.h"
#include "app/core/state/owned_holder.h"
#include "app/core/state/scoped_face.h"
#include "app/entities/models/contact.h"
#include "app/entities/models/json_fields.h"
#include "app/features/contacts/domain/entities/teammate.h"
#include "app/features/contacts/presentation/contact_card.h"
#include "app/features/contacts/presentation/contact_rows.h"
#include "app/features/contacts/presentation/contacts_scope.h"

namespace vennari {

class TeammateDetailBloc;
struct TeammateState;

// The page: which tab shows (0 contact list, 1 colleagues), the one search box that serves it
// and its hint; opening the page loads both lists.
class ContactsTabsFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ContactsTabs)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY stateChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY stateChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY stateChanged)
    Q_PROPERTY(bool filtersActive READ filtersActive NOTIFY stateChanged)
    // The filter button shows while the session can open the filter panels.
    Q_PROPERTY(bool canFilter READ canFilter NOTIFY stateChanged)
    // "Share contacts" shows on the contact-list tab while the user may share contacts.
    Q_PROPERTY(bool canShare READ canShare NOTIFY stateChanged)
    // "Add contact" shows on the contact-list tab: it opens the contact form.
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY stateChanged)
    // "Import contacts" shows on the contact-list tab: it opens the address-book import.
    Q_PROPERTY(bool canImport READ canImport NOTIFY stateChanged)
public:
    static constexpr const char* kSearchWait = "contact_teammate_search_debounce";
    using ScopedFace::ScopedFace;
    ~ContactsTabsFace() override;
    int currentIndex() const { return _current; }
    QString searchText() const { return _searchText; }
    QString searchHint() const;
    bool filtersActive() const;

    Q_INVOKABLE void select(int index);
    // Every edit of the box; the list's search runs 1,200 ms after the last one.
    Q_INVOKABLE void search(const QString& text);
    // "Reset filters" of either tab: empties the box and reloads that tab's whole list.
    Q_INVOKABLE void resetFilters();
    // The filter button: the shown tab's filter panel.
    Q_INVOKABLE void openFilter();
    bool canFilter() const;
    // The share panel with the list's private contacts.
    Q_INVOKABLE void share();
    bool canShare() const;
    Q_INVOKABLE void addContact();
    bool canAdd() const;
    Q_INVOKABLE void importContacts();
    bool canImport() const;

protected:
    void build(ContactsScope& scope) override;

private:
    int _current = 0;
    QString _searchText;
    Subscription _contacts;
    Subscription _teammates;
};

class ContactListFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ContactList)
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // Loading, Empty or List.
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool showReset READ showReset NOTIFY stateChanged)
public:
    static constexpr const char* kLoadMoreWait = "contacts_debounce";
    explicit ContactListFace(QObject* parent = nullptr);
    ~ContactListFace() override;
    QAbstractListModel* model() { return &_model; }
    ListStatus::Value status() const;
    bool showReset() const;

    Q_INVOKABLE void scrolled(double position, double extent);
    // A row's tap: its details, unless another row was opened less than 2 s before.
    Q_INVOKABLE void open(const QString& key);
    // A row's insights button: the assistant's panel for the contact and its first number;
    // when the account has no assistant, the notice that says so, and no panel.
    Q_INVOKABLE void openInsights(const QString& key);
    // A row's Call: the contact's number, from the keypad.
    Q_INVOKABLE void call(const QString& key);
    // A row's Message: the contact's conversation.
    Q_INVOKABLE void message(const QString& key);

signals:
    // The insights button of an account without the assistant: the view shows the notice.
    void assistantDisabled();

protected:
    void build(ContactsScope& scope) override;

private:
    void show(const std::vector<Contact>& contacts);
    const Contact* find(const QString& key) const;
    RowListModel _model;
    std::vector<Contact> _contacts;
    bool _delivered = false;
    std::optional<MonotonicTime> _lastOpen;
    Subscription _list;
    Subscription _loading;
    Subscription _state;
};

class ColleagueListFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ColleagueList)
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // Loading, Error, Empty or List.
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(bool showReset READ showReset NOTIFY stateChanged)
    // The tab is on screen (set by the view): only then does a return from the background ask
    // for the colleagues' presence again.
    Q_PROPERTY(bool tabShown MEMBER _tabShown NOTIFY stateChanged)
public:
    static constexpr const char* kLoadMoreWait = "colleagues_debounce";
    explicit ColleagueListFace(QObject* parent = nullptr);
    ~ColleagueListFace() override;
    QAbstractListModel* model() { return &_model; }
    ListStatus::Value status() const { return _scope ? _status : ListStatus::Empty; }
    QString emptyText() const { return _emptyText; }
    bool showReset() const;

    Q_INVOKABLE void retry();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void scrolled(double position, double extent);
    // A row's tap: the colleague's details.
    Q_INVOKABLE void open(const QString& key);
    // The row's pill: a call to the colleague's extension, or to its voicemail box.
    Q_INVOKABLE void call(const QString& key);
    Q_INVOKABLE void callVoicemail(const QString& key);

protected:
    void build(ContactsScope& scope) override;

private:
    void show(const TeammateState& state);
    const teammates::Teammate* find(const QString& key) const;
    // Every known colleague (the accumulated ones, then the shown ones), one per id.
    void refreshPresence();
    RowListModel _model;
    bool _tabShown = true;
    bool _wasInBackground = false;
    std::shared_ptr<void> _lifecycle;
    ListStatus::Value _status = ListStatus::Loading;
    QString _emptyText;
    std::vector<teammates::Teammate> _teammates;
    Subscription _state;
};

// The colleague that the details route carries in its extra map ("teammate-details"), or, with
// fromCall set, the colleague on the shown call (whose live presence it asks for at once), kept
// up to date (presence included) from the colleague list. Owns its details holder.
class TeammateDetailsFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(TeammateDetails)
    // Set before the face completes.
    Q_PROPERTY(bool fromCall MEMBER _fromCall NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(QString role READ role NOTIFY stateChanged)
    Q_PROPERTY(QString presence READ presence NOTIFY stateChanged)
    Q_PROPERTY(QString presenceText READ presenceText NOTIFY stateChanged)
    // Rows of the listed numbers. Roles: number (formatted), label.
    Q_PROPERTY(QAbstractListModel* numbers READ numbers CONSTANT)
    Q_PROPERTY(bool hasNumbers READ hasNumbers NOTIFY stateChanged)
    Q_PROPERTY(QString directNumber READ directNumber NOTIFY stateChanged)
    Q_PROPERTY(QString extension READ extension NOTIFY stateChanged)
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    // The action bar and the number lines' call icons; none for the signed-in user.
    Q_PROPERTY(bool callEnabled READ callEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool voicemailEnabled READ voicemailEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool numbersCallable READ numbersCallable NOTIFY stateChanged)
public:
    explicit TeammateDetailsFace(QObject* parent = nullptr);
    ~TeammateDetailsFace() override;
    bool loaded() const;
    QString initials() const;
    QString name() const;
    QString role() const;
    QString presence() const;
    QString presenceText() const;
    QAbstractListModel* numbers() { return &_numbers; }
    bool hasNumbers() const { return _numbers.count() > 0; }
    QString directNumber() const;
    QString extension() const;
    QString email() const;
    bool callEnabled() const;
    bool voicemailEnabled() const;
    bool numbersCallable() const;

    Q_INVOKABLE void back();
    Q_INVOKABLE void call();
    Q_INVOKABLE void callVoicemail();
    // A listed number's line, by its row key; the direct number's and the extension's lines.
    Q_INVOKABLE void callListed(const QString& key);
    Q_INVOKABLE void callDirect();
    Q_INVOKABLE void callExtension();

protected:
    void build(ContactsScope& scope) override;

private:
    const teammates::Teammate* shown() const;
    bool own() const;
    // Tracks the call, then places what `party` builds (a builder that throws places none).
    void callWith(const std::function<std::optional<Json>()>& party, const char* failure,
                  const nlohmann::ordered_json& properties = nlohmann::ordered_json::object());
    RowListModel _numbers;
    Subscription _list;
    bool _fromCall = false;
    OwnedHolder<TeammateDetailBloc> _detail;
};

// The contact that the details route carries in its extra map ("contact-details").
class ContactDetailsFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ContactDetails)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY stateChanged)
    Q_PROPERTY(QString tint READ tint NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(bool isPrivate READ isPrivate NOTIFY stateChanged)
    Q_PROPERTY(QString entityLine READ entityLine NOTIFY stateChanged)
    Q_PROPERTY(QString companyLine READ companyLine NOTIFY stateChanged)
    // "Created by " and the creator's name, when the contact names one.
    Q_PROPERTY(QString creatorLine READ creatorLine NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* numbers READ numbers CONSTANT)
    Q_PROPERTY(bool hasNumbers READ hasNumbers NOTIFY stateChanged)
    Q_PROPERTY(QStringList emails READ emails NOTIFY stateChanged)
    Q_PROPERTY(QString address READ address NOTIFY stateChanged)
    // The contact has a web address in its CRM ("OPEN IN CRM").
    Q_PROPERTY(bool hasCrmLink READ hasCrmLink NOTIFY stateChanged)
    // The action bar: Call and Message while the contact has typed phones (Message also needs
    // the SMS right); with two or more numbers a segment first opens the number menu, whose
    // purpose this names ("call", "message" or "" while closed).
    Q_PROPERTY(bool callEnabled READ callEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool messageEnabled READ messageEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString menu READ menu NOTIFY stateChanged)
    // The assistant's segment: shown while the window can open the assistant, enabled while the
    // contact has typed phones, muted while the assistant is off for the user.
    Q_PROPERTY(bool assistantShown READ assistantShown NOTIFY stateChanged)
    Q_PROPERTY(bool assistantEnabled READ assistantEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool assistantMuted READ assistantMuted NOTIFY stateChanged)
    // A number row's tap calls it.
    Q_PROPERTY(bool numbersCallable READ numbersCallable NOTIFY stateChanged)
    // "Edit contact" and "Delete contact", shown while the user may and the action can act (a
    // CRM contact is changed in its CRM, so it needs a web address there); the delete asks
    // first, and confirmingDelete is that question.
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY stateChanged)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY stateChanged)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY stateChanged)
public:
    explicit ContactDetailsFace(QObject* parent = nullptr);
    bool loaded() const { return _card.loaded(); }
    QString initials() const { return _card.initials(); }
    QString tint() const { return _card.tint(); }
    QString name() const { return _card.name(); }
    bool isPrivate() const { return _card.isPrivate(); }
    QString entityLine() const { return _card.entityLine(); }
    QString companyLine() const { return _card.companyLine(); }
    QString creatorLine() const;
    QAbstractListModel* numbers() { return _card.numbers(); }
    bool hasNumbers() const { return _card.hasNumbers(); }
    QStringList emails() const { return _card.emails(); }
    QString address() const { return _card.address(); }
    bool hasCrmLink() const;
    bool callEnabled() const;
    bool messageEnabled() const;
    QString menu() const { return _menu; }
    bool numbersCallable() const;

    Q_INVOKABLE void openInCrm();
    Q_INVOKABLE void back();
    bool assistantShown() const;
    bool assistantEnabled() const;
    bool assistantMuted() const;
    Q_INVOKABLE void callTapped();
    Q_INVOKABLE void messageTapped();
    // The assistant's side panel for the contact and its first number; when the account has no
    // assistant, the notice that says so, and no panel.
    Q_INVOKABLE void assistantTapped();
    // A number of the open menu, by its row key.
    Q_INVOKABLE void chooseNumber(const QString& key);
    Q_INVOKABLE void closeMenu();
    // A number row's tap, by its row key.
    Q_INVOKABLE void callNumber(const QString& key);
    // A number row's long press: the number on the clipboard.
    Q_INVOKABLE void copyNumber(const QString& key);
    bool canEdit() const;
    bool canDelete() const;
    bool confirmingDelete() const { return _confirmingDelete; }
    Q_INVOKABLE void editContact();
    Q_INVOKABLE void askDelete();
    // The question's "Delete": the product's own contact is deleted and the screen closes; a
    // CRM contact's record opens in the browser.
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();

signals:
    // The assistant's segment of an account without the assistant: the view shows the notice.
    void assistantDisabled();

protected:
    void build(ContactsScope& scope) override;

private:
    contacts::ContactChangeRights rights() const;
    void placeCall(std::optional<size_t> index);
    void openConversation(size_t index);
    // With two or more typed numbers a segment's tap opens the number menu for `purpose`
    // (true then); with one it acts at once.
    bool openMenuIfSeveral(const QString& purpose);
    void show(Contact contact, bool referenceOnly = false);
    // A contact given by reference (an id and a name, from a call row, call details or a
    // conversation header) is fetched whole before anything shows; none comes: the reference
    // shows, with nothing that could write its few fields over the stored contact.
    QCoro::Task<> fetch(Contact reference);
    const std::optional<Contact>& contact() const { return _card.contact(); }
    // Empty while the fetch runs: the screen shows its spinner and offers nothing.
    contacts::ContactCard _card;
    bool _referenceOnly = false;
    QString _menu;
    bool _confirmingDelete = false;
};

}  // namespace vennari
