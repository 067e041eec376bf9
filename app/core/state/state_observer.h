// One process-wide observer of every state holder: creation, state changes, handler errors and
// closing. The application installs a logging observer at start; tests may install their own.
#pragma once

#include <exception>
#include <string>

namespace vennari {

class StateHolderObserver {
public:
    virtual ~StateHolderObserver() = default;
    virtual void onCreate(const std::string& /*holder*/) {}
    virtual void onChange(const std::string& /*holder*/) {}
    virtual void onError(const std::string& /*holder*/, const std::string& /*what*/) {}
    virtual void onClose(const std::string& /*holder*/) {}
};

// The observer in use, never null (a silent one by default). The caller keeps `observer` alive
// while it is installed; null restores the silent one.
StateHolderObserver& stateHolderObserver();
void setStateHolderObserver(StateHolderObserver* observer);

std::string describeException(std::exception_ptr error);

}  // namespace vennari
