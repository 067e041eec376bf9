// Named moments of the application for the end-to-end tests of the binary, which wait for them
// instead of for log text: "signed in", "sign-in shown", "page <path>" (the router's top page),
// "registered", "calling <scheme>:<user>" (an outgoing call's INVITE sent), "call confirmed",
// "hung up" (this end's BYE sent), "transfer sent" and "transfer sent with replaces" (a REFER
// left, the second for an attended transfer), "call incoming" (a call's INVITE arrived),
// "call ids <lumora id> <cdr id>" (the service named the call; the second may be empty),
// "calls merged" (a conference joined), "recording started manually" and "recording started
// automatically", "call ended", "token refused" and "token expired" (the session could not be
// renewed), "sign-out waits for the call", "signing out", "assistant opened" and "assistant
// closed" (the assistant panel's open or close sequence done). Only when the environment names
// VENNARI_UI_TEST_DRIVER (app/main/ui_test_driver.h): each is one line "vennari: event <name>"
// on the standard output, the stream the driver answers on, after the log lines written before
// it. Otherwise one test of a flag read once. UI thread.
//
// For the start-up, the call layer's faults, the call details and the feeds (beside the
// signed-in tests' own "call layer started <user>", "call details shown", "assistant asked for
// contact=<id> phone=<number> cdr=<id>" and "backup credentials saved"): "start-up step <step>"
// (backup credentials, databases, main window, root view), "start-up complete", "start-up
// stopped", "register sent", "feed connecting|socket open|subscribing|started <operation>" (one
// feed's socket on its way), "sign-out completes after <reason>", "call failed <status> <cause>",
// "sip transport lost", "sip endpoint preferred <endpoint>", "registration timed out", "pending
// calls cleared" and "call waits for the registration" (a call placed while unregistered), "call
// details recording found|not available <id>", "call details told of the recording <id>" (its
// live event), "call details statuses checked <id>" (the summary's and transcription's), "call
// details denied <id>", "calls page made", "feeds live" (every feed open), "message received
// <id>", "notification sound skipped <conversation>", "message cue played <kind> <id>",
// "application left the foreground", "application back in the foreground" and "window restored
// on return" (a return that set off the window's restore), "call history took the ended call
// <call id> <record id>" (from the service's live event), "answer cut <field> <rows answered>
// <rows asked>" (a page's answer held more rows than asked for), "browser extension listening",
// "browser extension refused no origin|origin <origin>" and "browser extension message <action
// type>" (its server's, told on the UI thread).
#pragma once

#include <string_view>

namespace vennari {

void reportAppEvent(std::string_view name);

}  // namespace vennari
