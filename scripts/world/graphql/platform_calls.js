// The platform's ids of the calls the sandbox knows only by their SIP id (the SIP Call-ID and the
// caller's tag, as the application names its calls), shared by the resolver modules that meet
// them: the call's record id lookup (resolvers/calldetails.js) and the call records
// (resolvers/callrecords.js). Kept in the fixture data under platformCalls, so a reset forgets them.
'use strict';

// The platform id of the call with that SIP id: the same one for every lookup of that call, a new
// "sbx-call-N" for a call not seen before.
function platformCallOf(d, sipCallId, log) {
  const calls = d.platformCalls || (d.platformCalls = {});
  const known = Object.entries(calls).find(([, call]) => call.sipCallId === sipCallId);
  if (known) return known[0];
  const id = `sbx-call-${Object.keys(calls).length + 1}`;
  calls[id] = {sipCallId};
  if (log) log(`platform_calls.js: call ${sipCallId} is platform call ${id}`);
  return id;
}

module.exports = {platformCallOf};
