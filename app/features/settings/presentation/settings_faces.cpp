/*
 * Builds what QML shows for the side menu, the settings hub, the support page and the profile
 * page. A face gets its SettingsScope in build(), subscribes there to the blocs it follows, and
 * recomputes its rows or header when they report a change; stateChanged then makes QML read the
 * getters again. Taps go the other way: a key or address from QML is looked up in the face's own
 * list, and a match leads to an analytics call and then a page or link. Profile edits travel as
 * events to ProfileBloc and come back as its state. Without a scope the getters give empty or
 * false values and the actions that need one do nothing.
 */
#include "app/features/settings/presentation/settings_faces.h"

#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/components/view_network_guard.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/logging/bloc/logging_bloc.h"
#include "app/features/settings/bloc/profile_settings/profile_bloc.h"
#include "app/features/settings/presentation/settings_faces_support.h"
#include "app/features/settings/presentation/settings_scope.h"
#include "app/utils/initial_util.h"
#include "app/utils/phone_number_formatter.h"
#include "app/utils/restrictions/feature_restrictions.h"

namespace vennari {

using namespace settings_faces_detail;

namespace {

// The side menu's rows 2 to 9, top to bottom, with their icons (the views' assets).
constexpr SettingsRow kMenuRows[] = {
    {"audio", "AUDIO SETTINGS", "assets/images/audio_settings.svg", "/settings/audio-settings",
     false, "Audio Settings"},
    {"callSummary", "CALL INTELLIGENCE", "assets/images/ai.svg", "/settings/call-summary", false,
     "clickOnCallSummarySettings"},
    {"callSettings", "CALL SETTINGS", "assets/images/ic_settings_call_forwarding.svg",
     "/settings/call-settings", false, "Click OnCallSettings"},
    {"crm", "CRM INTEGRATIONS", "assets/images/crm.svg", "/crm-settings", true, "crmSettings"},
    {"emergency", "EMERGENCY INFO", "assets/images/ic_emergency_info.svg",
     "/settings/emergency-information", false, "Click OnEmergencyInformation"},
    {"voicemail", "VOICEMAIL", "assets/images/ic_voicemail32.svg", "/voicemail", true,
     "voicemailSettings"},
    {"developer", "DEVELOPER OPTIONS", "assets/images/ic_bug_outlined.svg",
     "/settings/developer-options", false, "click_on_debugging_settings"},
    // Help and support ends without a chevron.
    {"help", "HELP & SUPPORT", "assets/images/ic_help.svg", "/help-and-support", true, "help",
     false},
};

// The settings hub's tiles, top to bottom.
constexpr SettingsRow kHubTiles[] = {
    {"callSummary", "CALL INTELLIGENCE", "assets/images/ic_settings_call_summary.svg",
     "/settings/call-summary", false, "clickOnCallSummarySettings"},
    {"callSettings", "CALL SETTINGS", "assets/images/ic_settings_call_forwarding.svg",
     "/settings/call-settings", false, "Click OnCallSettings"},
    {"audio", "AUDIO SETTINGS", "assets/images/audio_settings.svg", "/settings/audio-settings",
     false, "Audio Settings"},
    {"emergency", "EMERGENCY INFO", "assets/images/ic_settings_emergency_info.svg",
     "/settings/emergency-information", false, "Click OnEmergencyInformation"},
    {"developer", "DEVELOPER OPTIONS", "assets/images/ic_bug_outlined.svg",
     "/settings/developer-options", false, "click_on_debugging_settings"},
};

// The developer options are listed while diagnostic logging is on (Ctrl+D switches it).
bool loggingEnabled() {
    // The same shared instance that the faces listen to and toggle, so a list rebuilt in a logging
    // listener agrees with the switch.
    return LoggingBloc::instance().state().isEnabled;
}

// A row needs its page in this build first; two keys then carry a further condition. "crm" needs a
// stored user whose plan does not restrict CRM contacts, "developer" needs logging on. The tests
// go by key, so renaming a key in the tables without changing it here drops its condition.
bool rowShown(const SettingsRow& row, SettingsScope& scope) {
    if (!scope.hasPage(row.path))
        return false;
    auto& user = scope.user();
    const std::string key = row.key;
    if (key == "crm")
        return user.storedUser() &&
               !FeatureRestrictions::isPlanLevelRestriction(user, RestrictedFeature::crmContacts);
    if (key == "developer")
        return loggingEnabled();
    return true;
}

// Filters a table without changing its order. The rows are copied, but their strings are pointers
// to literals, so the copies stay valid for the life of the program.
template <std::size_t N>
std::vector<SettingsRow> shownRows(const SettingsRow (&table)[N], SettingsScope& scope) {
    std::vector<SettingsRow> rows;
    for (const auto& row : table)
        if (rowShown(row, scope))
            rows.push_back(row);
    return rows;
}

// A picture address the service gave, as a view may load it: its picture store is trusted by
// the views' network guard first. Empty stays empty.
QString pictureForView(const std::string& url) {
    const QString address = text(url).trimmed();
    // The address is trimmed before this test, so one made of spaces counts as empty and does not
    // reach the guard.
    if (!address.isEmpty())
        ViewNetworkGuard::trust(QUrl(address));
    return address;
}

// A menu row's or hub tile's tap: its analytics call, then its page; nothing without a scope.
void openPageOf(SettingsScope* scope, const SettingsRow& row) {
    // The scope is a pointer here because a tap can arrive while the face has none.
    if (!scope)
        return;
    if (row.screenEvent)
        scope->screen(row.analytics);
    else
        scope->track(row.analytics);
    scope->push(row.path);
}

// Shared by the menu and the profile page so that both draw the same name and picture. Without a
// user it returns the default header: present is false and the texts are empty, which is what
// hasUser() reports to QML.
UserHeader headerOf(const std::optional<User>& user) {
    UserHeader header;
    if (!user)
        return header;
    header.present = true;
    header.fullName = text(user->fullName()).trimmed();
    header.companyName = text(user->companyName.value_or(""));
    header.initials = text(initialUtil(user->firstName, user->lastName));
    header.imageUrl = user->image ? pictureForView(user->image->url) : QString();
    return header;
}

// One help-centre tile. The path starts with a slash and is appended to the origin as it stands,
// so the origin has to come without a trailing slash.
struct SupportArticle {
    const char* title;
    const char* path;
    const char* event;
    const char* tint;
    const char* icon;
};

constexpr SupportArticle kArticles[] = {
    {"Product (Features)", "/hc/en-gb/categories/13257048543889-Product-Features-",
     "Click OnProductFeatures Tile", "#6e4afc", "assets/images/product_features.svg"},
    {"Integrations", "/hc/en-gb/categories/13261603561233-Integrations",
     "Click OnIntegrations Tile", "#1b96ff", "assets/images/integrations.svg"},
    {"Supported Hardware", "/hc/en-gb/categories/13261663989649-Supported-Hardware",
     "Click OnSupportedHardware Tile", "#00aa7b", "assets/images/supported_hardware.svg"},
    {"Call Quality", "/hc/en-gb/categories/13261747462929-Call-Quality", "Click OnCallQuality Tile",
     "#e0409b", "assets/images/call_quality.svg"},
    {"Account Management", "/hc/en-gb/categories/13261751255825-Account-Management",
     "Click OnAccountManagement Tile", "#f5a524", "assets/images/account_management.svg"},
    {"Useful Links", "/hc/en-gb/categories/10364363990673-Useful-Links", "Click OnUsefulLinks Tile",
     "#2b2b3a", "assets/images/useful_links.svg"},
};

}  // namespace

// --- rows -------------------------------------------------------------------------------------

SettingsRowsModel::SettingsRowsModel(QObject* parent)
    : RowListModel({"label", "icon", "path", "chevron"}, parent) {}

// Keeps two views of the same rows in the same order: string cells for QML and the SettingsRow
// entries for find(). The cell names must match the roles given in the constructor, with "key"
// supplied by the base class.
void SettingsRowsModel::setRows(std::vector<SettingsRow> rows) {
    std::vector<Row> shown;
    for (const auto& row : rows)
        shown.push_back({{"key", QString::fromLatin1(row.key)},
                         {"label", QString::fromUtf8(row.label)},
                         {"icon", QString::fromLatin1(row.icon)},
                         {"path", QString::fromLatin1(row.path)},
                         {"chevron", row.chevron}});
    // Moved after the loop that reads the rows, and before the base model is updated, so code
    // reacting to that update already finds the new entries.
    _entries = std::move(rows);
    RowListModel::setRows(std::move(shown));
}

// The pointer leads into _entries and is good until the next setRows(); use it at once and do not
// store it. An unknown key gives null, which callers treat as a tap on nothing.
const SettingsRow* SettingsRowsModel::find(const QString& key) const {
    for (const auto& row : _entries)
        if (key == QLatin1String(row.key))
            return &row;
    return nullptr;
}

// --- side menu --------------------------------------------------------------------------------

SideMenuFace::SideMenuFace(QObject* parent) : ScopedFace(parent), _rows(this), _pinned(this) {}

// The subscriptions are held in members, since they must last as long as the face follows the
// blocs. The closing refresh() fills the menu from the present state without waiting for a first
// change.
void SideMenuFace::build(SettingsScope& scope) {
    auto& user = scope.user();
    _user = user.listen([this](const UserState&) { refresh(); });
    // The fetch status affects signOutReady() alone, not the rows or the header, so a signal is
    // enough here and the lists are not rebuilt.
    _fetch = user.isUserFetchedStream().listen(
        [this](const UserFetchStatusEnum&) { Q_EMIT stateChanged(); });
    connect(&scope, &SettingsScope::drawerChanged, this, [this] { refresh(); });
    _logging = LoggingBloc::instance().listen([this](const LoggingState&) { refresh(); });
    refresh();
}

void SideMenuFace::refresh() {
    if (!_scope)
        return;
    _header = headerOf(_scope->user().state().user);
    // The developer options and help stay in sight below the rows that scroll.
    auto rows = shownRows(kMenuRows, *_scope);
    // Moves the two pinned rows to the end and keeps the order within both groups. With audio,
    // crm, developer and help shown, the iterator points at developer: _pinned gets developer and
    // help, _rows gets audio and crm. The string_view matters, as comparing the bare const char*
    // keys would compare addresses instead of text.
    const auto pinned = std::stable_partition(rows.begin(), rows.end(), [](const SettingsRow& row) {
        return std::string_view(row.key) != "developer" && std::string_view(row.key) != "help";
    });
    // The pinned part has to be copied out before the erase below, which removes those rows and
    // invalidates the iterator.
    _pinned.setRows({pinned, rows.end()});
    rows.erase(pinned, rows.end());
    _rows.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

bool SideMenuFace::open() const {
    return _scope && _scope->drawerOpen();
}

bool SideMenuFace::profileShown() const {
    return _scope && _scope->hasPage("/profile");
}

// Any fetch status other than notFetched is enough; the menu does not wait for a particular
// outcome.
bool SideMenuFace::signOutReady() const {
    return _scope && _scope->user().userFetchState() != UserFetchStatusEnum::notFetched;
}

// Version "1.2.3" with build number "45" reads "Version 1.2.3(45)".
QString SideMenuFace::versionText() const {
    if (!_scope)
        return {};
    const auto& hooks = _scope->hooks();
    return text("Version " + hooks.version + "(" + hooks.buildNumber + ")");
}

void SideMenuFace::openMenu() {
    if (_scope)
        _scope->setDrawerOpen(true);
}

void SideMenuFace::closeMenu() {
    if (_scope)
        _scope->setDrawerOpen(false);
}

// The page is checked again here, because QML can call this whatever profileShown last told it.
void SideMenuFace::openProfile() {
    if (!_scope || !profileShown())
        return;
    _scope->screen("profile");
    _scope->push("/profile");
}

// After the partition in refresh() a key sits in one of the two models, so both are searched. A
// key that is no longer listed, such as "developer" once logging is off, opens nothing.
void SideMenuFace::openRow(const QString& key) {
    if (const auto* row = _rows.find(key))
        openPageOf(_scope, *row);
    else if (const auto* pinned = _pinned.find(key))
        openPageOf(_scope, *pinned);
}

// First half of signing out: it sets the pending question and signs nobody out. The signal follows
// the flag so that QML reads confirmingSignOut as true.
void SideMenuFace::signOut() {
    if (!_scope || !signOutReady())
        return;
    _scope->setDrawerOpen(false);
    _confirming = true;
    Q_EMIT stateChanged();
}

// Works only while a question is pending. The flag is cleared before logout(), so a second confirm
// returns early, and logout() comes last so that nothing of the face is used after it.
void SideMenuFace::confirmSignOut() {
    if (!_scope || !_confirming)
        return;
    _confirming = false;
    Q_EMIT stateChanged();
    _scope->logout();
}

void SideMenuFace::cancelSignOut() {
    _confirming = false;
    Q_EMIT stateChanged();
}

// --- settings pages ---------------------------------------------------------------------------

void SettingsPageFace::back() {
    if (_scope)
        _scope->back();
}

// --- settings hub -----------------------------------------------------------------------------

SettingsHubFace::SettingsHubFace(QObject* parent) : SettingsPageFace(parent), _tiles(this) {}

// No tile of the hub depends on the user, so logging is the one thing it follows, unlike the menu.
// The listener holds a reference to the scope, so the subscription must not outlive it.
void SettingsHubFace::build(SettingsScope& scope) {
    _tiles.setRows(shownRows(kHubTiles, scope));
    _logging = LoggingBloc::instance().listen(
        [this, &scope](const LoggingState&) { _tiles.setRows(shownRows(kHubTiles, scope)); });
}

// Changes no tile itself: the list is rebuilt when LoggingBloc reports its new state to the
// listener set in build().
void SettingsHubFace::toggleLogging() {
    LoggingBloc::instance().add(ToggleLoggingEvent{});
}

void SideMenuFace::toggleLogging() {
    LoggingBloc::instance().add(ToggleLoggingEvent{});
}

void SettingsHubFace::openTile(const QString& key) {
    if (const auto* tile = _tiles.find(key))
        openPageOf(_scope, *tile);
}

// --- support ----------------------------------------------------------------------------------

SupportArticlesModel::SupportArticlesModel(QObject* parent)
    : RowListModel({"title", "url", "tint", "icon"}, parent) {}

// Joins origin and path exactly as eventFor() does. The two must stay alike, since QML hands this
// address back when a tile is tapped.
void SupportArticlesModel::setOrigin(const std::string& origin) {
    std::vector<Row> rows;
    for (const auto& article : kArticles)
        rows.push_back({{"title", QString::fromUtf8(article.title)},
                        {"url", text(origin + article.path)},
                        {"tint", QString::fromLatin1(article.tint)},
                        {"icon", QString::fromLatin1(article.icon)}});
    resetRows(std::move(rows));
}

// Compares the whole address, so a different origin, an added slash or a query gives no match.
std::string SupportArticlesModel::eventFor(const std::string& origin, const std::string& url) {
    for (const auto& article : kArticles)
        if (url == origin + article.path)
            return article.event;
    return {};
}

SupportFace::SupportFace(QObject* parent) : SettingsPageFace(parent), _articles(this) {}

void SupportFace::build(SettingsScope& scope) {
    _articles.setOrigin(scope.hooks().helpCentreOrigin);
}

// The address comes from QML, so it is matched against the list built from the current origin; the
// event name found doubles as the proof that it is listed.
void SupportFace::openArticle(const QString& url) {
    if (!_scope)
        return;
    const auto address = url.toStdString();
    const auto event = SupportArticlesModel::eventFor(_scope->hooks().helpCentreOrigin, address);
    if (event.empty())
        return;  // only the listed articles open
    _scope->track(event);
    _scope->openLink(address);
}

// --- profile ----------------------------------------------------------------------------------

ProfileNumbersModel::ProfileNumbersModel(QObject* parent)
    : RowListModel({"label", "number", "flag"}, parent) {}

// An equal list returns early, which spares the view a reset on each refresh(). The comparison
// covers the flag too, so a changed locale still rebuilds the rows.
void ProfileNumbersModel::setNumbers(std::vector<ProfileNumber> numbers) {
    if (numbers == _numbers)
        return;
    std::vector<Row> rows;
    for (const auto& number : numbers)
        rows.push_back({{"label", rows.empty() ? QStringLiteral("Main number")
                                               : QStringLiteral("Additional number")},
                        {"number", number.number},
                        {"flag", number.flag}});
    _numbers = std::move(numbers);
    resetRows(std::move(rows));
}

const ProfileNumber* ProfileNumbersModel::at(int row) const {
    return recordAt(_numbers, row);
}

// Everything after the first dash or underscore must be two letters. "en-GB" and "en_gb" both give
// the flag for GB, while "en" and "zh-Hans-CN" (seven characters after the dash) give an empty
// string.
QString ProfileNumbersModel::flagOf(const std::string& locale) {
    const auto dash = locale.find_first_of("-_");
    if (dash == std::string::npos || locale.size() - dash - 1 != 2)
        return {};
    QString flag;
    for (std::size_t i = dash + 1; i < locale.size(); ++i) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold for non-ASCII bytes.
        const char c = char(std::toupper(static_cast<unsigned char>(locale[i])));
        if (c < 'A' || c > 'Z')
            return {};
        // REGIONAL INDICATOR SYMBOL LETTER A and on.
        flag += QString::fromUcs4(std::u32string(1, char32_t(0x1F1E6 + (c - 'A'))).data(), 1);
    }
    return flag;
}

ProfileFace::ProfileFace(QObject* parent) : SettingsPageFace(parent), _numbers(this) {}

ProfileFace::~ProfileFace() = default;

// The dependencies keep a pointer to the user bloc and a reference to the scope, so ProfileBloc
// must not outlive either. The listener is in place before the load event is added, so the result
// of loading reaches refresh().
void ProfileFace::build(SettingsScope& scope) {
    ProfileBloc::Dependencies deps;
    auto* user = &scope.user();
    deps.storedUser = [user] { return user->storedUser(); };
    deps.updateUser = user->updater();
    deps.service = scope.profileService();
    deps.track = [&scope](const std::string& event) { scope.track(event); };
    _bloc.own(std::make_unique<ProfileBloc>(std::move(deps)),
              [this](const ProfileState&) { refresh(); });
    _bloc->add(OnLoadProfileEvent{});
    refresh();
}

// Rebuilds the numbers and the header from the bloc's state, then signals once. The signal comes
// last because hasNumbers() and the header getters read what is set here.
void ProfileFace::refresh() {
    std::vector<ProfileNumber> numbers;
    if (_bloc && _bloc->state().user)
        for (const auto& number : _bloc->state().user->phoneNumbers) {
            // A number with its calling code: that code's country; else the user's own.
            const auto locale =
                number.number.starts_with("+")
                    ? PhoneNumberFormatter::getLocaleByCountryCode(number.number)
                    : std::optional<std::string>(_scope ? _scope->user().sourceLocale() : "");
            // The formatted text is for show and the raw number goes along for the clipboard. If
            // no locale is found for the calling code, the empty string gives a row without a
            // flag.
            numbers.push_back({text(PhoneNumberFormatter::formatPhoneNumber(number.number)),
                               ProfileNumbersModel::flagOf(locale.value_or("")),
                               text(number.number)});
        }
    _numbers.setNumbers(std::move(numbers));
    _header = headerOf(_bloc.state().user);
    Q_EMIT stateChanged();
}

// Depends on the copy hook being set as well as on the scope; copyNumber() relies on this test
// before calling the hook.
bool ProfileFace::canCopyNumbers() const {
    return _scope && _scope->hooks().copyText;
}

bool ProfileFace::canOpenEmail() const {
    return _scope && _scope->hooks().openLink;
}

void ProfileFace::copyNumber(int row) {
    const auto* number = _numbers.at(row);
    if (!number || !canCopyNumbers())
        return;
    _scope->hooks().copyText(number->stored.toStdString());
    _scope->toast("Phone number copied to clipboard");
}

void ProfileFace::openEmail() {
    const QString address = email();
    if (address.isEmpty() || !canOpenEmail())
        return;
    // The address as the path of a mail link: characters a link reads otherwise are escaped.
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    // The path is taken as decoded text and encoded on output, so a "?" in the address becomes
    // "%3F" and does not start the link's query.
    link.setPath(address);
    _scope->openLink(link.toString(QUrl::FullyEncoded).toStdString());
}

namespace {
// Points into the bloc's current state; read it straight away and do not keep it across an event
// that may replace that state. Null while there is no bloc or no user.
const User* shownUser(const OwnedHolder<ProfileBloc>& bloc) {
    return bloc && bloc->state().user ? &*bloc->state().user : nullptr;
}

// A text field of the user the page shows; empty without one.
QString shownText(const OwnedHolder<ProfileBloc>& bloc, std::string User::*field) {
    const auto* user = shownUser(bloc);
    return user ? text(user->*field) : QString();
}
}  // namespace

bool ProfileFace::loaded() const {
    return _bloc && _bloc->state().kind == ProfileState::Kind::loaded;
}

// Read from the header, which changes in refresh() only, whereas firstName() and lastName() read
// the bloc's state directly.
QString ProfileFace::fullName() const {
    return _header.fullName;
}

QString ProfileFace::firstName() const {
    return shownText(_bloc, &User::firstName);
}

QString ProfileFace::lastName() const {
    return shownText(_bloc, &User::lastName);
}

QString ProfileFace::companyName() const {
    return _header.companyName;
}

QString ProfileFace::initials() const {
    return _header.initials;
}

QString ProfileFace::imageUrl() const {
    return _header.imageUrl;
}

// Names the country of the session user's source locale, not the choice open in the editor, and
// stays empty until a profile user is there.
QString ProfileFace::localeName() const {
    if (!_scope || !shownUser(_bloc))
        return {};
    return text(PhoneNumberFormatter::getCountryNameFromLocale(_scope->user().sourceLocale()));
}

QString ProfileFace::extension() const {
    return shownText(_bloc, &User::extension);
}

QString ProfileFace::email() const {
    return shownText(_bloc, &User::email);
}

// The product's own name wins when it is present; otherwise productName is used, and with neither
// the result is empty.
QString ProfileFace::planName() const {
    const auto* user = shownUser(_bloc);
    if (!user)
        return {};
    if (user->product && user->product->name)
        return text(*user->product->name);
    return text(user->productName.value_or(""));
}

bool ProfileFace::hasNumbers() const {
    return _numbers.rowCount() > 0;
}

bool ProfileFace::editing() const {
    return _bloc && _bloc->state().editing;
}

bool ProfileFace::saving() const {
    return _bloc && _bloc->state().saving;
}

QString ProfileFace::error() const {
    return _bloc ? text(_bloc->state().error) : QString();
}

void ProfileFace::openEditor() {
    if (_bloc)
        _bloc->add(OnOpenEditProfileEvent{});
}

void ProfileFace::closeEditor() {
    if (_bloc)
        _bloc->add(OnCloseEditProfileEvent{});
}

// Carries the two names alone. A locale or picture chosen in the editor has already gone to the
// bloc through its own event.
void ProfileFace::save(const QString& firstName, const QString& lastName) {
    if (_bloc)
        _bloc->add(OnSaveProfileEvent{firstName.toStdString(), lastName.toStdString()});
}

namespace {

struct LocaleChoice {
    std::string tag;  // empty for "System Default"
    std::string name;
};

// "System Default", then each country with the first locale of the formatter's masks whose
// region is the country's; a country without one cannot be chosen and is left out.
const std::vector<LocaleChoice>& localeChoices() {
    // Built once, on the first call. Rows are picked by index, so localeOptions(), localeIndex()
    // and chooseLocale() must all use this one list in this one order.
    static const std::vector<LocaleChoice> choices = [] {
        std::vector<LocaleChoice> list{{"", "System Default"}};
        for (const auto& [region, name] : PhoneNumberFormatter::countryNameMap()) {
            // Already placed at index 0 above, so it is skipped here to avoid a second entry.
            if (region == "System Default")
                continue;
            for (const auto& [tag, mask] : PhoneNumberFormatter::masks()) {
                const auto dash = tag.find('-');
                // For "en-GB" the part after the dash is "GB". The break below keeps one entry per
                // country even if several locales share its region.
                if (dash != std::string_view::npos && tag.substr(dash + 1) == region) {
                    list.push_back({std::string(tag), name});
                    break;
                }
            }
        }
        return list;
    }();
    return choices;
}

// Matches by region and ignores the language: a stored "cy-GB" selects the row whose tag is
// "en-GB". Returns 0 for the system default and -1 when no listed country fits.
int localeChoiceOf(const std::string& tag) {
    if (tag.empty() || tag == "System Default")
        return 0;
    const auto& choices = localeChoices();
    const auto dash = tag.find_first_of("-_");
    const std::string region = dash == std::string::npos ? std::string() : tag.substr(dash + 1);
    // Starts at 1 because entry 0 has an empty tag, whose region would also come out empty and so
    // match a locale that has none.
    for (std::size_t i = 1; i < choices.size(); ++i)
        if (choices[i].tag.substr(choices[i].tag.find('-') + 1) == region)
            return int(i);
    return -1;
}

}  // namespace

QStringList ProfileFace::localeOptions() const {
    QStringList options;
    for (const auto& choice : localeChoices())
        options << text(choice.name);
    return options;
}

// A pick made in the editor wins over the stored setting. Its presence is tested, not its text, so
// picking "System Default" with its empty tag gives 0 and does not fall back to the stored locale.
int ProfileFace::localeIndex() const {
    if (_bloc && _bloc->selectedLocale())
        return localeChoiceOf(*_bloc->selectedLocale());
    const auto* user = shownUser(_bloc);
    if (!user || !user->userSettings || !user->userSettings->locale)
        return 0;
    return localeChoiceOf(*user->userSettings->locale);
}

// The picked file is a plain path, so it is turned into a file URL; the stored picture is a URL
// already.
QString ProfileFace::editorPicture() const {
    if (!_bloc)
        return {};
    const auto& picked = _bloc->state().pickedImage;
    if (!picked.empty())
        return QUrl::fromLocalFile(text(picked)).toString();
    return imageUrl();
}

bool ProfileFace::canPickPicture() const {
    return _scope && _scope->hooks().pickPicture;
}

void ProfileFace::pickPicture() {
    if (!_bloc || !canPickPicture())
        return;
    _scope->track("Click OnEditProfileAvatar");
    // The picker may answer after the page has gone. The callback therefore holds a QPointer,
    // which turns null when the face is destroyed, and not a bare this. An empty path leaves the
    // picture as it was.
    QPointer<ProfileFace> guard(this);
    _scope->hooks().pickPicture([guard](const std::string& path) {
        if (guard && !path.empty())
            guard->choosePicture(QString::fromStdString(path));
    });
}

void ProfileFace::choosePicture(const QString& path) {
    if (!_bloc)
        return;
    std::printf("PATH: %s\n", path.toLocal8Bit().constData());
    _bloc->add(OnProfileImageChangedEvent{path.toStdString()});
}

void ProfileFace::chooseLocale(int index) {
    const auto& choices = localeChoices();
    // An index outside the list is ignored, including the -1 that localeIndex() gives for a locale
    // without a row.
    if (!_bloc || index < 0 || index >= int(choices.size()))
        return;
    _bloc->add(OnLocaleChangedEvent{choices[size_t(index)].tag});
    // localeIndex() reads the pick from the bloc itself and not from its state, so the signal is
    // sent here without relying on a state change.
    Q_EMIT stateChanged();
}

}  // namespace vennari
