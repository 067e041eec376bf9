/*
 * Holds the process-wide observer as a plain pointer with a silent fallback, and turns an
 * exception pointer into text.
 */
#include "app/core/state/state_observer.h"

#include <stdexcept>

namespace vennari {
namespace {

StateHolderObserver& silentObserver() {
    static StateHolderObserver silent;
    return silent;
}
StateHolderObserver* gObserver = nullptr;

}  // namespace

StateHolderObserver& stateHolderObserver() {
    return gObserver ? *gObserver : silentObserver();
}

void setStateHolderObserver(StateHolderObserver* observer) {
    gObserver = observer;
}

std::string describeException(std::exception_ptr error) {
    try {
        // A null pointer throws nothing and ends at the empty string below, distinct from the
        // "unknown error" of a non-standard exception.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
    return {};
}

}  // namespace vennari
