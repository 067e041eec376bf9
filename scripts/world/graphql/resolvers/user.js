// The signed-in user's area: the user record, the company, presence and the default caller id.
// Fixture data (POST /__data), all optional:
//   users:     {id: UserV2 object}           the answer of userV2(id)
//   company:   Company object                the answer of company
//   presence:  {id: "available" | ...}       kept by updateUserPresenceStatus, read back by
//                                            userPresenceStatus
//   rejectPresence: true                     updateUserPresenceStatus answers success false
//   rejectUserUpdates: true                  updateUser, updateUserCallActivity,
//                                            updateUserAdhocSettings and updateUserImage
//                                            answer success false without a user
//   rejectLocationChoice: true               updateUserAdditionalSettings answers success false
//   fail:      [field name, ...]             those fields answer with a GraphQL error
//   answers:   {field name: value}           the fixed answer of one of the domain services'
//                                            fields below (null when not given;
//                                            usersPhoneNumbers then answers the users' numbers);
//                                            a createCallCategory or createQueueCategory answer
//                                            that reports success files the category on the
//                                            call's rows of callLogs (by call_id) or queueLogs
//                                            (by interaction_id), with the id of the categories
//                                            answer's entry of that name
//   teams:     [{id, name}, ...]             the company's teams (teams answers them unless
//                                            answers.teams is given)
//   realtimePublish: {url, apiKey}           the real-time simulator's POST /graphql: each
//                                            presence change is published there on the
//                                            presence feed, so colleagues' clients see it live
//   callerIdRpc: "http://host:port/RPC"      the SIP edge's JSON-RPC (scripts/world/kamailio,
//                                            KAMAILIO_SERVICE_RPC=1): updateUserDDI sets the
//                                            number there for each of the user's SIP accounts,
//                                            so their next INVITE goes out with it, and answers
//                                            success false when the edge did not take it
'use strict';
const {edgeRpc, publishRealtime} = require('../edge.js');

// Publishes one presence change on the simulator's presence feed; a failure is only logged (the
// change itself is kept either way).
function publishPresence(target, event) {
  publishRealtime(target, 'presenceSubscription', event,
                  line => console.error(`graphql: ${line}`), 'userId');
}

// Sets `number` as the calling number of SIP user `username` at the SIP edge; true once it
// answered the JSON-RPC call without an error.
function setEdgeCallerId(rpc, username, number) {
  return edgeRpc(rpc, 'htable.sets', ['callerid', username, number], 'callerIdRpc');
}

// The domain services' fields: each answers what the test put under answers.<field>.
// (The campaign, voicemail, live-call and failed-call fields live in history.js, contact,
// contactsByPhoneNumber and saveContactMapping in contacts.js, and the AI AutoNote's
// createAutonote, autonote and updateAutonote in calldetails.js, and the call recording's start,
// stop, pause and resume and the consent answer in callrecords.js, which honour the same answers
// and fail keys.)
const answered = [
  'contactMapByIds',
  'user', 'callPlanAiInsightTemplates', 'clientConnector', 'categories',
  'createDeskPhoneCall', 'createCallParticipant',
  'listAutonoteTemplates',
];
// A userV2 record's numbers as PhoneNumber objects.
const phoneNumbersOf = v2 => (v2.numbers || []).map(n => ({
  id: n.id, active: n.isActive !== false, name: n.name || null, number: n.number,
  routingType: 'EXTENSION', createdAt: v2.createdAt, ownershipType: n.ownershipType || null,
}));
// A userV2 record as the service answers it: its default number is the record of the user's
// number that calls go out from (none when the caller id is none of them), unless the record
// names one itself.
const withDefaultNumber = v2 => ('defaultPhoneNumber' in v2 ? v2 : {
  ...v2,
  defaultPhoneNumber: (v2.createdAt &&
    phoneNumbersOf(v2).find(n => n.number === v2.defaultOutboundCallerId)) || null,
});
// A userV2 record as the User that the settings mutations answer with: the same default number
// as a fetch of the user gives (the application keeps the answered user, so a user without it
// lost the caller id's name).
const asUser = v2 => ({
  ...withDefaultNumber(v2),
  companyName: v2.companyName || null,
  phoneNumbers: phoneNumbersOf(v2),
  credentials: v2.credentials || [],
  teams: v2.teams || null,
});
module.exports = (data, {log}) => {
  const failing = name => {
    const fail = data().fail || [];
    if (fail.includes(name)) {
      log(`user.js: ${name} fails as told`);
      throw new Error(`${name}: internal error`);
    }
  };
  const fields = {};
  for (const name of answered) {
    fields[name] = () => {
      failing(name);
      const answers = data().answers || {};
      return name in answers ? answers[name] : null;
    };
  }
  // A category the service accepts for a call is that call's in the next history page.
  const categorized = (name, rows, key) => ({input}) => {
    failing(name);
    const answer = (data().answers || {})[name] ?? null;
    if (answer && answer.success) {
      const category = input.category_name ?? null;
      const known = ((data().answers || {}).categories || []).find(c => c && c.name === category);
      for (const row of data()[rows] || [])
        if (row[key] === input[key]) {
          row.category_name = category;
          row.category_id = known ? known.id : null;
        }
      log(`user.js: ${name} ${category} for ${input[key]}`);
    }
    return answer;
  };
  return {
    ...fields,
    createCallCategory: categorized('createCallCategory', 'callLogs', 'call_id'),
    createQueueCategory: categorized('createQueueCategory', 'queueLogs', 'interaction_id'),
    teams: () => {
      failing('teams');
      const answers = data().answers || {};
      if ('teams' in answers) return answers.teams;
      const teams = data().teams;
      return teams ? {data: teams, totalCount: teams.length} : null;
    },
    // The numbers of each user asked for (answers.usersPhoneNumbers, when given, instead).
    usersPhoneNumbers: ({ids}) => {
      failing('usersPhoneNumbers');
      const answers = data().answers || {};
      if ('usersPhoneNumbers' in answers) return answers.usersPhoneNumbers;
      const users = data().users || {};
      return ids.filter(id => users[id]).map(id => ({id, phoneNumbers: phoneNumbersOf(users[id])}));
    },
    userV2: ({id}) => {
      failing('userV2');
      const user = (data().users || {})[id];
      return user ? withDefaultNumber(user) : null;
    },
    company: () => {
      failing('company');
      return data().company || null;
    },
    updateUserPresenceStatus: ({input}) => {
      failing('updateUserPresenceStatus');
      if (data().rejectPresence)
        return {success: false, errors: [{code: 'BAD_REQUEST', message: 'rejected'}], value: []};
      const presence = data().presence || (data().presence = {});
      for (const entry of input) presence[entry.id] = entry.status;
      const target = data().realtimePublish;
      if (target && target.url)
        for (const entry of input) {
          const user = (data().users || {})[entry.id] || {};
          publishPresence(target, {
            customerId: user.customerId || null, userId: entry.id, lumoraUserId: entry.id,
            firstName: user.firstName || null, lastName: user.lastName || null,
            status: entry.status, statusType: entry.status,
          });
        }
      return {success: true, errors: [], value: input.map(e => ({id: e.id, status: e.status}))};
    },
    userPresenceStatus: ({ids}) => {
      failing('userPresenceStatus');
      const presence = data().presence || {};
      return ids.map(id => ({id, status: presence[id] || 'offline', userId: id}));
    },
    // The profile editor's names and locale, kept on the signed-in user's record: the next
    // fetch shows them. "locale" changes only when the input carries it.
    updateUser: ({input}, {claims}) => {
      failing('updateUser');
      const user = (data().users || {})[claims.userId];
      if (data().rejectUserUpdates || !user) return {success: false, value: null};
      user.firstName = input.firstName;
      user.lastName = input.lastName;
      if ('locale' in input) (user.userSettings || (user.userSettings = {})).locale = input.locale;
      return {success: true, value: asUser(user)};
    },
    // The call settings, kept on the signed-in user's settings: forwarding (its "type" only
    // while on), the click-to-call device and auto answer.
    updateUserCallActivity: ({input}, {claims}) => {
      failing('updateUserCallActivity');
      const user = (data().users || {})[claims.userId];
      if (data().rejectUserUpdates || !user) return {success: false, value: null};
      const settings = user.userSettings || (user.userSettings = {});
      for (const key of ['alwaysForward', 'ifBusyForward'])
        if (key in input) settings[key] = {type: null, ...input[key]};
      if ('c2cOutboundCallDevice' in input) settings.c2cOutboundCallDevice = input.c2cOutboundCallDevice;
      if ('autoAnswer' in input) settings.autoAnswer = input.autoAnswer;
      // The call-summary switches.
      for (const key of ['callSummary', 'aiAutoCallSummary', 'aiSyncSummaryToCRM'])
        if (key in input) settings[key] = {...input[key]};
      return {success: true, value: asUser(user)};
    },
    // The CRM settings, kept on the signed-in user's settings; the client fetches the user
    // again to see them.
    updateUserAdhocSettings: ({input}, {claims}) => {
      failing('updateUserAdhocSettings');
      const user = (data().users || {})[claims.userId];
      if (data().rejectUserUpdates || !user)
        return {success: false, errors: [{code: 'BAD_REQUEST', message: 'rejected'}]};
      const settings = user.userSettings || (user.userSettings = {});
      for (const key of ['crmOpenDeeplinkWhenCallingInSoftphone',
        'crmOpenDeeplinkWhenCallingInSoftphoneV2', 'crmNotesAndCategoriesInSoftphone',
        'crmLocationForNotesInSoftphone'])
        if (key in input) settings[key] = input[key];
      return {success: true, errors: []};
    },
    // The profile picture, inline as base64 and at most 5 MB, kept on the signed-in user as a
    // data address: the next fetch shows it.
    updateUserImage: ({input}, {claims}) => {
      failing('updateUserImage');
      const user = (data().users || {})[claims.userId];
      const bytes = Buffer.from(input.file || '', 'base64').length;
      if (data().rejectUserUpdates || !user || input.id !== claims.userId)
        return {success: false, errors: [{code: 'BAD_REQUEST', message: 'rejected'}], value: null};
      if (bytes === 0 || bytes > 5 * 1024 * 1024)
        return {success: false, errors: [{code: 'BAD_REQUEST', message: 'the picture is larger than 5 MB'}],
                value: null};
      const type = input.fileType || 'application/octet-stream';
      user.image = {url: `data:${type};base64,${input.file}`, caption: null};
      log(`user.js: picture of ${bytes} bytes stored for ${claims.userId}`);
      return {success: true, errors: [], value: {id: claims.userId,
        fileName: `${claims.userId}.${input.fileExtension}`}};
    },
    // The active emergency address, kept as the signed-in user's "locationId": the next fetch
    // shows it. An id that names none of the locations (emergency.js) is refused.
    updateUserAdditionalSettings: ({input}, {claims}) => {
      failing('updateUserAdditionalSettings');
      const user = (data().users || {})[claims.userId];
      if (data().rejectLocationChoice || !user) return {success: false, value: null};
      if ('locationId' in input) {
        if (!(data().locations || []).some(l => l.id === input.locationId))
          return {success: false, value: null};
        user.locationId = input.locationId;
      }
      return {success: true, value: asUser(user)};
    },
    updateUserDDI: async ({input}) => {
      failing('updateUserDDI');
      const user = (data().users || {})[input.id];
      if (!user) return {success: false, errors: []};
      const number = input.settings.defaultOutboundCallerId;
      const rpc = data().callerIdRpc;
      if (rpc && number) {
        for (const credential of user.credentials || [])
          if (!(await setEdgeCallerId(rpc, credential.username, number)))
            return {success: false, errors: []};
      }
      user.defaultOutboundCallerId = number;
      return {success: true, errors: []};
    },
  };
};
// The user as the settings mutations answer it, for the other areas' mutations of the user.
module.exports.asUser = asUser;
