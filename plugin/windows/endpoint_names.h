// Friendly names and properties of Core Audio endpoints, for the players' device selection.
#pragma once

#include <windows.h>

#include <string>

namespace vennari_kit::win {

std::wstring widen(const std::string& text);   // byte by byte, as endpoint ids are ASCII
std::string toAnsi(const std::wstring& text);  // the system's ANSI code page
std::string toUtf8Bounded(const wchar_t* text, int bufferBytes);

// The endpoint's friendly name; empty when it cannot be read. COM must be initialised.
std::wstring endpointFriendlyName(const std::wstring& endpointId);
// The endpoint's DirectSound GUID property; false when absent.
bool endpointDirectSoundGuid(const std::wstring& endpointId, GUID& guid);

}  // namespace vennari_kit::win
