// QML faces of the side menu and the settings pages: the menu (SideMenu), the settings hub
// (SettingsHub), the support page (Support) and the profile page with its editor (Profile).
// They read the SettingsScope that the session attached to the engine; without one they show
// nothing. The menu's and the hub's rows are SettingsRowsModels: each row is listed only when
// this build draws its page. UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <memory>
#include <string>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/core/state/scoped_face.h"
#include "app/core/state/state_holder_face.h"
#include "app/features/auth/user/bloc/user_state.h"
#include "app/features/settings/presentation/settings_scope.h"

namespace vennari {

class ProfileBloc;
class CallSettingsBloc;

// One row of the menu or tile of the hub: what it shows and what a tap does.
struct SettingsRow {
    const char* key;
    const char* label;
    const char* icon;  // its picture, relative to the views (an asset of the module)
    const char* path;
    bool screenEvent;       // analytics: screen (true) or track (false)
    const char* analytics;  // the event or screen name
    bool chevron = true;    // ends with the forward chevron
};

class SettingsRowsModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        KeyRole = RowListModel::KeyRole,
        LabelRole = FirstRole,
        IconRole,
        PathRole,
        ChevronRole
    };
    explicit SettingsRowsModel(QObject* parent = nullptr);
    void setRows(std::vector<SettingsRow> rows);
    const SettingsRow* find(const QString& key) const;

private:
    std::vector<SettingsRow> _entries;
};

// The user's name, company and picture as the menu's header and the profile draw them.
struct UserHeader {
    bool present = false;
    QString fullName;
    QString companyName;
    QString initials;
    QString imageUrl;
};

class SideMenuFace : public vennari::ScopedFace, public vennari::ScopeOf<SettingsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(SideMenu)
    Q_PROPERTY(bool open READ open NOTIFY stateChanged)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY stateChanged)
    Q_PROPERTY(QString fullName READ fullName NOTIFY stateChanged)
    Q_PROPERTY(QString companyName READ companyName NOTIFY stateChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY stateChanged)
    // The user's picture (its store trusted by the views' network guard); empty: none.
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY stateChanged)
    Q_PROPERTY(bool profileShown READ profileShown NOTIFY stateChanged)
    Q_PROPERTY(bool signOutReady READ signOutReady NOTIFY stateChanged)
    Q_PROPERTY(bool confirmingSignOut READ confirmingSignOut NOTIFY stateChanged)
    Q_PROPERTY(QString versionText READ versionText NOTIFY stateChanged)
    // The settings pages' rows, which scroll; below them the developer options and help, which
    // stay in sight.
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(QAbstractListModel* pinnedRows READ pinnedRows CONSTANT)

public:
    explicit SideMenuFace(QObject* parent = nullptr);
    bool open() const;
    bool hasUser() const { return _header.present; }
    QString fullName() const { return _header.fullName; }
    QString companyName() const { return _header.companyName; }
    QString initials() const { return _header.initials; }
    QString imageUrl() const { return _header.imageUrl; }
    bool profileShown() const;
    bool signOutReady() const;
    bool confirmingSignOut() const { return _confirming; }
    QString versionText() const;
    QAbstractListModel* rows() { return &_rows; }
    QAbstractListModel* pinnedRows() { return &_pinned; }

    Q_INVOKABLE void openMenu();
    Q_INVOKABLE void closeMenu();
    Q_INVOKABLE void openProfile();
    Q_INVOKABLE void openRow(const QString& key);
    // "LOG OUT": closes the menu and asks; the answer signs out or not.
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void confirmSignOut();
    Q_INVOKABLE void cancelSignOut();
    // Ctrl+D: diagnostic logging on or off, which shows or hides the developer options.
    Q_INVOKABLE void toggleLogging();

protected:
    void build(SettingsScope& scope) override;

private:
    void refresh();
    SettingsRowsModel _rows;
    SettingsRowsModel _pinned;
    UserHeader _header;
    bool _confirming = false;
    Subscription _user;
    Subscription _fetch;
    Subscription _logging;
};

// A settings page over the SettingsScope: its back arrow leaves the page.
class SettingsPageFace : public vennari::ScopedFace, public vennari::ScopeOf<SettingsScope> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using ScopedFace::ScopedFace;
    Q_INVOKABLE void back();
};

class SettingsHubFace : public vennari::SettingsPageFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsHub)
    Q_PROPERTY(QAbstractListModel* tiles READ tiles CONSTANT)
public:
    explicit SettingsHubFace(QObject* parent = nullptr);
    QAbstractListModel* tiles() { return &_tiles; }
    Q_INVOKABLE void openTile(const QString& key);
    // Ctrl+D: diagnostic logging on or off, which shows or hides the developer options.
    Q_INVOKABLE void toggleLogging();

protected:
    void build(SettingsScope& scope) override;

private:
    SettingsRowsModel _tiles;
    Subscription _logging;
};

// The support page's six help-centre articles.
class SupportArticlesModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { TitleRole = FirstRole, UrlRole, TintRole, IconRole };
    explicit SupportArticlesModel(QObject* parent = nullptr);
    void setOrigin(const std::string& origin);
    // The article's analytics event for its address; empty for an address not in the list.
    static std::string eventFor(const std::string& origin, const std::string& url);
};

class SupportFace : public vennari::SettingsPageFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(Support)
    Q_PROPERTY(QAbstractListModel* articles READ articles CONSTANT)
public:
    explicit SupportFace(QObject* parent = nullptr);
    QAbstractListModel* articles() { return &_articles; }
    // The tile's analytics event, then the article in the browser.
    Q_INVOKABLE void openArticle(const QString& url);

protected:
    void build(SettingsScope& scope) override;

private:
    SupportArticlesModel _articles;
};

// One of the profile's direct numbers as its row shows it.
struct ProfileNumber {
    QString number;  // formatted
    QString flag;    // the flag of its locale's country; empty: none
    QString stored;  // as stored, for the copy action
    bool operator==(const ProfileNumber&) const = default;
};

// The profile's direct numbers: "Main number" first, "Additional number" for the others.
class ProfileNumbersModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { LabelRole = FirstRole, NumberRole, FlagRole };
    explicit ProfileNumbersModel(QObject* parent = nullptr);
    void setNumbers(std::vector<ProfileNumber> numbers);
    const ProfileNumber* at(int row) const;

    // The flag of a locale's country as its two regional-indicator letters ("en-GB": the
    // British flag); empty for a locale without a two-letter region.
    static QString flagOf(const std::string& locale);

private:
    std::vector<ProfileNumber> _numbers;
};

class ProfileFace : public vennari::SettingsPageFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(Profile)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(QString fullName READ fullName NOTIFY stateChanged)
    Q_PROPERTY(QString firstName READ firstName NOTIFY stateChanged)
    Q_PROPERTY(QString lastName READ lastName NOTIFY stateChanged)
    Q_PROPERTY(QString companyName READ companyName NOTIFY stateChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY stateChanged)
    // The stored picture (its store trusted by the views' network guard); empty: none.
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY stateChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY stateChanged)
    Q_PROPERTY(QString extension READ extension NOTIFY stateChanged)
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY stateChanged)
    Q_PROPERTY(bool hasNumbers READ hasNumbers NOTIFY stateChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* numbers READ numbers CONSTANT)
    // The editor's locale picker: "System Default", then the countries by name; the shown
    // choice is the one picked in this editor, else the user's own setting.
    Q_PROPERTY(QStringList localeOptions READ localeOptions CONSTANT)
    Q_PROPERTY(int localeIndex READ localeIndex NOTIFY stateChanged)
    // The editor's picture: the file picked in it, else the stored picture; empty: none.
    Q_PROPERTY(QString editorPicture READ editorPicture NOTIFY stateChanged)
    Q_PROPERTY(bool canPickPicture READ canPickPicture CONSTANT)
    // Whether a number's copy action and the e-mail's link work in this build.
    Q_PROPERTY(bool canCopyNumbers READ canCopyNumbers NOTIFY stateChanged)
    Q_PROPERTY(bool canOpenEmail READ canOpenEmail NOTIFY stateChanged)

public:
    explicit ProfileFace(QObject* parent = nullptr);
    ~ProfileFace() override;
    bool loaded() const;
    QString fullName() const;
    QString firstName() const;
    QString lastName() const;
    QString companyName() const;
    QString initials() const;
    QString imageUrl() const;
    QString localeName() const;
    QString extension() const;
    QString email() const;
    QString planName() const;
    bool hasNumbers() const;
    bool editing() const;
    bool saving() const;
    QString error() const;
    QAbstractListModel* numbers() { return &_numbers; }
    QStringList localeOptions() const;
    int localeIndex() const;
    QString editorPicture() const;
    bool canPickPicture() const;
    bool canCopyNumbers() const;
    bool canOpenEmail() const;

    ProfileBloc* bloc() { return _bloc.get(); }

    Q_INVOKABLE void openEditor();
    Q_INVOKABLE void closeEditor();
    Q_INVOKABLE void save(const QString& firstName, const QString& lastName);
    // The row of localeOptions picked: its locale goes with the next save.
    Q_INVOKABLE void chooseLocale(int index);
    // The picture box: a file dialog, whose picked file goes with the next save.
    Q_INVOKABLE void pickPicture();
    Q_INVOKABLE void choosePicture(const QString& path);
    // The number of row `row` on the clipboard, as stored; the user is told.
    Q_INVOKABLE void copyNumber(int row);
    // The e-mail address in the desktop's mail program.
    Q_INVOKABLE void openEmail();

protected:
    void build(SettingsScope& scope) override;

private:
    void refresh();
    OwnedHolder<ProfileBloc> _bloc;
    ProfileNumbersModel _numbers;
    // The name, company, initials and picture, worked out as for the menu's header.
    UserHeader _header;
};

// The call settings page: click-to-call device, auto answer, and the two forwardings.
class CallSettingsFace : public vennari::SettingsPageFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallSettings)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(int deviceIndex READ deviceIndex NOTIFY stateChanged)
    Q_PROPERTY(bool autoAnswerShown READ autoAnswerShown NOTIFY stateChanged)
    Q_PROPERTY(bool autoAnswerChangeable READ autoAnswerChangeable NOTIFY stateChanged)
    Q_PROPERTY(QString autoAnswerTip READ autoAnswerTip NOTIFY stateChanged)
    Q_PROPERTY(bool alwaysForward READ alwaysForward NOTIFY stateChanged)
    Q_PROPERTY(bool ifBusyForward READ ifBusyForward NOTIFY stateChanged)
    Q_PROPERTY(bool alwaysExternal READ alwaysExternal NOTIFY stateChanged)
    Q_PROPERTY(bool ifBusyExternal READ ifBusyExternal NOTIFY stateChanged)
    Q_PROPERTY(QString alwaysLabel READ alwaysLabel NOTIFY stateChanged)
    Q_PROPERTY(QString ifBusyLabel READ ifBusyLabel NOTIFY stateChanged)
    Q_PROPERTY(QString alwaysNumber READ alwaysNumber NOTIFY stateChanged)
    Q_PROPERTY(QString ifBusyNumber READ ifBusyNumber NOTIFY stateChanged)
    // Why a switched-on forwarding's number cannot be saved; empty when it can.
    Q_PROPERTY(QString alwaysNumberError READ alwaysNumberError NOTIFY stateChanged)
    Q_PROPERTY(QString ifBusyNumberError READ ifBusyNumberError NOTIFY stateChanged)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // The number fields' country picker: each country with its dial code, by name.
    Q_PROPERTY(QStringList countryOptions READ countryOptions CONSTANT)
    Q_PROPERTY(int countryIndex READ countryIndex NOTIFY stateChanged)
    Q_PROPERTY(QString numberHint READ numberHint NOTIFY stateChanged)

public:
    explicit CallSettingsFace(QObject* parent = nullptr);
    ~CallSettingsFace() override;
    bool loaded() const;
    // 0: "Deskphone", 1: "Softphone".
    int deviceIndex() const;
    // What the auto-answer switch shows: off while it cannot be changed.
    bool autoAnswerShown() const;
    bool autoAnswerChangeable() const;
    QString autoAnswerTip() const;
    bool alwaysForward() const;
    bool ifBusyForward() const;
    bool alwaysExternal() const;
    bool ifBusyExternal() const;
    QString alwaysLabel() const;
    QString ifBusyLabel() const;
    QString alwaysNumber() const;
    QString ifBusyNumber() const;
    QString alwaysNumberError() const;
    QString ifBusyNumberError() const;
    bool saveEnabled() const;
    bool saving() const;
    QString error() const;
    QStringList countryOptions() const;
    int countryIndex() const;
    // The mask of the number fields, as the empty field shows it.
    QString numberHint() const;

    Q_INVOKABLE void chooseCountry(int index);
    Q_INVOKABLE void selectDevice(int index);
    Q_INVOKABLE void setAutoAnswer(bool on);
    Q_INVOKABLE void setAlwaysForward(bool on);
    Q_INVOKABLE void setIfBusyForward(bool on);
    // The forward-type dropdown's one entry, "External number".
    Q_INVOKABLE void chooseExternalNumber();
    Q_INVOKABLE void setAlwaysNumber(const QString& text);
    Q_INVOKABLE void setIfBusyNumber(const QString& text);
    Q_INVOKABLE void save();

protected:
    void build(SettingsScope& scope) override;

private:
    // What a field shows for `typed`: the country's mask applied, except that a deletion is not
    // filled up again.
    std::string masked(const QString& typed, const std::string& before) const;
    OwnedHolder<CallSettingsBloc> _bloc;
};

}  // namespace vennari
