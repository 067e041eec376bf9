// The dial pad's caller-ID selector: the number the user's calls go out with, and the sheet of
// the user's numbers to pick another from. CallerIdSource is what the selector reads and sends
// (the user state holder's numbers, bound by the session; a fake in tests); CallerIdFace is its
// QML face with the sheet's list model.
//
// UI thread. The face is owned by the QML object tree, the source by the session, which outlives
// the engine's objects.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/core/state/subscription.h"
#include "app/features/auth/user/bloc/user_phone_numbers_bloc.h"
#include "app/features/dial/presentation/call_face.h"

namespace vennari::dial {

class CallerIdSource {
public:
    virtual ~CallerIdSource() = default;
    virtual const UserPhoneNumbersState& numbers() const = 0;
    virtual Subscription listen(std::function<void(const UserPhoneNumbersState&)> onState) = 0;
    // Asks for the user's numbers again (OnFetchUsersPhoneNumbersEvent).
    virtual void fetch() = 0;
    // Makes the number the default (OnUpdateDefaultPhoneNumberEvent).
    virtual void choose(const user::PhoneNumber& number) = 0;
    // The stored user's default outbound caller id and the name of its default number: what
    // the selector shows until the numbers name a default.
    virtual std::optional<std::string> storedCallerId() const = 0;
    virtual std::optional<std::string> storedCallerName() const = 0;
};

struct CallerIdRow {
    QString name;
    QString number;     // as the sheet shows it
    QString ownership;  // "Private", "Shared", "Pre Provisioned", or empty
    bool isDefault = false;
    QString flag;  // the number's country flag; empty: the call icon
};

// The sheet's order: private numbers first, then the others, each group in the given order.
std::vector<user::PhoneNumber> privateNumbersFirst(std::vector<user::PhoneNumber> numbers);
// "PRIVATE" -> "Private", "PRE_PROVISIONED" -> "Pre Provisioned"; none -> "".
QString ownershipLabel(const std::optional<std::string>& ownershipType);

class CallerIdListModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { NameRole = FirstRole, NumberRole, OwnershipRole, IsDefaultRole, FlagRole };
    explicit CallerIdListModel(QObject* parent = nullptr);
    void setRows(const std::vector<CallerIdRow>& rows);
};

class CallerIdFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallerIdFace)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(QString number READ number NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // The sheet lists the numbers; otherwise it says there are none.
    Q_PROPERTY(bool hasNumbers READ hasNumbers NOTIFY stateChanged)
    Q_PROPERTY(vennari::dial::CallerIdListModel* numbers READ numbersModel CONSTANT)

public:
    explicit CallerIdFace(QObject* parent = nullptr);
    ~CallerIdFace() override;

    // The selector shows only with a source of numbers.
    bool available() const override { return _source != nullptr; }
    QString name() const;
    QString number() const;
    bool loading() const;
    bool hasNumbers() const;
    CallerIdListModel* numbersModel() { return &_model; }

    // The selector was tapped: the numbers are fetched again while the sheet opens.
    Q_INVOKABLE void open();
    // The sheet's row `row` was picked.
    Q_INVOKABLE void choose(int row);

protected:
    void build(CallScope& scope) override;

private:
    // `announce`: a new state, whose outcome of a change is toasted.
    void onNumbers(const UserPhoneNumbersState& state, bool announce);

    CallerIdSource* _source = nullptr;
    std::vector<user::PhoneNumber> _shown;  // the sheet's rows, in order
    CallerIdListModel _model;
    // A failure is reported as a failed change only after the user picked a number.
    bool _choosing = false;
    Subscription _states;
};

}  // namespace vennari::dial
