#!/usr/bin/env node
// Writes the sandbox's demo company data, fixtures/generated/demo.json: hundreds of contacts and
// calls, dozens of SMS threads, several campaigns with their calls and upcoming contacts, queue
// calls, voicemails and colleagues with presence, so that every screen looks as a customer's
// would. The same seed always gives the same file, so it is committed and reviewed like the
// hand-written fixtures, which the sandbox loads first; this file's lists are added after theirs
// (merge-fixtures.js), so the tests' expectations of the hand-written rows still hold.
//
//   node scripts/world/sandbox/generate-demo-data.js [--seed N] [--out FILE]
'use strict';
const fs = require('fs');
const path = require('path');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const seed = Number(argument('seed', '20261216'));
const out = argument('out', path.join(__dirname, 'fixtures', 'generated', 'demo.json'));

// mulberry32: small, fast and the same on every machine.
function random(seedValue) {
  let a = seedValue >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const rnd = random(seed);
const int = (lo, hi) => lo + Math.floor(rnd() * (hi - lo + 1));
const pick = list => list[Math.floor(rnd() * list.length)];
const chance = p => rnd() < p;

const firstNames = ['Aaliyah', 'Ben', 'Chloe', 'Diego', 'Elena', 'Farah', 'Gabriel', 'Hana', 'Ivan',
  'Julia', 'Kofi', 'Lena', 'Mateo', 'Nadia', 'Oscar', 'Priya', 'Quinn', 'Rosa', 'Samir', 'Tara',
  'Umar', 'Vera', 'Wei', 'Ximena', 'Yusuf', 'Zoe', 'Amara', 'Bruno', 'Camila', 'Dev', 'Emil',
  'Fiona', 'Goran', 'Hugo', 'Iris', 'Jonas', 'Keiko', 'Luca', 'Maya', 'Nico', 'Olga', 'Pablo'];
const lastNames = ['Adams', 'Baker', 'Castro', 'Dubois', 'Eriksen', 'Fischer', 'Garcia', 'Haddad',
  'Ito', 'Jensen', 'Kowalski', 'Larsen', 'Moreau', 'Nakamura', 'Okafor', 'Petrov', 'Quispe',
  'Rossi', 'Silva', 'Tanaka', 'Usman', 'Varga', 'Weber', 'Xu', 'Yilmaz', 'Zhang', 'Novak',
  'Costa', 'Horvat', 'Lindqvist', 'Murphy', 'Schmidt'];
const companies = ['Northwind Traders', 'Bluebird Logistics', 'Cedar & Pine', 'Harbor Health',
  'Summit Dental', 'Orchard Foods', 'Lumen Labs', 'Atlas Freight', 'Riverbend Realty',
  'Keystone Legal', 'Maple Insurance', 'Brightside Schools'];
const smsTexts = ['Can we move our call to tomorrow?', 'Thanks, that works for me.',
  'Could you send the quote again?', 'I missed your call, when is a good time?',
  'Is the new plan available this month?', 'Great, see you at 3.', 'Please call me back.',
  'The invoice looks right, thank you.', 'Who should I talk to about billing?',
  'Running 10 minutes late.', 'Can you confirm the delivery address?',
  'We would like to add two more seats.'];
const agentTexts = ['Sure, I will call you at 10.', 'Here is the link to the quote.',
  'Thanks for getting back to us!', 'I have updated your account.',
  'Let me check and get back to you today.', 'Your order is on its way.'];

// Every date counts back from the morning before the hand-written fixtures' day, so their rows,
// which the lists show first, stay the newest; each list is newest first, as the service sends.
const today = Date.parse('2026-12-15T08:00:00.000Z');
const minutesAgo = m => new Date(today - m * 60000).toISOString();
const timeOf = iso => iso.slice(11);

const number = i => `+1415556${String(1000 + i).slice(-4)}`;

// Contacts: CRM leads and contacts, and shared and private contacts kept in the product.
const contacts = [];
for (let i = 0; i < 320; ++i) {
  const firstName = pick(firstNames);
  const lastName = pick(lastNames);
  const id = `gen-c${i + 1}`;
  const kind = pick(['crmLead', 'crmContact', 'crmContact', 'shared', 'private']);
  const phones = [{name: 'Main', number: number(i), e164number: number(i)}];
  if (chance(0.3)) {
    const mobile = `+1628555${String(1000 + i).slice(-4)}`;
    phones.push({name: 'Mobile', number: mobile, e164number: mobile});
  }
  const row = {id, firstName, lastName};
  if (kind === 'crmLead' || kind === 'crmContact') {
    row.type = 'CRM';
    row.entity = kind === 'crmLead' ? 'Lead' : 'Contact';
    row.companyName = pick(companies);
    row.deeplinkUrl = `https://crm.example.com/${row.entity.toLowerCase()}/${id}`;
  } else {
    row.type = kind === 'shared' ? 'Shared' : 'Private';
    row.entity = 'Local';
    row.createdByUserId = 'user-1';
    if (chance(0.5)) row.companyName = pick(companies);
  }
  row.phones = phones;
  contacts.push(row);
}

// Colleagues with presence, in teams.
const teams = ['demo-team', 'team-support', 'team-sales'];
const teammates = [];
const presence = {};
const roles = ['AGENT', 'AGENT', 'AGENT', 'SUPERVISOR', 'ADMIN'];
const statuses = ['available', 'available', 'busy', 'away', 'offline', 'offline'];
for (let i = 0; i < 36; ++i) {
  const firstName = pick(firstNames);
  const lastName = pick(lastNames);
  const id = `gen-t${i + 1}`;
  const status = pick(statuses);
  presence[id] = status;
  teammates.push({
    __typename: 'UserV2', id, firstName, lastName,
    email: `${firstName}.${lastName}.${i + 1}@example.test`.toLowerCase(),
    role: pick(roles), extension: String(300 + i), presence: status,
    teamIds: [pick(teams)], createdAt: '2025-03-01T00:00:00.000Z',
  });
}

// The demo user's calls over the last month.
const callLogs = [];
for (let i = 0; i < 420; ++i) {
  const contact = chance(0.85) ? pick(contacts) : null;
  const inbound = chance(0.55);
  const missed = inbound && chance(0.18);
  const duration = missed ? 0 : int(8, 1500);
  const created = minutesAgo(int(30, 30 * 24 * 60));
  callLogs.push({
    id: `gen-ucd-${i + 1}`, call_id: `gen-call-${i + 1}`, vennari_user_id: 'user-1',
    user_name: 'Avery Agent', user_number: '+14155550100',
    contact_name: contact ? `${contact.firstName} ${contact.lastName}` : 'Unknown caller',
    contact_number: contact ? contact.phones[0].number : `+1212555${String(int(0, 9999)).padStart(4, '0')}`,
    direction: inbound ? 'inbound' : 'outbound', call_type: 'external', duration,
    is_missed_call: missed, is_recorded: !missed && chance(0.3), created_on: created,
    answered_on: missed ? null : created,
  });
  // A recorded call's recording lasts as long as the call (no random draw, so the rest of the
  // file stays as the seed makes it).
  const row = callLogs[callLogs.length - 1];
  if (row.is_recorded) row.recording_duration = duration;
}
callLogs.sort((a, b) => b.created_on.localeCompare(a.created_on));

const queues = [['queue-support', 'Support', '+14155550199'], ['queue-sales', 'Sales', '+14155550198']];
const queueLogs = [];
for (let i = 0; i < 90; ++i) {
  const [queueId, queueName, queueNumber] = pick(queues);
  const contact = pick(contacts);
  const missed = chance(0.15);
  queueLogs.push({
    id: `gen-q-${i + 1}`, interaction_id: `gen-int-${i + 1}`, queue_id: queueId,
    queue_name: queueName, queue_number: queueNumber, vennari_user_id: 'user-1',
    active_agents: ['user-1'], contact_name: `${contact.firstName} ${contact.lastName}`,
    contact_number: contact.phones[0].number, is_missed_call: missed, wait_time: int(2, 240),
    created_on: minutesAgo(int(60, 30 * 24 * 60)), duration: missed ? 0 : int(20, 900),
    call_id: `gen-qcall-${i + 1}`,
  });
}
queueLogs.sort((a, b) => b.created_on.localeCompare(a.created_on));

const voicemails = [];
for (let i = 0; i < 30; ++i) {
  const contact = pick(contacts);
  const name = `${contact.firstName} ${contact.lastName}`;
  const at = minutesAgo(int(90, 30 * 24 * 60));
  voicemails.push({
    id: `gen-vm-${i + 1}`, userId: 'user-1', customerId: 'customer-1', isRead: chance(0.6),
    isDeleted: false, callerId: contact.phones[0].number, callerIdName: name,
    number: contact.phones[0].number, numberName: name, emailSent: false,
    accessKey: `gen-vm-${i + 1}`, storageId: `gen-storage-${i + 1}`, transcribed: true,
    fileSize: int(12000, 90000), duration: int(5, 60),
    transcribedText: `Hi, it's ${contact.firstName}. ${pick(smsTexts)}`, createdAt: at, updatedAt: at,
  });
}
voicemails.sort((a, b) => b.createdAt.localeCompare(a.createdAt));
// Each voicemail's link names one of the spoken samples that the sandbox's media service serves
// (sandbox/media); the sandbox puts its own port in place of the default one.
const voicemailLinks = Object.fromEntries(voicemails.map((v, i) =>
  [v.storageId, `https://127.0.0.1:7051/files/samples/voicemail-${(i % 3) + 1}.mp3`]));

const campaignNames = ['Spring upgrade offers', 'Lapsed customers', 'Event follow-up',
  'Survey callbacks', 'New market outreach'];
const campaigns = [];
const campaignCalls = {};
const campaignUpcoming = {};
// The outcomes the dialler reports; the first calls of an active campaign are still running.
const outcomes = ['Call Answered', 'Call Answered', 'No Answer', 'Time Out', 'Agent Unavailable'];
campaignNames.forEach((name, index) => {
  const campaignId = `gen-camp-${index + 1}`;
  const groupId = `gen-group-${index + 1}`;
  const members = Array.from({length: int(25, 60)}, () => pick(contacts));
  const called = members.slice(0, Math.floor(members.length * (0.3 + rnd() * 0.5)));
  const active = index !== 3;
  campaigns.push({
    campaignId, campaignName: name, groupId, active, wrapUpTime: pick([15, 30, 60]),
    maxBusyRetries: 2, maxNoAnswerRetries: 2, maxVoicemailRetries: 1, maxRingingTime: 30,
    busyRetryInterval: 10, voicemailRetryInterval: 60, noAnswerRetryInterval: 30,
    ddi: '+14155550150', prioritizeUncalled: chance(0.5), startDate: '2026-12-01T00:00:00.000Z',
    endDate: '2027-01-31T23:59:59.000Z', description: name, isDeleted: false, isDraft: false,
    agentCount: int(2, 8), contactCount: members.length, priority: index + 2,
    createdAt: '2026-11-20T09:00:00.000Z', updatedAt: '2026-12-01T08:00:00.000Z', deletedAt: null,
  });
  campaignCalls[campaignId] = called.map((c, i) => {
    const dialled = minutesAgo(int(60, 14 * 24 * 60));
    const picked = pick(outcomes);
    const running = active && i < 2;
    const at = running ? minutesAgo(3 + i) : dialled;
    const outcome = running ? 'In Progress' : picked;
    const duration = picked === 'Call Answered' ? int(30, 600) : 0;
    return {
      callId: `${campaignId}-call-${i + 1}`, contactId: c.id, contactName: `${c.firstName} ${c.lastName}`,
      contactPrimaryNumber: c.phones[0].number, contactGroupId: groupId, userId: 'user-1',
      userName: 'Avery Agent', userDefaultOutboundCallerId: '+14155550150', dialledAt: at,
      outcome, duration: running ? 0 : duration, campaignDDI: '+14155550150',
      phoneType: 'softphone', eventDateTime: at,
    };
  });
  campaignUpcoming[campaignId] = members.slice(called.length).map(c => ({
    contactId: c.id, primaryNumber: c.phones[0].number, contactName: `${c.firstName} ${c.lastName}`,
    groupId, busyRetries: 0, noAnswerRetries: 0, voicemailRetries: 0, outcome: 'Upcoming',
  }));
});

// SMS threads, newest first, each conversation newest first.
const threads = [];
const messages = {};
const texted = new Set();
while (threads.length < 48) {
  const c = pick(contacts);
  if (texted.has(c.id)) continue;
  texted.add(c.id);
  const id = `gen-ch-${threads.length + 1}`;
  const count = int(2, 14);
  let at = int(20, 45 * 24 * 60);
  const conversation = [];
  for (let i = 0; i < count; ++i) {
    const agent = chance(0.4);
    const date = minutesAgo(at);
    conversation.push({
      messageId: `${id}-${count - i}`, message: agent ? pick(agentTexts) : pick(smsTexts), date,
      time: timeOf(date), paginationId: `p-${id}-${count - i}`, authorType: agent ? 'AGENT' : 'CUSTOMER',
      isRead: i > 0 || agent || chance(0.6),
    });
    at += int(2, 600);
  }
  const unread = conversation.filter(m => !m.isRead && m.authorType === 'CUSTOMER').length;
  const name = `${c.firstName} ${c.lastName}`;
  threads.push({
    id, name, contactName: name, phoneNumber: c.phones[0].number, unreadCount: unread,
    updatedAt: conversation[0].date, lastMessage: conversation[0].message,
  });
  messages[id] = conversation;
}
threads.sort((a, b) => b.updatedAt.localeCompare(a.updatedAt));

const data = {
  contacts, teammates, presence, callLogs, queueLogs, voicemails, voicemailLinks, campaigns, campaignCalls,
  campaignUpcoming, threads, messages,
};
fs.mkdirSync(path.dirname(out), {recursive: true});
fs.writeFileSync(out, JSON.stringify(data, null, 1) + '\n');
console.log(`generate-demo-data: ${contacts.length} contacts, ${teammates.length} colleagues, ` +
  `${callLogs.length} calls, ${queueLogs.length} queue calls, ${voicemails.length} voicemails, ` +
  `${campaigns.length} campaigns, ${threads.length} threads (seed ${seed}) -> ${path.relative(process.cwd(), out)}`);
