#!/usr/bin/env node
// Prints, as one JSON object for the GraphQL endpoint's POST /__data, the sandbox's running
// campaign call as begun 95 seconds before now: the campaign calls of the given fixture files
// (a later file's campaigns win) with that call's times moved there, and the live call that the
// service's live feed shows for it, a colleague's softphone call. So the campaign, the live feed
// of a supervisor and a supervisor's session all see one call that runs while the sandbox does.
//
//   node running-call.js FIXTURE.json...
'use strict';
const fs = require('fs');

const args = process.argv.slice(2);
// The call, and how long before now it began.
const callId = 'camp-call-demo-3';
const ago = 95;

const campaignCalls = {};
const campaigns = {};
for (const file of args) {
  const fixture = JSON.parse(fs.readFileSync(file, 'utf8'));
  Object.assign(campaignCalls, fixture.campaignCalls || {});
  for (const campaign of fixture.campaigns || []) campaigns[campaign.campaignId] = campaign;
}

let running = null;
let campaign = null;
const began = new Date(Date.now() - ago * 1000);
for (const [id, calls] of Object.entries(campaignCalls)) {
  for (const call of calls) {
    if (call.callId !== callId) continue;
    call.dialledAt = new Date(began.getTime() - 10 * 1000).toISOString();
    call.eventDateTime = began.toISOString();
    running = call;
    campaign = campaigns[id] || {campaignId: id};
  }
}
if (!running) {
  console.error(`running-call.js: no campaign call ${callId} in ${args.join(', ')}`);
  process.exit(1);
}

// The fixture's rows name the demo user's id for the campaign's agent: the live call is a
// colleague's of its own, never the demo user's.
const agent = running.userId === 'user-1' ? 'user-campaign-agent' : running.userId;
const [firstName, ...rest] = (running.userName || 'Avery Agent').split(' ');
const liveCall = {
  id: `rec-${callId}`,
  callId,
  userCallDataId: `ucd-${callId}`,
  userId: agent,
  customerId: 'customer-1',
  status: 'IN_PROGRESS',
  direction: 'OUTBOUND',
  callType: 'external',
  phoneType: running.phoneType || 'softphone',
  createdAt: running.dialledAt,
  answeredAt: running.eventDateTime,
  callerName: running.userName,
  callerPhoneNumber: running.campaignDDI,
  calleeName: running.contactName,
  calleePhoneNumber: running.contactPrimaryNumber,
  campaignId: campaign.campaignId,
  campaignName: campaign.campaignName || null,
  campaignContactId: running.contactId || null,
  campaignContactName: running.contactName || null,
  user: {id: agent, firstName, lastName: rest.join(' '), role: 'AGENT'},
};
process.stdout.write(JSON.stringify({campaignCalls, liveCalls: [liveCall]}));
