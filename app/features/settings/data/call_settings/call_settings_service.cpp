#include "app/features/settings/data/call_settings/call_settings_service.h"

#include <utility>

#include "app/features/settings/data/saved_user.h"
#include "app/graphql/generated/schema_catalogue.h"

namespace vennari {
namespace {

QCoro::Task<std::optional<graphql::User>> sendToService(
    graphql::InputUpdateUserSettingsInput input) {
    auto pending = savedUser(graphql::Mutation::updateUserCallActivity(std::move(input)));
    co_return co_await std::move(pending);
}

}  // namespace

const char* labelOf(EC2CDefaultDevice device) {
    return device == EC2CDefaultDevice::eDeskphone ? "Deskphone" : "Softphone";
}

EC2CDefaultDevice getC2CDefaultDevice(const std::optional<std::string>& text) {
    return text && *text == "DESKPHONE" ? EC2CDefaultDevice::eDeskphone
                                        : EC2CDefaultDevice::eSoftphone;
}

CallSettingsService::CallSettingsService(Send send)
    : _send(send ? std::move(send) : Send(&sendToService)) {}

graphql::InputUpdateUserSettingsInput CallSettingsService::form(
    const std::string& alwaysForwardNumber, bool autoAnswer, EC2CDefaultDevice device,
    const std::string& ifBusyNumber, bool hasAlwaysForward, bool hasForwardIfBusy) {
    const auto type = [](bool on) {
        return on ? std::optional(graphql::UserPermissionForwardType::EXTERNAL_NUMBER)
                  : std::nullopt;
    };
    return graphql::InputUpdateUserSettingsInput(
        {.alwaysForward = graphql::InputUserPermissionAlwaysForwardInput(
             {.enabled = hasAlwaysForward,
              .type = type(hasAlwaysForward),
              .externalPhoneNumber = hasAlwaysForward ? alwaysForwardNumber : std::string()}),
         .ifBusyForward = graphql::InputUserPermissionForwardInput(
             {.enabled = hasForwardIfBusy,
              .type = type(hasForwardIfBusy),
              .externalPhoneNumber = hasForwardIfBusy ? ifBusyNumber : std::string()}),
         .c2cOutboundCallDevice = device == EC2CDefaultDevice::eSoftphone
                                      ? graphql::C2COutboundCallDeviceType::SOFTPHONE
                                      : graphql::C2COutboundCallDeviceType::DESKPHONE,
         .autoAnswer = autoAnswer});
}

QCoro::Task<std::optional<graphql::User>> CallSettingsService::updateUserCallSettings(
    std::string alwaysForwardNumber, bool autoAnswer, EC2CDefaultDevice device,
    std::string ifBusyNumber, bool hasAlwaysForward, bool hasForwardIfBusy) {
    auto pending = _send(form(alwaysForwardNumber, autoAnswer, device, ifBusyNumber,
                              hasAlwaysForward, hasForwardIfBusy));
    co_return co_await std::move(pending);
}

}  // namespace vennari
