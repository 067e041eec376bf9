// Call history: call logs, queue logs, live calls, voicemails and campaigns, answered from the
// fixture data the tests load (POST /__data). Keys read:
//   callLogs, queueLogs      rows as the service sends them (snake_case); filtered by the
//                            request's dimension filters and paged by its pagination
//   queueVoicemails          {interaction id: QueueVoicemailListResult} for queueVoicemails
//   liveCalls                CallV2 records; filtered by status, userIds and search, paged by
//                            offset (a page number) and limit
//   voicemails               Voicemail items, newest first; paged by `before` (an item id) and
//                            limit; voicemailPageNextId {cursor or "first": nextId} overrides
//                            page.nextId; unreadVoicemailCount for getUnreadVoicemailCount.
//                            A voicemail updateVoicemail marks read (or unread) is so in the
//                            next list, and the count drops (or grows) when it changed; a
//                            deleteVoicemail (basic.js) takes it out of both
//   voicemailLinks           {storageId: url} for generateVoicemailLink
//   campaigns                Campaign records; campaignCalls {campaignId: [ContactCallDetails]};
//                            campaignUpcoming {campaignId: [UpcomingContactsDetails]}
//   results                  {mutation name: answer} for initiateMWB, modifyMWB, stopMWB,
//                            updateVoicemail,
//                            startCampaign, stopCampaign, deleteCampaign (default: success; a
//                            success marks the voicemail, makes the campaign active or inactive
//                            or takes it out; an answer given here changes nothing unless it
//                            reports success)
//   fail                     {field name: message}: that field's resolver throws; or, as in
//                            user.js, [field name, ...]: those fields fail with "<field>:
//                            internal error"
//   answers                  {field name: value}: the fixed answer of that field, as in user.js
//                            (the domain services' tests give their answers this way)
//   delays                   {field name: [ms, ...]}: the next calls of that field wait that long
//   overrun                  {field name: n}: callLogs and queueLogs answer n rows whatever page
//                            the request asked for, as a service that ignores its page size: the
//                            matching rows, then copies of them with ids of their own, the
//                            i-th row of the answer i minutes older than the row it copies
//   mwbServiceLeg            "host:port" of the ctrl_tcp of the far end (scripts/world/baresip)
//                            that stands for the service's side of a supervisor's call: a
//                            stopMWB that succeeds hangs it up, as the service ends the leg
//   mwbCallOut               {rpc: the SIP edge's JSON-RPC address, leg: "host:port" of a far
//                            end's ctrl_tcp}: an initiateMWB that succeeds has that far end call
//                            the signed-in user's first SIP account, the INVITE marked at the
//                            edge with the session's X-Mwb-Mode and X-Mwb-Destcallid, as the
//                            service calls the supervisor; a stopMWB hangs that leg up. With
//                            realtimePublish, each of the session's steps is also published on
//                            the live-call feed (eventType monitor_whisper_barge, action INIT,
//                            MODIFY or HANGUP), naming the agent of the live call it is on
// A failed call the application reports (callStateForPlugin) becomes the newest row of callLogs,
// as the service files it: no duration, the outcome "failed", the user's own number (the user
// record's defaultOutboundCallerId) and a call id of its own when the application had none yet
// (a call refused at once never got its platform id), so each failed call is a row of its own.
// The report names no direction: a call from the company's caller (the fixture's "caller", by
// its SIP user or its outside number) came in; every other failed call was placed by the user.
//
// Inspection (loopback tests only):
//   POST /__call-logs   the rows held now, {callLogs, queueLogs}, those the call records filed
//                       (callrecords.js) among them: a test takes them away (POST /__data) and
//                       gives them back, as a service that has not filed a call yet
'use strict';
const {edgeRpc, baresipCommand, publishRealtime} = require('../edge.js');

// The X-Mwb-Mode value the service's call to the supervisor carries for each mode.
const mwbModeHeader = {MONITOR: 'MWB-M', WHISPER: 'MWB-W', BARGE: 'MWB-B'};

module.exports = (data, context) => {
  context.control('/__call-logs', () =>
    ({callLogs: data().callLogs || [], queueLogs: data().queueLogs || []}));
  async function enter(name) {
    const d = data();
    const delays = d.delays && d.delays[name];
    if (Array.isArray(delays) && delays.length > 0) {
      const ms = delays.shift();
      if (ms > 0) await new Promise(resolve => setTimeout(resolve, ms));
    }
    if (Array.isArray(d.fail)) {
      if (d.fail.includes(name)) {
        context.log(`history.js: ${name} fails as told`);
        throw new Error(`${name}: internal error`);
      }
    } else if (d.fail && d.fail[name]) {
      throw new Error(d.fail[name]);
    }
    return d;
  }

  // A field answers the test's fixed answer when it gave one, else by its fixture rows.
  function fixedOr(fields) {
    const out = {};
    for (const [name, resolve] of Object.entries(fields)) {
      out[name] = async (args, context) => {
        const answers = data().answers;
        if (answers && name in answers) {
          await enter(name);
          return answers[name];
        }
        return resolve(args, context);
      };
    }
    return out;
  }

  const flag = value => (value === true ? '1' : value === false ? '0' : String(value));

  // The service's live-call event of a supervisor's session on `input.destCallId`, naming the
  // monitored agent and the campaign or queue of that call from its live call (liveCalls).
  function publishSession(action, input) {
    const target = data().realtimePublish;
    if (!target) return;
    const call = (data().liveCalls || []).find(c => c.callId === input.destCallId) || {};
    const user = call.user || {};
    publishRealtime(target, 'liveCallSubscription', {
      customerId: call.customerId || null,
      userId: call.userId || null,
      eventType: 'monitor_whisper_barge',
      action,
      managerId: input.managerId,
      destCallId: input.destCallId,
      mode: mwbModeHeader[input.mode] || 'MWB-M',
      queue: call.queueName ? {name: call.queueName} : null,
      campaign: call.campaignName ? {id: call.campaignId || null, name: call.campaignName} : null,
      agent: {
        extension: user.extension || '',
        first_last_name: [user.firstName, user.lastName].filter(Boolean).join(' '),
        default_outbound_caller_id: call.callerPhoneNumber || '',
        vennari_user_id: call.userId || '',
        role: user.role || 'AGENT',
      },
    }, line => console.error(`graphql: mwbSession: ${line}`));
  }

  // A row's value of a dimension; a row without "user_call_data_id" is known by its "id".
  const valueOf = (r, dimension) =>
    dimension === 'user_call_data_id' && r[dimension] === undefined ? r.id : r[dimension];
  // The dimension filters of callLogs and queueLogs. "vennari_user_id" with the logical operator
  // OR joins the next filter ("active_agents"): the row is the user's or the user took part.
  // Any other filter with the logical operator OR widens the filter before it (a record id or a
  // platform call id).
  function filterRows(rows, filters) {
    for (let i = 0; i < filters.length; ++i) {
      const f = filters[i];
      const group = [f];
      while (f.dimension !== 'vennari_user_id' && f.dimension !== 'like' && filters[i + 1] &&
             filters[i + 1].logical_op === 'OR' && filters[i + 1].dimension !== 'active_agents') {
        group.push(filters[++i]);
      }
      if (group.length > 1) {
        rows = rows.filter(r => group.some(g => g.values.includes(flag(valueOf(r, g.dimension)))));
        continue;
      }
      if (f.dimension === 'vennari_user_id' && f.logical_op === 'OR' && filters[i + 1] &&
          filters[i + 1].dimension === 'active_agents') {
        const agents = filters[i + 1].values;
        rows = rows.filter(r => f.values.includes(r.vennari_user_id) ||
          (r.active_agents || []).some(a => agents.includes(a)));
        ++i;
      } else if (f.dimension === 'like') {
        const text = (f.values[0] || '').toLowerCase();
        rows = rows.filter(r => (r.queue_name || '').toLowerCase().includes(text) ||
          (r.contact_name || '').toLowerCase().includes(text));
      } else {
        rows = rows.filter(r => f.values.includes(flag(valueOf(r, f.dimension))));
      }
    }
    return rows;
  }

  // `count` rows made from `rows`: the rows themselves, then copies (see overrun above).
  function overrun(rows, count) {
    const older = (at, minutes) => at && new Date(Date.parse(at) - minutes * 60000).toISOString();
    return Array.from({length: count}, (_, i) => {
      const row = rows[i % rows.length];
      if (i < rows.length) return row;
      const own = value => (value ? `${value}-copy-${i}` : value);
      return {...row, id: own(row.id), user_call_data_id: own(row.user_call_data_id),
        call_id: own(row.call_id), created_on: older(row.created_on, i),
        answered_on: older(row.answered_on, i)};
    });
  }

  function logs(name) {
    return async ({input}) => {
      const d = await enter(name);
      const rows = filterRows(d[name] || [], input.filter.dimensionFilters || []);
      const csvData = d.csvData === undefined ? '' : d.csvData;
      const count = d.overrun && d.overrun[name];
      if (count > 0 && rows.length > 0) {
        context.log(`history.js: ${name} answers ${count} rows to a page of ${input.pagination.rows}`);
        return {items: overrun(rows, count), totalCount: count, csvData};
      }
      const {rows: size, pgnum} = input.pagination;
      return {items: rows.slice((pgnum - 1) * size, pgnum * size), totalCount: rows.length, csvData};
    };
  }

  const ok = {success: true, errors: []};
  const result = (d, name, fallback) => (d.results && d.results[name]) || fallback;
  // A start, stop or delete the service accepts changes the campaign the next list shows; a
  // delete takes it out of the list. An answer the fixture gives for the mutation changes nothing
  // unless it reports success.
  const changeCampaign = async (name, id, change) => {
    const d = await enter(name);
    const answer = result(d, name, ok);
    if (answer.success && Array.isArray(d.campaigns)) {
      if (change) d.campaigns.filter(c => c.campaignId === id).forEach(change);
      else d.campaigns = d.campaigns.filter(c => c.campaignId !== id);
    }
    return answer;
  };

  return fixedOr({
    callLogs: logs('callLogs'),
    callStateForPlugin: async ({input}) => {
      const d = await enter('callStateForPlugin');
      const rows = d.callLogs || (d.callLogs = []);
      d.failedCalls = (d.failedCalls || 0) + 1;
      const id = input.userCallDataId || `ucd-failed-${d.failedCalls}`;
      const callId = input.callId || `sbx-failed-${d.failedCalls}`;
      const createdAt = new Date().toISOString();
      const user = (d.users || {})[input.userId] || {};
      const caller = d.caller || {};
      const direction = [caller.username, caller.contactNumber].includes(input.number)
        ? 'inbound' : 'outbound';
      rows.unshift({id, user_call_data_id: id, call_id: callId,
        user_id: input.userId, vennari_user_id: input.userId, user_name: input.fullName || null,
        user_number: user.defaultOutboundCallerId || null, contact_id: input.contactId || null,
        contact_name: input.contactName || null, contact_number: input.contactNumber,
        direction, call_type: 'external', call_outcome: 'failed', duration: 0,
        is_missed_call: false, is_recorded: false, created_on: createdAt});
      context.log(`history.js: failed ${direction} call ${id} (${callId}) with ${input.number} filed`);
      return {success: true, errors: [], userCallDataId: id, callId,
        customerId: input.customerId, userId: input.userId, fullName: input.fullName || null,
        number: input.number, status: 'failed', createdAt};
    },
    queueLogs: logs('queueLogs'),

    queueVoicemails: async ({id}) => {
      const d = await enter('queueVoicemails');
      return (d.queueVoicemails && d.queueVoicemails[id]) || null;
    },

    liveCalls: async ({input}) => {
      const d = await enter('liveCalls');
      const states = (input.status || []).map(s => s.toUpperCase());
      let items = (d.liveCalls || []).filter(c => states.length === 0 || states.includes(c.status));
      if (input.userIds && input.userIds.length > 0) items = items.filter(c => input.userIds.includes(c.userId));
      if (input.search) {
        const text = input.search.toLowerCase();
        items = items.filter(c => JSON.stringify(c).toLowerCase().includes(text));
      }
      const limit = input.limit || 100;
      const page = Math.max(1, input.offset || 1);
      return {items: items.slice((page - 1) * limit, page * limit), totalCount: items.length};
    },
    // Accepted, the service calls the supervisor's softphone with the session's headers, from
    // the far end that stands for its side of the session (mwbCallOut), and tells the session on
    // the live-call feed.
    initiateMWB: async ({input}, {claims}) => {
      const answer = result(await enter('initiateMWB'), 'initiateMWB', {...ok, value: 'ok'});
      const out = data().mwbCallOut;
      const user = (data().users || {})[claims && claims.userId];
      const account = user && (user.credentials || [])[0];
      if (out && account && answer && answer.success) {
        const headers = `X-Mwb-Mode: ${mwbModeHeader[input.mode] || 'MWB-M'}\r\n` +
          `X-Mwb-Destcallid: ${String(input.destCallId).replace(/[\r\n]/g, '')}\r\n`;
        if (await edgeRpc(out.rpc, 'htable.sets', ['invitehdrs', account.username, headers],
                          'mwbCallOut')) {
          baresipCommand(out.leg, 'dial', `sip:${account.username}@127.0.0.1`, 'mwbCallOut');
          publishSession('INIT', input);
        }
      }
      return answer;
    },
    modifyMWB: async ({input}) => {
      const answer = result(await enter('modifyMWB'), 'modifyMWB', {...ok, value: 'ok'});
      if (data().mwbCallOut && answer && answer.success) publishSession('MODIFY', input);
      return answer;
    },
    stopMWB: async ({input}) => {
      const answer = result(await enter('stopMWB'), 'stopMWB', ok);
      const leg = data().mwbServiceLeg || (data().mwbCallOut || {}).leg;
      if (leg && answer && answer.success) baresipCommand(leg, 'hangup', '', 'mwbServiceLeg');
      if (data().mwbCallOut && answer && answer.success) publishSession('HANGUP', input);
      return answer;
    },

    // The signed-in user's box: a voicemail left for another user (its userId) is not listed.
    voicemails: async ({before, limit}, {claims}) => {
      const d = await enter('voicemails');
      const user = claims && claims.userId;
      const all = (d.voicemails || []).filter(v => !v.userId || !user || v.userId === user);
      let start = 0;
      if (before) {
        const at = all.findIndex(v => v.id === before);
        start = at < 0 ? all.length : at + 1;
      }
      const items = all.slice(start, start + (limit || 50));
      const overrides = d.voicemailPageNextId || {};
      const key = before || 'first';
      const nextId = key in overrides ? overrides[key] : null;
      return {items, page: {count: items.length, nextId},
        unread: all.filter(v => !v.isRead).length};
    },
    // The fixture's count, except for a user whose box is empty (every voicemail is another
    // user's): that user has none unread.
    getUnreadVoicemailCount: async (args, {claims}) => {
      const d = await enter('getUnreadVoicemailCount');
      const user = claims && claims.userId;
      const rows = d.voicemails || [];
      if (user && rows.length > 0 && rows.every(v => v.userId && v.userId !== user))
        return {count: 0};
      return {count: d.unreadVoicemailCount === undefined ? null : d.unreadVoicemailCount};
    },
    updateVoicemail: async ({input}) => {
      const d = await enter('updateVoicemail');
      const answer = result(d, 'updateVoicemail', {...ok, id: input.id});
      if (answer.success) {
        const marked = (d.voicemails || []).filter(v => v.id === input.id);
        const wasRead = marked.length > 0 && marked.every(v => v.isRead === true);
        marked.forEach(v => { v.isRead = input.isRead; });
        if (marked.length > 0 && wasRead !== input.isRead &&
            typeof d.unreadVoicemailCount === 'number')
          d.unreadVoicemailCount = Math.max(0, d.unreadVoicemailCount + (input.isRead ? -1 : 1));
      }
      return answer;
    },
    generateVoicemailLink: async ({storageId}) => {
      const d = await enter('generateVoicemailLink');
      const url = (d.voicemailLinks || {})[storageId];
      if (!url) throw new Error(`no link for ${storageId}`);
      return {value: {id: storageId, url, expiresAt: '2030-01-01T00:00:00.000Z'}};
    },

    campaigns: async ({filter, offset}) => {
      const d = await enter('campaigns');
      let items = d.campaigns || [];
      if (filter && filter.isActive !== undefined && filter.isActive !== null) items = items.filter(c => c.active === filter.isActive);
      if (filter && filter.isDraft !== undefined && filter.isDraft !== null) items = items.filter(c => c.isDraft === filter.isDraft);
      if (filter && filter.search) items = items.filter(c => c.campaignName.toLowerCase().includes(filter.search.toLowerCase()));
      // A period keeps the campaigns that run at some time within it.
      if (filter && filter.duration) {
        const from = Date.parse(filter.duration.startDate);
        const to = Date.parse(filter.duration.endDate);
        items = items.filter(c => c.startDate && c.endDate &&
          Date.parse(c.startDate) <= to && Date.parse(c.endDate) >= from);
      }
      const start = offset || 0;
      return {data: items.slice(start, start + 100), totalCount: items.length};
    },
    campaignCallList: async ({campaignId, filter, limit, offset}) => {
      const d = await enter('campaignCallList');
      let items = (d.campaignCalls || {})[campaignId] || [];
      if (filter && filter.outcome) items = items.filter(c => c.outcome.toLowerCase() === filter.outcome.toLowerCase());
      if (filter && filter.pastCalls) items = items.filter(c => c.outcome.toLowerCase() !== 'in progress');
      const start = offset || 0;
      return {data: items.slice(start, start + (limit || 50)), totalCount: items.length, limit: limit || 50, offset: start};
    },
    campaignUpcomingCallContacts: async ({campaignId, limit, offset}) => {
      const d = await enter('campaignUpcomingCallContacts');
      const items = (d.campaignUpcoming || {})[campaignId] || [];
      const start = offset || 0;
      return {data: items.slice(start, start + (limit || 50)), totalCount: items.length, limit: limit || 50, offset: start};
    },
    startCampaign: async ({id}) => changeCampaign('startCampaign', id, c => { c.active = true; }),
    stopCampaign: async ({id}) => changeCampaign('stopCampaign', id, c => { c.active = false; }),
    deleteCampaign: async ({id}) => changeCampaign('deleteCampaign', id, null),
  });
};
