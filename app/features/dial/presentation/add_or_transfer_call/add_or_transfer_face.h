// AddOrTransferFace: the state holder and QML face of the add-to-call and transfer panel of one
// call. It shows the colleagues, the contacts and a keypad for an external number, pages the
// lists as they scroll, and turns a press into the call state holder's event: a further call
// for ADD TO CALL, or, for TRANSFER, the choice between a blind and an attended transfer of the
// call the panel was opened for (never another call that rang in meanwhile).
//
// UI thread. Owned by the QML object tree; the call scope and the directory it names outlive
// it. The face keeps no call: it names the call by id and reads it from the call state holder.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <string>

#include "app/features/dial/bloc/call/call_info.h"
#include "app/features/dial/presentation/add_or_transfer_call/add_or_transfer_rows.h"
#include "app/features/dial/presentation/call_face.h"
#include "platform/clock/clock.h"

namespace vennari::dial {

class PartyDirectory;

class AddOrTransferFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(AddOrTransfer)
    // "add" or "transfer", and the call's session id: set by the panel's host.
    Q_PROPERTY(QString action READ action WRITE setAction NOTIFY stateChanged)
    Q_PROPERTY(QString callId READ callId WRITE setCallId NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* colleagues READ colleagues CONSTANT)
    Q_PROPERTY(QAbstractListModel* contacts READ contacts CONSTANT)
    // 0 colleagues, 1 contacts, 2 keypad.
    Q_PROPERTY(int tab READ tab NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    // The keypad tab's number, and whether it can be acted on.
    Q_PROPERTY(QString number READ number NOTIFY stateChanged)
    Q_PROPERTY(bool numberReady READ numberReady NOTIFY stateChanged)
    Q_PROPERTY(QString actionText READ actionText NOTIFY stateChanged)
    // The transfer choice for the party pressed.
    Q_PROPERTY(bool dialogShown READ dialogShown NOTIFY stateChanged)
    Q_PROPERTY(QString dialogQuestion READ dialogQuestion NOTIFY stateChanged)

public:
    static constexpr const char* kContactsWait = "contacts_debounce";
    static constexpr auto kContactsWaitTime = std::chrono::milliseconds(200);
    static constexpr auto kRedundantAdd = std::chrono::seconds(1);

    explicit AddOrTransferFace(QObject* parent = nullptr);
    ~AddOrTransferFace() override;

    QString action() const { return _nav == CallNav::ADD_TO_CALL ? "add" : "transfer"; }
    void setAction(const QString& action);
    QString callId() const { return QString::fromStdString(_callId); }
    void setCallId(const QString& id);
    QAbstractListModel* colleagues() { return &_colleagueRows; }
    QAbstractListModel* contacts() { return &_contactRows; }
    int tab() const { return _tab; }
    QString title() const;
    QString number() const { return QString::fromStdString(_number); }
    bool numberReady() const;
    QString actionText() const;
    bool dialogShown() const { return _pending.has_value(); }
    QString dialogQuestion() const;

    Q_INVOKABLE void selectTab(int tab);
    Q_INVOKABLE void pressColleague(int row);
    Q_INVOKABLE void pressContact(int row);
    Q_INVOKABLE void pressKey(const QString& key);
    Q_INVOKABLE void erase();
    Q_INVOKABLE void pressNumber();
    // The lists' scroll position and its maximum.
    Q_INVOKABLE void colleaguesScrolled(qreal offset, qreal maxExtent);
    Q_INVOKABLE void contactsScrolled(qreal offset, qreal maxExtent);
    Q_INVOKABLE void blindTransfer();
    Q_INVOKABLE void attendedTransfer();
    Q_INVOKABLE void cancelTransfer();

signals:
    // The panel has done its work and closes (the call screen shows the call again).
    void finished();

protected:
    void build(CallScope& scope) override;

private:
    struct Pending {
        callbloc::Json party;
        // Where the party was chosen, reported with the transfer once it is chosen; none: not
        // reported (a contact row).
        const char* pageSource = nullptr;
    };
    void refresh();
    std::optional<callbloc::CallInfo> panelCall() const;
    // The party pressed: a further call, or the transfer choice for it.
    void act(callbloc::Json party, const char* pageSource);
    // `transferred`: the transfer went out, and the recording control starts over with it.
    void endTransferChoice(bool transferred);
    void trackTransfer();

    CallNav _nav = CallNav::ADD_TO_CALL;
    std::string _callId;
    int _tab = 0;
    std::string _number;
    PartyListModel _colleagueRows;
    PartyListModel _contactRows;
    std::vector<teammates::Teammate> _colleagues;
    std::vector<Contact> _contacts;
    std::optional<Pending> _pending;
    std::optional<MonotonicTime> _lastColleagueAdd;
    PartyDirectory* _directory = nullptr;
    std::unique_ptr<Debouncer> _waits;
    Subscription _changes;
};

}  // namespace vennari::dial
