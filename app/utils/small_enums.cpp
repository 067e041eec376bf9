#include "app/utils/small_enums.h"

namespace vennari {

std::string_view toString(EForwardType value) {
    return value == EForwardType::eNone ? "EForwardType.eNone" : "EForwardType.eExternalNumber";
}

std::string_view toString(EC2CDefaultDevice value) {
    return value == EC2CDefaultDevice::eSoftphone ? "EC2CDefaultDevice.eSoftphone"
                                                  : "EC2CDefaultDevice.eDeskphone";
}

std::string_view toString(DesktopLifecycleState value) {
    return value == DesktopLifecycleState::active ? "DesktopLifecycleState.active"
                                                  : "DesktopLifecycleState.sleep";
}

std::string_view toString(UserFetchStatusEnum value) {
    return value == UserFetchStatusEnum::notFetched ? "UserFetchStatusEnum.notFetched"
                                                    : "UserFetchStatusEnum.fetched";
}

}  // namespace vennari
