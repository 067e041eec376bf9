// The call settings page's face: the device, auto-answer and the call forwarding with its
// number, masked as the chosen country writes it.
#include <QStringList>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/settings/bloc/call_settings/call_settings_bloc.h"
#include "app/features/settings/presentation/settings_faces.h"
#include "app/features/settings/presentation/settings_faces_support.h"
#include "app/features/settings/presentation/settings_scope.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

using namespace settings_faces_detail;

// --- call settings ----------------------------------------------------------------------------

CallSettingsFace::CallSettingsFace(QObject* parent) : SettingsPageFace(parent) {}

CallSettingsFace::~CallSettingsFace() = default;

// Must run before the page's events can take effect. The user's settings, permissions and locale
// are passed as callables, so they are read whenever the bloc asks, not copied here. The lambdas
// keep a bare pointer to the user holder and a reference to the scope, so both must outlive the
// bloc.
void CallSettingsFace::build(SettingsScope& scope) {
    CallSettingsBloc::Dependencies deps;
    auto* user = &scope.user();
    deps.userSettings = [user] { return user->userSettings(); };
    deps.companyAutoAnswer = [user] { return user->hasCompanyAutoAnswerPermission(); };
    deps.userAutoAnswer = [user] { return user->hasUserAutoAnswerPermission(); };
    deps.updateUser = user->updater();
    deps.leave = [&scope] { scope.back(); };
    deps.service = scope.callSettingsService();
    deps.sourceLocale = [user] { return user->sourceLocale(); };
    // The state listener is handed over together with the bloc, before the load event is added, so
    // the states that loading produces already reach stateChanged().
    _bloc.own(std::make_unique<CallSettingsBloc>(std::move(deps)),
              [this](const CallSettingsState&) { Q_EMIT stateChanged(); });
    _bloc->add(OnLoadCallSettingsEvent{});
}

bool CallSettingsFace::loaded() const {
    return _bloc.state().kind == CallSettingsState::Kind::loaded;
}

// 0 is the deskphone; any other device value counts as 1. selectDevice() maps the same two indexes
// back, so the two must change together.
int CallSettingsFace::deviceIndex() const {
    return _bloc.state().defaultDevice == EC2CDefaultDevice::eDeskphone ? 0 : 1;
}

// Auto-answer needs both the permission and a device other than the deskphone.
bool CallSettingsFace::autoAnswerChangeable() const {
    const auto& s = _bloc.state();
    return s.autoAnswerAvailable && s.defaultDevice != EC2CDefaultDevice::eDeskphone;
}

// With the deskphone selected this reads off even while autoAnswerEnabled is true in the state.
// The stored choice is not touched, so it shows again when the softphone is selected.
bool CallSettingsFace::autoAnswerShown() const {
    return autoAnswerChangeable() && _bloc.state().autoAnswerEnabled;
}

// Chosen by availability alone: with the deskphone selected and auto-answer available, the first
// text is still the one shown.
QString CallSettingsFace::autoAnswerTip() const {
    return _bloc.state().autoAnswerAvailable
               ? QStringLiteral(
                     "Applies only to calls started from an integrated CRM or "
                     "application for softphone calls only, and never to normal "
                     "incoming calls")
               : QStringLiteral(
                     "Auto Answer is disabled at the company level, see your admin "
                     "for more information");
}

bool CallSettingsFace::alwaysForward() const {
    return _bloc.state().hasAlwaysForward;
}

bool CallSettingsFace::ifBusyForward() const {
    return _bloc.state().hasForwardIfBusy;
}

bool CallSettingsFace::alwaysExternal() const {
    return _bloc.state().alwaysForwardType == EForwardType::eExternalNumber;
}

bool CallSettingsFace::ifBusyExternal() const {
    return _bloc.state().ifBusyForwardType == EForwardType::eExternalNumber;
}

QString CallSettingsFace::alwaysLabel() const {
    return text(_bloc.state().alwaysForwardLabel);
}

QString CallSettingsFace::ifBusyLabel() const {
    return text(_bloc.state().ifBusyForwardLabel);
}

QString CallSettingsFace::alwaysNumber() const {
    return text(_bloc.state().alwaysForwardNumber);
}

QString CallSettingsFace::ifBusyNumber() const {
    return text(_bloc.state().ifBusyForwardNumber);
}

QString CallSettingsFace::alwaysNumberError() const {
    return text(_bloc.state().alwaysForwardNumberError);
}

QString CallSettingsFace::ifBusyNumberError() const {
    return text(_bloc.state().ifBusyForwardNumberError);
}

bool CallSettingsFace::saveEnabled() const {
    return _bloc.state().enableSaveButton;
}

bool CallSettingsFace::saving() const {
    return _bloc.state().savingSettings;
}

QString CallSettingsFace::error() const {
    return text(_bloc.state().error);
}

// Indexes other than 0 and 1, such as -1 for no selection, are dropped rather than read as the
// softphone.
void CallSettingsFace::selectDevice(int index) {
    if (_bloc && (index == 0 || index == 1))
        _bloc->add(OnSelectDefaultDeviceForC2CEvent{index == 0 ? EC2CDefaultDevice::eDeskphone
                                                               : EC2CDefaultDevice::eSoftphone});
}

void CallSettingsFace::setAutoAnswer(bool on) {
    if (_bloc)
        _bloc->add(OnToggleAutoAnswerEvent{on});
}

// Returns before tracking when there is no bloc, so a toggle that changes nothing is not reported
// either.
void CallSettingsFace::setAlwaysForward(bool on) {
    if (!_bloc)
        return;
    _scope->track("Toggle OnAlwaysForwardCall", {{"toggleStatus", on}});
    _bloc->add(OnAlwaysForwardToggleEvent{on});
}

void CallSettingsFace::setIfBusyForward(bool on) {
    if (_bloc)
        _bloc->add(OnForwardIfBusyToggleEvent{on});
}

void CallSettingsFace::chooseExternalNumber() {
    if (_bloc)
        _bloc->add(OnSelectForwardType{EForwardType::eExternalNumber});
}

// Formats the typed text with the first formatter of the state. `before` is the number held until
// now; a shorter text is taken as a deletion. Then trailing characters that are not digits go too,
// or the mask could put back the separator just erased. If "(555) " becomes "(555)" and the mask
// answers "(555) " again, the loop leaves "(555", so the next backspace reaches a digit.
std::string CallSettingsFace::masked(const QString& typed, const std::string& before) const {
    const auto text = typed.toStdString();
    const auto& formatters = _bloc.state().formatters;
    // Without a formatter there is no mask to apply, so the text passes through as typed.
    if (formatters.empty())
        return text;
    auto shown = CallSettingsBloc::applyMask(formatters.front(), text);
    if (text.size() < before.size())
        while (!shown.empty() && !(shown.back() >= '0' && shown.back() <= '9'))
            shown.pop_back();
    return shown;
}

// The old number is read from the state before the event is added, since masked() needs it to tell
// a deletion from typing.
void CallSettingsFace::setAlwaysNumber(const QString& value) {
    if (_bloc)
        _bloc->add(OnAlwaysForwardNumberChanged{masked(value, _bloc.state().alwaysForwardNumber)});
}

void CallSettingsFace::setIfBusyNumber(const QString& value) {
    if (_bloc)
        _bloc->add(OnIfBusyForwardNumberChanged{masked(value, _bloc.state().ifBusyForwardNumber)});
}

namespace {

// The picker's countries by name, each with the dial code of its first locale; a country
// without one cannot be picked and is left out.
const std::vector<CallSettingsCountryCodeModel>& pickableCountries() {
    // Built on the first call and kept until the program ends. countryOptions(), countryIndex()
    // and chooseCountry() all index this one list, so a row number means the same country in each.
    static const std::vector<CallSettingsCountryCodeModel> countries = [] {
        std::vector<CallSettingsCountryCodeModel> list;
        for (const auto& [region, name] : PhoneNumberFormatter::countryNameMap()) {
            if (region == "System Default")
                continue;
            for (const auto& [tag, mask] : PhoneNumberFormatter::masks()) {
                const auto dash = tag.find('-');
                // The region is what follows the first dash: "en-US" gives "US". A tag without a
                // dash names no region and is passed over.
                if (dash == std::string_view::npos || tag.substr(dash + 1) != region)
                    continue;
                const auto code = PhoneNumberFormatter::getCountryCodeFromLocale(tag);
                if (code && !code->empty())
                    list.push_back({name, "+" + *code, region});
                // Outside the condition on purpose of order: the first locale of the region
                // settles the matter even when it has no dial code, so a region adds at most one
                // row.
                break;
            }
        }
        return list;
    }();
    return countries;
}

}  // namespace

QStringList CallSettingsFace::countryOptions() const {
    QStringList options;
    for (const auto& country : pickableCountries())
        options << text(country.name + " (" + country.dialCode + ")");
    return options;
}

// Matches on the region code alone. A country missing from the picker, such as one left out for
// want of a dial code, gives -1, which chooseCountry() ignores.
int CallSettingsFace::countryIndex() const {
    const auto& shown = _bloc.state().country;
    const auto& countries = pickableCountries();
    for (std::size_t i = 0; i < countries.size(); ++i)
        if (countries[i].code == shown.code)
            return int(i);
    return -1;
}

// Shows the same first formatter that masked() applies, so the hint and the typed number follow
// one pattern.
QString CallSettingsFace::numberHint() const {
    const auto& formatters = _bloc.state().formatters;
    return formatters.empty() ? QStringLiteral("Phone number") : text(formatters.front());
}

// The bounds are checked as int before the cast to size_t, where a negative index would turn into
// a huge one.
void CallSettingsFace::chooseCountry(int index) {
    const auto& countries = pickableCountries();
    if (_bloc && index >= 0 && index < int(countries.size()))
        _bloc->add(OnSelectCountryEvent{countries[std::size_t(index)]});
}

// Checks the state again instead of relying on the button being disabled, so a repeated call
// during a save neither tracks nor saves twice.
void CallSettingsFace::save() {
    if (!_bloc || saving() || !saveEnabled())
        return;
    _scope->track("Save OnCallForwardingChanges");
    _bloc->add(OnSaveCallSettingsEvent{});
}

}  // namespace vennari
