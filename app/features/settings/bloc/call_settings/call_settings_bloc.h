// CallSettingsBloc: the call settings page's working copy (click-to-call device, auto answer,
// always-forward and forward-if-busy to an external number), loaded from the stored user's
// settings and saved through CallSettingsService. Only a user the service answered with is
// handed to the user state holder, which stores it; a refused or failed save keeps the page
// open with what was entered and says so. Page-level: the page's face creates it. UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/features/auth/user/domain/entities/user.h"
#include "app/features/settings/data/call_settings/call_settings_service.h"

namespace vennari {

struct OnLoadCallSettingsEvent {};
struct OnSelectDefaultDeviceForC2CEvent {
    EC2CDefaultDevice defaultDevice;
};
struct OnAlwaysForwardToggleEvent {
    bool hasAlwaysForward;
};
struct OnForwardIfBusyToggleEvent {
    bool hasForwardIfBusy;
};
struct OnSelectForwardType {
    EForwardType forwardType;
};
struct OnAlwaysForwardNumberChanged {
    std::string value;
};
struct OnIfBusyForwardNumberChanged {
    std::string value;
};
// The country of the number fields: its name, dial code ("+1") and region code ("US").
// Named CallSettings... : the contact form's holder has a CountryCodeModel in the same namespace
// with other defaults, and two classes of one name share their inline constructor at link time.
struct CallSettingsCountryCodeModel {
    std::string name;
    std::string dialCode;
    std::string code;
    bool operator==(const CallSettingsCountryCodeModel&) const = default;
};
struct OnSelectCountryEvent {
    CallSettingsCountryCodeModel code;
};
struct OnToggleAutoAnswerEvent {
    bool value;
};
struct OnSaveCallSettingsEvent {};

struct CallSettingsState {
    enum class Kind { initial, loaded };
    Kind kind = Kind::initial;
    EC2CDefaultDevice defaultDevice = EC2CDefaultDevice::eSoftphone;
    bool hasAlwaysForward = false;
    bool hasForwardIfBusy = false;
    EForwardType alwaysForwardType = EForwardType::eNone;
    EForwardType ifBusyForwardType = EForwardType::eNone;
    std::string alwaysForwardLabel = "Forward to";
    std::string ifBusyForwardLabel = "Forward to";
    // The number fields' texts.
    std::string alwaysForwardNumber;
    std::string ifBusyForwardNumber;
    // The masks of both number fields ("#" one digit, the rest inserted as typed); empty: free
    // text.
    std::vector<std::string> formatters;
    CallSettingsCountryCodeModel country{"USA", "+1", "US"};
    bool savingSettings = false;
    bool enableSaveButton = false;
    bool autoAnswerEnabled = false;
    bool autoAnswerAvailable = false;
    // Why each switched-on forwarding's number cannot be saved (not a whole number of the
    // country's mask); empty when it can, and for a forwarding that is off.
    std::string alwaysForwardNumberError;
    std::string ifBusyForwardNumberError;
    // After a save the service did not take; empty otherwise.
    std::string error;
    bool operator==(const CallSettingsState&) const = default;
};

class CallSettingsBloc : public Bloc<CallSettingsState> {
public:
    struct Dependencies {
        std::function<std::optional<user::UserSettings>()> userSettings;
        std::function<bool()> companyAutoAnswer;  // UserBloc.hasCompanyAutoAnswerPermission
        std::function<bool()> userAutoAnswer;     // UserBloc.hasUserAutoAnswerPermission
        std::function<void(const graphql::User&)> updateUser;  // OnUpdateUserEvent
        std::function<void()> leave;                           // pops the page
        CallSettingsService* service = nullptr;                // must outlive the holder
        // PhoneNumberFormatter.sourceLocale ("en-US"); empty: the formatter's own.
        std::function<std::string()> sourceLocale;
    };
    explicit CallSettingsBloc(Dependencies dependencies);

    // The country of a locale ("en-GB": its region's name, dial code and code); none for a
    // locale without a region.
    static std::optional<CallSettingsCountryCodeModel> countryOf(const std::string& locale);
    // The mask of a country's number fields: its dial code and its national mask, or ten digits.
    static std::string maskOf(const CallSettingsCountryCodeModel& country);
    // `text` entered afresh into a field with `mask`: digits fill "#", the fixed characters are
    // inserted as soon as the digit before them is in.
    static std::string applyMask(const std::string& mask, const std::string& text);

private:
    void onLoad(OnLoadCallSettingsEvent, Emitter<CallSettingsState> emit);
    void onDevice(OnSelectDefaultDeviceForC2CEvent event, Emitter<CallSettingsState> emit);
    void onAlways(OnAlwaysForwardToggleEvent event, Emitter<CallSettingsState> emit);
    void onIfBusy(OnForwardIfBusyToggleEvent event, Emitter<CallSettingsState> emit);
    void onType(OnSelectForwardType event, Emitter<CallSettingsState> emit);
    void onAlwaysNumber(OnAlwaysForwardNumberChanged event, Emitter<CallSettingsState> emit);
    void onIfBusyNumber(OnIfBusyForwardNumberChanged event, Emitter<CallSettingsState> emit);
    void onAutoAnswer(OnToggleAutoAnswerEvent event, Emitter<CallSettingsState> emit);
    void onCountry(OnSelectCountryEvent event, Emitter<CallSettingsState> emit);
    void setCountry(CallSettingsCountryCodeModel country);
    // The stored number of a forwarding as its field shows it, with the country it names.
    std::string loadNumber(const std::optional<std::string>& stored);
    QCoro::Task<> onSave(OnSaveCallSettingsEvent, Emitter<CallSettingsState> emit);
    // The working copy as a loaded state with these two flags.
    void publish(Emitter<CallSettingsState>& emit, bool enableSave, bool saving = false,
                 std::string error = {});

    Dependencies _deps;
    CallSettingsState _copy;
};

}  // namespace vennari
