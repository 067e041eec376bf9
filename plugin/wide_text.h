// UTF-8 and wide text, whatever the platform's wchar_t is (UTF-16 on Windows, UTF-32 elsewhere).
#pragma once

#include <string>

namespace vennari_kit {

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

}  // namespace vennari_kit
