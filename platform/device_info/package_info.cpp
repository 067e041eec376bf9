#include "platform/device_info/device_info.h"

namespace vennari::platform {

PackageInfo packageInfo() {
    return {VENNARI_PACKAGE_APP_NAME, VENNARI_PACKAGE_NAME, VENNARI_PACKAGE_VERSION,
            VENNARI_PACKAGE_BUILD_NUMBER};
}

}  // namespace vennari::platform
