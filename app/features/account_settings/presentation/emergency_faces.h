// QML faces of the emergency address pages: the list (EmergencyAddresses), the address search
// (AddressSearch) and the add-or-edit form (EmergencyForm). Each reads the application-wide
// EmergencyAddressBloc of the AccountSettingsScope attached to its engine; without a scope it
// shows nothing. UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/core/state/scoped_face.h"
#include "app/core/state/state_holder_face.h"
#include "app/features/account_settings/domain/location.h"
#include "app/features/account_settings/presentation/account_settings_scope.h"

namespace vennari {

namespace emergency {
// The address as the list shows it: street, detail, city and ZIP, state and country; empty
// parts (and parts that read "null") left out, each line but the last ending in a comma.
QString addressLines(const LocationAddress& address);
// A suggestion's two lines: the first two comma-separated parts, then the rest. `card` joins
// the first two with ", " and trims the second line's start (the picked suggestion's card);
// otherwise they are joined with one blank.
std::pair<QString, QString> suggestionLines(const std::string& text, bool card);
}  // namespace emergency

class LocationRowsModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { NameRole = FirstRole, LinesRole, PhoneRole, EditableRole, ActiveRole };
    explicit LocationRowsModel(QObject* parent = nullptr);
    void setRows(const std::vector<emergency::Location>& locations, const QString& activeId);
    const emergency::Location* at(int row) const;

private:
    std::vector<emergency::Location> _locations;
};

class EmergencyAddressesFace : public vennari::ScopedFace,
                               public vennari::ScopeOf<AccountSettingsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(EmergencyAddresses)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY stateChanged)
    Q_PROPERTY(QString activeName READ activeName NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* locations READ locations CONSTANT)
public:
    explicit EmergencyAddressesFace(QObject* parent = nullptr);
    bool loaded() const;
    bool busy() const;
    bool canAdd() const;
    QString activeName() const;
    QAbstractListModel* locations() { return &_rows; }

    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void addNew();
    Q_INVOKABLE void back();
    // The page is in sight again: the search or form that covered it has gone.
    Q_INVOKABLE void shownAgain();

protected:
    void build(AccountSettingsScope& scope) override;

private:
    void refresh();
    LocationRowsModel _rows;
    Subscription _state;
};

class SuggestionRowsModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { MainRole = FirstRole, DetailRole };
    explicit SuggestionRowsModel(QObject* parent = nullptr);
    void setRows(std::vector<emergency::SearchedPlace> places);

private:
    std::vector<emergency::SearchedPlace> _places;
};

class AddressSearchFace : public vennari::ScopedFace,
                          public vennari::ScopeOf<AccountSettingsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(AddressSearch)
    // What shows under the box.
    Q_PROPERTY(Mode mode READ mode NOTIFY stateChanged)
    Q_PROPERTY(QString pickedTitle READ pickedTitle NOTIFY stateChanged)
    Q_PROPERTY(QString pickedDetail READ pickedDetail NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* suggestions READ suggestions CONSTANT)
public:
    // At most this many suggestions show.
    static constexpr int kShown = 3;
    // Nothing, a search running, its suggestions, or the place picked from them.
    enum Mode { Idle, Searching, Results, Picked };
    Q_ENUM(Mode)
    explicit AddressSearchFace(QObject* parent = nullptr);
    Mode mode() const;
    QString pickedTitle() const;
    QString pickedDetail() const;
    QAbstractListModel* suggestions() { return &_rows; }

    // Every change of the box: the search goes out once typing has paused.
    Q_INVOKABLE void textEdited(const QString& text);
    Q_INVOKABLE void pick(int row);
    Q_INVOKABLE void addDetails();
    Q_INVOKABLE void back();

protected:
    void build(AccountSettingsScope& scope) override;

private:
    void refresh();
    void search();
    SuggestionRowsModel _rows;
    QTimer _pause;
    QString _text;
    bool _searchedOnce = false;
    Subscription _state;
};

class PhoneChoicesModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { NumberRole = FirstRole, ChoosableRole };
    explicit PhoneChoicesModel(QObject* parent = nullptr);
    void setRows(std::vector<std::string> numbers);
    const std::string* at(int row) const;

private:
    std::vector<std::string> _numbers;
};

class EmergencyFormFace : public vennari::ScopedFace,
                          public vennari::ScopeOf<AccountSettingsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(EmergencyForm)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString address1 READ address1 NOTIFY stateChanged)
    Q_PROPERTY(QString address2 READ address2 NOTIFY stateChanged)
    Q_PROPERTY(QString city READ city NOTIFY stateChanged)
    Q_PROPERTY(QString zipCode READ zipCode NOTIFY stateChanged)
    Q_PROPERTY(bool hasPhoneField READ hasPhoneField NOTIFY stateChanged)
    Q_PROPERTY(QString phoneNumber READ phoneNumber NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* phones READ phones CONSTANT)
    Q_PROPERTY(bool choicesShown READ choicesShown NOTIFY stateChanged)
    Q_PROPERTY(QStringList stateNames READ stateNames NOTIFY stateChanged)
    Q_PROPERTY(int stateIndex READ stateIndex NOTIFY stateChanged)
    Q_PROPERTY(QStringList countryNames READ countryNames NOTIFY stateChanged)
    Q_PROPERTY(int countryIndex READ countryIndex NOTIFY stateChanged)
    Q_PROPERTY(QString titleError READ titleError NOTIFY stateChanged)
    Q_PROPERTY(QString phoneError READ phoneError NOTIFY stateChanged)
    Q_PROPERTY(QString address1Error READ address1Error NOTIFY stateChanged)
    Q_PROPERTY(QString cityError READ cityError NOTIFY stateChanged)
    Q_PROPERTY(QString stateError READ stateError NOTIFY stateChanged)
    Q_PROPERTY(QString countryError READ countryError NOTIFY stateChanged)
    Q_PROPERTY(QString zipError READ zipError NOTIFY stateChanged)
public:
    explicit EmergencyFormFace(QObject* parent = nullptr);
    // The page goes away: a save still waiting for the service closes no other page.
    ~EmergencyFormFace() override;
    QString title() const;
    QString address1() const;
    QString address2() const;
    QString city() const;
    QString zipCode() const;
    bool hasPhoneField() const;
    QString phoneNumber() const;
    QAbstractListModel* phones() { return &_phones; }
    bool choicesShown() const;
    QStringList stateNames() const;
    int stateIndex() const;
    QStringList countryNames() const;
    int countryIndex() const;
    QString titleError() const { return _errors.title; }
    QString phoneError() const { return _errors.phone; }
    QString address1Error() const { return _errors.address1; }
    QString cityError() const { return _errors.city; }
    QString stateError() const { return _errors.state; }
    QString countryError() const { return _errors.country; }
    QString zipError() const { return _errors.zip; }

    // 0 title, 1 address line 1, 2 address line 2, 3 city, 4 ZIP code.
    Q_INVOKABLE void setText(int field, const QString& text);
    Q_INVOKABLE void choosePhone(int row);
    Q_INVOKABLE void chooseState(int index);
    Q_INVOKABLE void chooseCountry(int index);
    // Checks every field; only a form that passes is saved.
    Q_INVOKABLE void save();
    Q_INVOKABLE void discard();
    Q_INVOKABLE void back();

protected:
    void build(AccountSettingsScope& scope) override;

private:
    void refresh();
    struct Errors {
        QString title, phone, address1, city, state, country, zip;
        bool any() const;
    };
    PhoneChoicesModel _phones;
    Errors _errors;
    Subscription _state;
};

}  // namespace vennari
