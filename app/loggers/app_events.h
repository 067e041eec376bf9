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
//
// The signed-in binary's calls, details, connection, feeds and message sync:
//   "call layer started <user>"       the SIP account's call layer is asked to start
//   "backup credentials saved"        the fetched user's SIP credentials kept for a restart
//   "recording signal <word>"         a call's recording state sent on ("recording_started", ...)
//   "assistant row analyzing <cdr>"   a call's details wait for the assistant's results
//   "assistant row inert missed=<b> recorded=<b>"   a call's details offer no assistant results
//   "call details shown"              a call's details page made
//   "online" / "offline"              the connection state changed
//   "feed ended"                      a real-time feed's socket ended
//   "feeds reconnect requested"       the feeds are to open again
//   "feeds reopened"                  the feeds are live again after having been
//   "message sync started full" / "message sync started incremental"
//   "message sync resumed"            an unfinished first message sync taken up at the start
//   "message sync done"               the background message sync ended
//   "outbound audio stalled"          a call's microphone stopped reaching the far end
//   "ice restart"                     a call's renegotiation with new ICE credentials began
//   "post-call chain <cdr>"           the assistant's work after a call started for its record
//   "audio fetched <address>"         a player's recording fetched (the address without its query)
//   "<notes holder> saved note=<yes|no> autonote=<yes|no> cdr=<cdr>"   a note's save answered
//   "call details note saved <id>"    the call's details took the note saved for it
//   "call participant announced"      the service's call-participant feed named a party
//   "live feed holds the user's call <call id>"   the live feed took the user's own ringing or
//                                     ongoing call (the notes' fallback contact)
//   "recording stopped for a declined consent"
//   "consent answered <YES|NO|DISMISS>"   the recording question answered
//   "consent saved <cdr>"             the answer sent for the call's record
//   "recording started on merge"      a merged call's leg records on the kept consent
//   "post-call work unrecorded for a declined consent <cdr>"
//   "insights save skipped <cdr> reason=<why> ..."   the assistant saves no plan for the call
//   "call rating ready"               a call's rating prepared with the ids of its record
//   "assessment page error <message>" the network assessment's page failed
//   "assistant row ready <cdr> summary=<kind>"   a call's details found its assistant results
//   "assistant asked for contact=<id> phone=<number> cdr=<cdr>"   the panel's show asked for
//   "assistant restored <cdr> duration=<s> ended=<time>"   the panel back on a call's results
//   "assistant kept open for the call"   a call started with the panel asked to stay
//   "assistant dismissed for a link"  a link took the panel away
//   "assistant refreshing insights <cdr>"   the service said a call's insights were made
//   "assistant note command contact=<id>"   the panel's /note command
//   "call details found no row <id>"  the service has no call-log row for the call
//   "calls left <n>"                  after a call ended, how many the call layer still holds
//   "active call <state> live|ended"  each call the call layer holds, as it looks for live ones
//   "call screen <kind>"              the call screen's state changed
//   "call audio output <device id>"   a call's audio moved to that output
//   "audio defaults output \"..\" input \"..\" ring \"..\""   the first launch's devices
//   "audio settings stored <json>"    the audio settings record written
//   "output volume guard armed (<why>)"   an outside change of the level is put back for a while
//   "call devices set output \"..\""    the devices chosen during a call applied
//   "audio fallback output \"..\""     a device gone mid-call: the system's taken instead
//   "ring test playing on <device>"   the ring test sounds on that device
//   "conversation first page merged <thread id>"   an opened conversation took the service's page
#pragma once

#include <string_view>

namespace vennari {

void reportAppEvent(std::string_view name);

}  // namespace vennari
