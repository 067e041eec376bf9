#include "app/core/navigation/phone_number_copy.h"

#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

void copyPhoneNumber(const std::string& number, const std::string& pageSource,
                     const PhoneNumberCopyHooks& hooks) {
    const std::string trimmed = ascii::trim(number);
    if (trimmed.empty())
        return;
    if (hooks.copyText)
        hooks.copyText(trimmed);
    Log::d("[CopyPhoneNumber] copied number source=" +
           (pageSource.empty() ? std::string("unknown") : pageSource));
    if (hooks.notice)
        hooks.notice("Phone number copied to clipboard");
    if (!pageSource.empty() && hooks.track)
        hooks.track("Click OnCopyPhoneNumber", pageSource);
}

}  // namespace vennari
