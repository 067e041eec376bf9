// CallSettingsService: the call settings' save, as the updateUserCallActivity mutation. The
// form keeps the service's key order; forwarding "type" goes only with a forwarding that is on,
// and the number of a forwarding that is off is sent empty. UI thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <functional>
#include <optional>
#include <string>

#include "app/graphql/generated/schema_inputs.h"
#include "app/graphql/generated/schema_types.h"
#include "app/utils/small_enums.h"

namespace vennari {

// "Deskphone" or "Softphone".
const char* labelOf(EC2CDefaultDevice device);
// eDeskphone for exactly "DESKPHONE", eSoftphone for every other text and for none.
EC2CDefaultDevice getC2CDefaultDevice(const std::optional<std::string>& text);

class CallSettingsService {
public:
    using Send = std::function<QCoro::Task<std::optional<graphql::User>>(
        graphql::InputUpdateUserSettingsInput)>;
    // `send` runs the mutation; empty: the service's updateUserCallActivity.
    explicit CallSettingsService(Send send = {});

    static graphql::InputUpdateUserSettingsInput form(const std::string& alwaysForwardNumber,
                                                      bool autoAnswer, EC2CDefaultDevice device,
                                                      const std::string& ifBusyNumber,
                                                      bool hasAlwaysForward, bool hasForwardIfBusy);
    // The user the service answers with; none when it returns none. Errors of the operation
    // reach the caller as exceptions.
    QCoro::Task<std::optional<graphql::User>> updateUserCallSettings(
        std::string alwaysForwardNumber, bool autoAnswer, EC2CDefaultDevice device,
        std::string ifBusyNumber, bool hasAlwaysForward, bool hasForwardIfBusy);

private:
    Send _send;
};

}  // namespace vennari
