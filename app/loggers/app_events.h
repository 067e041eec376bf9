// Named moments of the application for the end-to-end tests of the binary, which wait for them
// instead of for log text: "signed in", "sign-in shown", "page <path>" (the router's top page),
// "registered", "call confirmed", "call ended". Only when the environment names
// VENNARI_UI_TEST_DRIVER (app/main/ui_test_driver.h): each is one line "vennari: event <name>"
// on the standard output, the stream the driver answers on, after the log lines written before
// it. Otherwise one test of a flag read once. UI thread.
#pragma once

#include <string_view>

namespace vennari {

void reportAppEvent(std::string_view name);

}  // namespace vennari
