// The add/edit contact page's face: what the route asks for (where the form was opened from, the
// contact and a number to place), the form's texts with their masks, the countries, the sharing
// choice, Save and its outcomes: a notice on failure, the exact-duplicate and similar-contacts
// dialogs, and on success the page closes with its result. Owns the page's AddContactBloc.
// UI thread; owned by the QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/owned_holder.h"
#include "app/features/contacts/data/contact_form_request.h"
#include "app/features/contacts/presentation/contacts_faces.h"

namespace vennari {

class AddContactBloc;
struct AddContactState;

class ContactFormFace : public vennari::ScopedFace, public vennari::ScopeOf<ContactsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(ContactForm)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    // The fourteen texts in the form's order (title, first and last name, the three phones,
    // e-mail, company, department, the address lines, city, ZIP code, country code).
    Q_PROPERTY(QStringList texts READ texts NOTIFY stateChanged)
    // Whether each of the three phone fields may be changed (the incoming number's may not).
    Q_PROPERTY(QVariantList phoneEnabled READ phoneEnabled NOTIFY stateChanged)
    // The countries offered (names) and each phone field's one, as indexes into them.
    Q_PROPERTY(QStringList countries READ countries CONSTANT)
    Q_PROPERTY(QVariantList phoneCountries READ phoneCountries NOTIFY stateChanged)
    Q_PROPERTY(QStringList phoneCodes READ phoneCodes NOTIFY stateChanged)
    // Why each phone field's number is not a whole one of its country (primary, mobile,
    // other); empty when it is or the field is empty. Save waits for all three.
    Q_PROPERTY(QStringList phoneErrors READ phoneErrors NOTIFY stateChanged)
    // The contact's own country, as an index (-1: none chosen).
    Q_PROPERTY(int countryIndex READ countryIndex NOTIFY stateChanged)
    Q_PROPERTY(bool sharingShown READ sharingShown NOTIFY stateChanged)
    // Without the choice: the contact's kind, "Private Contact" or, for a shared contact being
    // edited (which stays shared), "Shared Contact".
    Q_PROPERTY(QString kindText READ kindText NOTIFY stateChanged)
    Q_PROPERTY(bool privateEnabled READ privateEnabled NOTIFY stateChanged)
    Q_PROPERTY(int selectedValue READ selectedValue NOTIFY stateChanged)
    Q_PROPERTY(bool phonesFull READ phonesFull NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The match dialog showing, if any.
    Q_PROPERTY(Match dialog READ dialog NOTIFY stateChanged)
    // "Review similar contacts" shows while the review can open.
    Q_PROPERTY(bool canReview READ canReview NOTIFY stateChanged)
public:
    // No dialog, an exact duplicate's, or similar contacts'.
    enum Match { NoMatch, ExactMatch, PartialMatch };
    Q_ENUM(Match)
    explicit ContactFormFace(QObject* parent = nullptr);
    ~ContactFormFace() override;

    QString title() const;
    QStringList texts() const;
    QVariantList phoneEnabled() const;
    QStringList countries() const;
    QVariantList phoneCountries() const;
    QStringList phoneCodes() const;
    QStringList phoneErrors() const;
    int countryIndex() const;
    bool sharingShown() const;
    QString kindText() const;
    bool privateEnabled() const;
    int selectedValue() const;
    bool phonesFull() const;
    bool canSave() const;
    bool busy() const;
    Match dialog() const { return _dialog; }
    bool canReview() const;

    // A field's edit, by its index in `texts`; a phone's text is put through its mask.
    Q_INVOKABLE void edit(int field, const QString& text);
    // A phone field's country (0 primary, 1 mobile, 2 other), by its index in `countries`.
    Q_INVOKABLE void pickPhoneCountry(int phone, int index);
    Q_INVOKABLE void pickCountry(int index);
    Q_INVOKABLE void choose(int value);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void closeDialog();
    Q_INVOKABLE void reviewSimilar();

    // The page's result after a save, as the opener reads it.
    static ContactFormResult resultOf(const ContactFormRequest& request,
                                      const AddContactBloc& bloc);

protected:
    void build(ContactsScope& scope) override;

private:
    void show(const AddContactState& state);
    ContactFormRequest _request;
    std::vector<std::pair<std::string, std::string>> _countries;  // ISO code, name
    Match _dialog = NoMatch;
    std::vector<Contact> _similar;
    int _countryIndex = -1;
    bool _closed = false;
    OwnedHolder<AddContactBloc> _bloc;
};

}  // namespace vennari
