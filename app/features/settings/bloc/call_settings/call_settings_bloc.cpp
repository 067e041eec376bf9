#include "app/features/settings/bloc/call_settings/call_settings_bloc.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/features/settings/bloc/save_answer.h"
#include "app/loggers/app_logger.h"
#include "app/utils/phone_mask_check.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

constexpr const char* kForwardTo = "Forward to";
constexpr const char* kExternalNumber = "External phone number";
constexpr const char* kSaveFailed = "Something went wrong";
constexpr const char* kNoNumber = "Enter the number to forward to";

// Where one of the two forwardings keeps its switch, type, label and number in the state.
struct Forwarding {
    bool CallSettingsState::*on;
    EForwardType CallSettingsState::*type;
    std::string CallSettingsState::*label;
    std::string CallSettingsState::*number;
};
constexpr Forwarding kAlways{
    &CallSettingsState::hasAlwaysForward, &CallSettingsState::alwaysForwardType,
    &CallSettingsState::alwaysForwardLabel, &CallSettingsState::alwaysForwardNumber};
constexpr Forwarding kIfBusy{
    &CallSettingsState::hasForwardIfBusy, &CallSettingsState::ifBusyForwardType,
    &CallSettingsState::ifBusyForwardLabel, &CallSettingsState::ifBusyForwardNumber};

// The two forwardings are exclusive: switching either, on or off, turns the other off. Whether
// Save may be pressed after: off, or on to an external number that is typed in.
bool switchForwarding(CallSettingsState& copy, const Forwarding& switched, const Forwarding& other,
                      bool on) {
    copy.*switched.on = on;
    if (copy.*other.on) {
        copy.*other.on = false;
        copy.*other.label = kForwardTo;
        copy.*other.type = EForwardType::eNone;
    }
    return !on || (copy.*switched.type == EForwardType::eExternalNumber &&
                   !(copy.*switched.number).empty());
}

}  // namespace

CallSettingsBloc::CallSettingsBloc(Dependencies dependencies)
    : Bloc("CallSettingsBloc", CallSettingsState{}), _deps(std::move(dependencies)) {
    on(&CallSettingsBloc::onLoad);
    on(&CallSettingsBloc::onDevice);
    on(&CallSettingsBloc::onAlways);
    on(&CallSettingsBloc::onIfBusy);
    on(&CallSettingsBloc::onType);
    on(&CallSettingsBloc::onAlwaysNumber);
    on(&CallSettingsBloc::onIfBusyNumber);
    on(&CallSettingsBloc::onAutoAnswer);
    on(&CallSettingsBloc::onCountry);
    on(&CallSettingsBloc::onSave);
}

void CallSettingsBloc::publish(Emitter<CallSettingsState>& emit, bool enableSave, bool saving,
                               std::string error) {
    auto next = _copy;
    next.kind = CallSettingsState::Kind::loaded;
    const std::string mask = _copy.formatters.empty() ? std::string() : _copy.formatters.front();
    auto problem = [&](bool on, EForwardType type, const std::string& number) -> std::string {
        if (!on || type != EForwardType::eExternalNumber)
            return {};
        return number.empty() ? kNoNumber : phoneMaskProblem(mask, number);
    };
    next.alwaysForwardNumberError =
        problem(_copy.hasAlwaysForward, _copy.alwaysForwardType, _copy.alwaysForwardNumber);
    next.ifBusyForwardNumberError =
        problem(_copy.hasForwardIfBusy, _copy.ifBusyForwardType, _copy.ifBusyForwardNumber);
    // A number that is not a whole one of its country is never offered for saving.
    next.enableSaveButton = enableSave && next.alwaysForwardNumberError.empty() &&
                            next.ifBusyForwardNumberError.empty();
    next.savingSettings = saving;
    next.error = std::move(error);
    emit(std::move(next));
}

std::optional<CallSettingsCountryCodeModel> CallSettingsBloc::countryOf(const std::string& locale) {
    const auto dash = locale.find('-');
    if (dash == std::string::npos)
        return std::nullopt;  // no region: the country stays as it is
    auto code = locale.substr(dash + 1);
    if (const auto next = code.find('-'); next != std::string::npos)
        code.resize(next);
    CallSettingsCountryCodeModel country;
    for (const auto& [region, name] : PhoneNumberFormatter::countryNameMap())
        if (region == code) {
            country.name = name;
            break;
        }
    const auto dial = PhoneNumberFormatter::getCountryCodeFromLocale(locale).value_or("");
    country.dialCode = dial.empty() || dial.front() == '+' ? dial : "+" + dial;
    country.code = code;
    return country;
}

std::string CallSettingsBloc::maskOf(const CallSettingsCountryCodeModel& country) {
    std::string digits;
    for (char c : country.dialCode)
        if (c != '+')
            digits += c;
    std::string locale;
    for (const auto& [code, tag] : PhoneNumberFormatter::localeMap())
        if (code == digits) {
            locale = tag;
            break;
        }
    const auto mask =
        locale.empty() ? std::nullopt : PhoneNumberFormatter::getMaskFromLocale(locale);
    if (mask && !mask->empty()) {
        // The mask's first part is its own dial code placeholder.
        const auto blank = mask->find(' ');
        if (blank != std::string::npos)
            return "+" + digits + " " + mask->substr(blank + 1);
    }
    return "+" + digits + " ##########";
}

std::string CallSettingsBloc::applyMask(const std::string& mask, const std::string& text) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The mask's own dial code stands for typed digits only when the text gives the code: it
    // starts with "+", or holds more digits than the mask has places. Otherwise "12" typed into
    // "+1 (###)" is twelve, not the code and a two.
    const auto places = std::count(mask.begin(), mask.end(), '#');
    const auto digits = std::count_if(text.begin(), text.end(), isDigit);
    const bool codeTyped = (!text.empty() && text.front() == '+') || digits > places;
    std::string out;
    std::size_t m = 0;
    for (std::size_t t = 0; t < text.size() && m < mask.size();) {
        const char c = text[t];
        if (mask[m] == '#') {
            if (isDigit(c)) {
                out += c;
                ++m;
            }
            ++t;
            continue;
        }
        out += mask[m];
        if (c == mask[m] && (codeTyped || !isDigit(c)))
            ++t;
        ++m;
    }
    // Eager: the fixed characters after the last digit are in at once.
    while (!out.empty() && m < mask.size() && mask[m] != '#')
        out += mask[m++];
    return out;
}

void CallSettingsBloc::setCountry(CallSettingsCountryCodeModel country) {
    _copy.country = std::move(country);
    _copy.formatters = {maskOf(_copy.country)};
}

std::string CallSettingsBloc::loadNumber(const std::optional<std::string>& stored) {
    auto shown = PhoneNumberFormatter::formatPhoneNumber(stored.value_or(""));
    if (shown.empty())
        return shown;
    const auto locale = PhoneNumberFormatter::getLocaleByCountryCode(stored.value_or(""));
    if (!locale)
        return shown;
    if (auto country = countryOf(*locale)) {
        setCountry(std::move(*country));
        return applyMask(_copy.formatters.front(), stored.value_or(""));
    }
    return shown;
}

void CallSettingsBloc::onLoad(OnLoadCallSettingsEvent, Emitter<CallSettingsState> emit) {
    const auto settings = _deps.userSettings ? _deps.userSettings() : std::nullopt;
    _copy.defaultDevice =
        getC2CDefaultDevice(settings ? settings->c2cOutboundCallDevice : std::nullopt);
    const auto source =
        _deps.sourceLocale ? _deps.sourceLocale() : PhoneNumberFormatter::sourceLocale();
    if (auto country = source.empty() ? std::nullopt : countryOf(source))
        setCountry(std::move(*country));
    // A stored forwarding that is on goes to its external number.
    const auto load = [this](const Forwarding& forwarding, const auto& stored) {
        if (!stored)
            return;
        _copy.*forwarding.on = stored->enabled.value_or(false);
        if (_copy.*forwarding.on) {
            _copy.*forwarding.type = EForwardType::eExternalNumber;
            _copy.*forwarding.label = kExternalNumber;
            _copy.*forwarding.number = loadNumber(stored->externalPhoneNumber);
        }
    };
    if (settings) {
        load(kAlways, settings->alwaysForward);
        load(kIfBusy, settings->ifBusyForward);
    }
    _copy.autoAnswerAvailable = _deps.companyAutoAnswer && _deps.companyAutoAnswer();
    _copy.autoAnswerEnabled = _deps.userAutoAnswer && _deps.userAutoAnswer();
    publish(emit, !_copy.hasAlwaysForward && !_copy.hasForwardIfBusy);
}

void CallSettingsBloc::onDevice(OnSelectDefaultDeviceForC2CEvent event,
                                Emitter<CallSettingsState> emit) {
    _copy.defaultDevice = event.defaultDevice;
    publish(emit, true);
}

void CallSettingsBloc::onAlways(OnAlwaysForwardToggleEvent event, Emitter<CallSettingsState> emit) {
    publish(emit, switchForwarding(_copy, kAlways, kIfBusy, event.hasAlwaysForward));
}

void CallSettingsBloc::onIfBusy(OnForwardIfBusyToggleEvent event, Emitter<CallSettingsState> emit) {
    publish(emit, switchForwarding(_copy, kIfBusy, kAlways, event.hasForwardIfBusy));
}

void CallSettingsBloc::onType(OnSelectForwardType event, Emitter<CallSettingsState> emit) {
    const char* label =
        event.forwardType == EForwardType::eExternalNumber ? kExternalNumber : kForwardTo;
    if (_copy.hasAlwaysForward) {
        _copy.alwaysForwardType = event.forwardType;
        _copy.alwaysForwardLabel = label;
    } else if (_copy.hasForwardIfBusy) {
        _copy.ifBusyForwardType = event.forwardType;
        _copy.ifBusyForwardLabel = label;
    }
    publish(emit, false);
}

void CallSettingsBloc::onAlwaysNumber(OnAlwaysForwardNumberChanged event,
                                      Emitter<CallSettingsState> emit) {
    _copy.alwaysForwardNumber = event.value;
    publish(emit, !event.value.empty());
}

void CallSettingsBloc::onIfBusyNumber(OnIfBusyForwardNumberChanged event,
                                      Emitter<CallSettingsState> emit) {
    _copy.ifBusyForwardNumber = event.value;
    publish(emit, !event.value.empty());
}

void CallSettingsBloc::onAutoAnswer(OnToggleAutoAnswerEvent event,
                                    Emitter<CallSettingsState> emit) {
    if (!_copy.autoAnswerAvailable || _copy.defaultDevice == EC2CDefaultDevice::eDeskphone)
        return;
    _copy.autoAnswerEnabled = event.value;
    publish(emit, true);
}

void CallSettingsBloc::onCountry(OnSelectCountryEvent event, Emitter<CallSettingsState> emit) {
    setCountry(std::move(event.code));
    publish(emit, false);
}

QCoro::Task<> CallSettingsBloc::onSave(OnSaveCallSettingsEvent, Emitter<CallSettingsState> emit) {
    if (state().kind != CallSettingsState::Kind::loaded || state().savingSettings || !_deps.service)
        co_return;
    // A number that is not a whole one is never saved (and switched on), whoever asks.
    if (!state().alwaysForwardNumberError.empty() || !state().ifBusyForwardNumberError.empty())
        co_return;
    // A forwarding that is off is saved without its type and number.
    for (const auto* forwarding : {&kAlways, &kIfBusy})
        if (!(_copy.*forwarding->on)) {
            _copy.*forwarding->type = EForwardType::eNone;
            (_copy.*forwarding->number).clear();
        }
    publish(emit, false, true);
    // Kept in the task: a save the service takes after the user left the page is still the
    // user's own record, and every view that reads the user must see it.
    const auto updateUser = _deps.updateUser;
    auto pending = answerOrRefusal(
        _deps.service->updateUserCallSettings(_copy.alwaysForwardNumber, _copy.autoAnswerEnabled,
                                              _copy.defaultDevice, _copy.ifBusyForwardNumber,
                                              _copy.hasAlwaysForward, _copy.hasForwardIfBusy),
        "CallSettingsBloc: the call settings were not saved");
    const std::optional<graphql::User> answer = co_await std::move(pending);
    if (answer && updateUser)
        updateUser(*answer);
    if (emit.isDone())
        co_return;
    if (!answer) {
        publish(emit, false, false, kSaveFailed);
        co_return;
    }
    publish(emit, false);
    if (_deps.leave)
        _deps.leave();
}

}  // namespace vennari
