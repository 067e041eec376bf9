// The service's call records: every call that passes the SIP edge to or from one of the
// company's users becomes, for that user, the live-call events the service publishes on the
// real-time feed and, once it has ended, a row of the user's call log (callLogs) or, for a queue
// call, of the queue log (queueLogs), with its recording when one was made. The edge tells of its
// calls through the control path below (scripts/world/sandbox/callevents.js relays kamailio's
// events there, scripts/world/kamailio KAMAILIO_CALL_EVENTS).
//
//   POST /__call-event   one event of the edge: {"event": "invite", "at" (seconds), "callId",
//                        "fromTag", "cseq", "from", "fromName", "to", "queue", "interaction",
//                        "platformCallId"}, {"event": "reply", "at", "callId", "cseq",
//                        "status"}, {"event": "bye" | "cancel", "at", "callId"}; answers
//                        {"legs": [the users whose calls it touched]}
//
// The recording fields (startCallRecording, stopCallRecording, pauseCallRecording,
// resumeCallRecording) answer as user.js's fields do (answers.<field>, the fail list) and keep,
// under callRecordings, when each call's recording was started, so its record carries one.
// saveCallRecordingConsent answers the same way and keeps, under callConsents, the last answer
// saved for each call record id, which that call's row of the log then carries
// (consent_granted).
//
// Keys read: users (each user's credentials name their SIP accounts; first and last name,
// extension, role, customerId, defaultOutboundCallerId), caller (the company's caller: its SIP
// user and name), realtimePublish {url, apiKey} (where the live-call events are published;
// none: they are only logged), mediaBase and mediaFolder (the media service, where a recording
// is written and served from: <mediaFolder>/recordings/<platform id>.mp3), farEndRecordings
// {SIP user: folder} (where that far end writes what it heard and sent, *-dec.wav and *-enc.wav,
// the recording's sound), callDetails.liveRecord (what a recorded call's record holds besides),
// callDetails.recordingDelayMs (how long after the call's end its recording is stored and
// announced, as the service takes its time; 1500 when absent or shorter, the far end's own).
// liveContacts {remote number: {contactId, contactName}} (the CRM contact the service matches
// that number to: every live event of a call with it carries it, as the service's do),
// contactMappings {record id: {contactId, contactName}} (the contact saved for the call,
// contacts.js: its row carries it).
// Keys written: sipCalls (the calls in progress), outlivingCalls (see below), callRecordings,
// callConsents, callLogs, queueLogs, callDetails.records[record id].recordingUrl, platformCalls
// (platform_calls.js).
//
// A service behind its calls (callsOutliveLegs: true, a fault): the live events of each call that
// starts while it is set are held back (until announced), and that call's end at the edge, once
// answered (its BYE), ends only the softphone's leg: the service's call goes on, in progress, kept
// under outlivingCalls, with no end published and no row filed. An unanswered call ends as always,
// its held events first. Two control paths catch the service up:
//
//   POST /__announce-calls   the held events of every call go out, in order; answers
//                            {"calls": [platform ids]}
//   POST /__end-calls        the calls that outlived their legs end now, their held events first
//                            (call_ended, their rows); answers {"ended": [platform ids]}
//
// Which calls make a record: an answered call, ended by either side; an inbound call that was
// not answered (missed: refused, cancelled or unanswered). An outbound call that was never
// answered is filed from the application's own report of the failed call (callStateForPlugin,
// history.js), as before: its live events start only once it is answered.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const {publishRealtime} = require('../edge.js');
const {platformCallOf} = require('../platform_calls.js');
const {privateTool} = require('../../private-tool.js');

const recordingFields = ['startCallRecording', 'stopCallRecording', 'pauseCallRecording',
  'resumeCallRecording'];

// The service's time text: "YYYY-MM-DD hh:mm:ss.000000" in UTC.
const serviceTime = ms => new Date(ms).toISOString().replace('T', ' ').replace('Z', '000');
const isoTime = ms => new Date(ms).toISOString();
// A display name as the From header carries it, without its quotes.
const unquoted = name => String(name || '').trim().replace(/^"(.*)"$/, '$1').trim();
// An extension is short; anything longer is a number of the public network.
const isExtension = number => String(number || '').replace(/^\+/, '').length < 7;

module.exports = (data, {log, control}) => {
  const fullName = user => [user.firstName, user.lastName].filter(Boolean).join(' ');
  // The company's user whose SIP account is `sipUser`, or null.
  const userOfAccount = sipUser => Object.values(data().users || {}).find(user =>
    (user.credentials || []).some(c => c.username === sipUser)) || null;
  // The name the company's directory has for a SIP user or number: a user's, or its caller's.
  const directoryName = sipUser => {
    const user = userOfAccount(sipUser) ||
      Object.values(data().users || {}).find(u => u.extension && u.extension === sipUser);
    if (user) return fullName(user);
    const caller = data().caller || {};
    return caller.username === sipUser && caller.name ? caller.name : '';
  };

  function publish(event) {
    const target = data().realtimePublish;
    log(`callrecords.js: ${event.eventType} ${event.callData.callId} for ${event.userId}`);
    if (!target) return Promise.resolve();
    return publishRealtime(target, 'liveCallSubscription', event,
                           line => log(`callrecords.js: ${line}`));
  }

  // The live-call event of one user's leg, as the service publishes it.
  function liveEvent(leg, call, eventType, extra = {}) {
    const user = leg.user;
    const inbound = leg.direction === 'inbound';
    const own = inbound ? call.to : call.from;
    const ownNumber = leg.internal ? (user.extension || own) : (user.defaultOutboundCallerId || own);
    const callData = {
      callId: leg.platformId,
      userCallDataId: leg.recordId,
      direction: leg.direction,
      callScope: leg.internal ? 'internal' : 'external',
      localCallerIdNumber: ownNumber,
      localCallerIdName: fullName(user),
      remoteCallerIdNumber: leg.remoteNumber,
      remoteCallerIdName: leg.remoteName || null,
      numberFrom: inbound ? leg.remoteNumber : ownNumber,
      numberTo: inbound ? ownNumber : leg.remoteNumber,
      nameFrom: inbound ? leg.remoteName || null : fullName(user),
      nameTo: inbound ? fullName(user) : leg.remoteName || null,
      firstLastName: fullName(user),
      createdOn: serviceTime(call.createdAt),
      ...extra,
    };
    if (call.answeredAt) callData.answeredOn = serviceTime(call.answeredAt);
    if (call.queue) {
      callData.queueName = call.queue;
      callData.interactionId = leg.interactionId;
    }
    const event = {
      customerId: user.customerId || null,
      userId: user.id,
      eventType,
      callType: call.queue ? 'Queue' : leg.internal ? 'Internal' : 'External',
      direction: leg.direction,
      userCallDataId: leg.recordId,
      vennariMetadata: {vennari_user_id: user.id, first_last_name: fullName(user),
        role: user.role || null, extension: user.extension || null,
        default_outbound_caller_id: user.defaultOutboundCallerId || null},
      device: {type: 'softphone'},
      callData,
    };
    if (eventType === 'call_resolved') event.response = 200;
    const contact = (data().liveContacts || {})[leg.remoteNumber];
    if (contact)
      event.contact = {data: {contacts: [{contactId: contact.contactId || null,
        contactName: contact.contactName || null}]}};
    return event;
  }

  // A live event of the call: held back while the service is behind the call, else published.
  function announce(call, event) {
    if (call.heldBack) {
      call.heldBack.push(event);
      return;
    }
    publish(event);
  }

  // The call's held events, published one after the other so that they arrive in order.
  async function release(call) {
    const held = call.heldBack || [];
    call.heldBack = null;
    for (const event of held) await publish(event);
    return held.length > 0;
  }

  // The recorded stretch of a call, in seconds, or 0 when it was not recorded.
  function recordedSeconds(call) {
    const started = ((data().callRecordings || {})[call.sipCallId] || {}).startedAt;
    if (!started || !call.endedAt) return 0;
    return Math.max(1, Math.round((call.endedAt - Math.max(started, call.answeredAt)) / 1000));
  }

  function fileRow(leg, call, missed, recorded) {
    const d = data();
    const user = leg.user;
    const duration = missed ? 0 : Math.round((call.endedAt - call.answeredAt) / 1000);
    const mapped = (d.contactMappings || {})[leg.recordId];
    const common = {
      id: leg.recordId, user_call_data_id: leg.recordId, call_id: leg.platformId,
      user_id: user.id, vennari_user_id: user.id, user_name: fullName(user),
      user_number: leg.internal ? user.extension || null : user.defaultOutboundCallerId || null,
      contact_name: leg.remoteName || null, contact_number: leg.remoteNumber,
      // The contact saved for the call while it ran (saveContactMapping, contacts.js).
      ...(mapped ? {contact_id: mapped.contactId, contact_name: mapped.contactName} : {}),
      duration, is_missed_call: missed, is_recorded: recorded > 0, recording_duration: recorded,
      device_type: 'softphone', created_on: isoTime(call.createdAt),
    };
    if (call.answeredAt) common.answered_on = isoTime(call.answeredAt);
    const consent = (d.callConsents || {})[leg.recordId];
    if (typeof consent === 'boolean') common.consent_granted = consent;
    if (call.queue) {
      const rows = d.queueLogs || (d.queueLogs = []);
      rows.unshift({...common, interaction_id: leg.interactionId, queue_name: call.queue,
        active_agents: [user.id], completed_on: isoTime(call.endedAt),
        wait_time: Math.round(((call.answeredAt || call.endedAt) - call.createdAt) / 1000)});
    } else {
      const rows = d.callLogs || (d.callLogs = []);
      rows.unshift({...common, direction: leg.direction,
        call_type: leg.internal ? 'internal' : 'external',
        call_outcome: missed ? 'missed' : 'completed'});
    }
    log(`callrecords.js: ${missed ? 'missed' : 'completed'} ${leg.direction} call ${leg.recordId} ` +
        `(${leg.platformId}) of ${user.id} with ${leg.remoteNumber} filed` +
        (recorded ? `, recorded ${recorded} s` : ''));
  }

  // The newest file of `folder` ending in `suffix` written since `since` (ms), or null.
  function newest(folder, suffix, since) {
    let names;
    try {
      names = fs.readdirSync(folder).filter(name => name.endsWith(suffix));
    } catch (e) {
      return null;
    }
    const files = names.map(name => path.join(folder, name))
      .map(file => ({file, at: fs.statSync(file).mtimeMs}))
      .filter(f => f.at >= since - 1000)
      .sort((a, b) => b.at - a.at);
    return files.length ? files[0].file : null;
  }

  // Writes the call's recording as an MP3 the media service serves; its address, or null. The
  // sound is what the far end heard and sent, mixed; a far end the sandbox does not run gives a
  // tone of the recorded length.
  function writeRecording(leg, call, seconds) {
    const d = data();
    if (!d.mediaFolder || !d.mediaBase) {
      log('callrecords.js: no media service: the recording is not written');
      return null;
    }
    const key = `recordings/${leg.platformId.replace(/[^A-Za-z0-9_-]/g, '_')}.mp3`;
    const out = path.join(d.mediaFolder, key);
    fs.mkdirSync(path.dirname(out), {recursive: true});
    const folder = (d.farEndRecordings || {})[leg.remoteAccount];
    const heard = folder && newest(folder, '-dec.wav', call.answeredAt);
    const sent = folder && newest(folder, '-enc.wav', call.answeredAt);
    const inputs = heard && sent ? ['-i', heard, '-i', sent, '-filter_complex',
      'amix=inputs=2:duration=longest'] : heard || sent ? ['-i', heard || sent]
      : ['-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`];
    if (!heard && !sent) log(`callrecords.js: no far-end sound for ${leg.recordId}: a tone instead`);
    let program;
    try {
      program = privateTool('ffmpeg');
    } catch (e) {
      log(`callrecords.js: no ffmpeg: ${e.message}`);
      return null;
    }
    const run = childProcess.spawnSync(program, ['-y', '-loglevel', 'error', ...inputs, '-ac', '1',
      '-codec:a', 'libmp3lame', '-q:a', '4', out], {timeout: 60000});
    if (run.status !== 0) {
      log(`callrecords.js: the recording of ${leg.recordId} failed: ${run.stderr}`);
      return null;
    }
    return `${d.mediaBase}/files/${key}`;
  }

  // The call's own record of the call details, made from the live record the first time.
  function detailsRecord(leg) {
    const details = data().callDetails || (data().callDetails = {});
    const records = details.records || (details.records = {});
    return records[leg.recordId] ||
      (records[leg.recordId] = JSON.parse(JSON.stringify(details.liveRecord || {})));
  }

  async function recordingAvailable(leg, call, seconds) {
    // Until it is written, asking for its address gets none, as from the service.
    detailsRecord(leg).recordingPending = true;
    // The far end finishes its files once its side of the call has closed.
    const asked = Number((data().callDetails || {}).recordingDelayMs) || 0;
    await new Promise(resolve => setTimeout(resolve, Math.max(1500, asked)));
    const url = writeRecording(leg, call, seconds);
    const record = detailsRecord(leg);
    record.recordingPending = false;
    if (!url) return;
    record.recordingUrl = url;
    log(`callrecords.js: recording of ${leg.recordId} at ${url}`);
    await publish({...liveEvent(leg, call, 'call_recording_available', {duration:
      Math.round((call.endedAt - call.answeredAt) / 1000), isMissed: 0}),
      recording: recordingInfo(leg, call, seconds)});
  }

  const recordingInfo = (leg, call, seconds) => ({
    user_id: leg.user.id, user_call_data_id: leg.recordId, recording_id: `rec-${leg.platformId}`,
    recording_state: 'completed', duration: String(seconds), created_at: isoTime(call.answeredAt),
  });

  // The call has ended: its record for each leg, missed when it was never answered.
  function ended(call) {
    const missed = !call.answeredAt;
    for (const leg of call.legs) {
      if (missed && leg.direction === 'outbound') continue;
      const recorded = missed ? 0 : recordedSeconds(call);
      fileRow(leg, call, missed, recorded);
      const extra = {duration: missed ? 0 : Math.round((call.endedAt - call.answeredAt) / 1000),
        isMissed: missed ? 1 : 0, completedAt: serviceTime(call.endedAt)};
      const end = liveEvent(leg, call, 'call_ended', extra);
      if (recorded) end.recording = {...recordingInfo(leg, call, recorded), recording_state: 'processing'};
      publish(end);
      if (call.queue)
        publish(liveEvent(leg, call, 'interaction_completed', {...extra,
          interactionIsAbandoned: missed ? 1 : 0}));
      if (recorded)
        recordingAvailable(leg, call, recorded).catch(e =>
          log(`callrecords.js: the recording of ${leg.recordId} failed: ${e.message}`));
    }
  }

  function onEvent(e) {
    const d = data();
    const calls = d.sipCalls || (d.sipCalls = {});
    const at = typeof e.at === 'number' ? Math.round(e.at * 1000) : Date.now();
    const call = calls[e.callId];
    if (e.event === 'invite') {
      if (call) return [];
      const sipCallId = `${e.callId}${e.fromTag || ''}`;
      const platformId = e.platformCallId || platformCallOf(d, sipCallId, log);
      const fresh = {callId: e.callId, sipCallId, cseq: e.cseq, from: e.from, to: e.to,
        queue: e.queue || '', createdAt: at, answeredAt: null, endedAt: null, legs: [],
        outlivesLeg: Boolean(d.callsOutliveLegs), heldBack: d.callsOutliveLegs ? [] : null};
      const legOf = (user, direction) => {
        const inbound = direction === 'inbound';
        const remoteAccount = inbound ? e.from : e.to;
        const remoteName = inbound ? unquoted(e.fromName) || directoryName(e.from)
          : directoryName(e.to);
        return {user, direction, platformId, recordId: `ucd-live-${platformId}`,
          interactionId: e.interaction || `int-${platformId}`, remoteAccount,
          remoteNumber: remoteAccount, remoteName, internal: isExtension(remoteAccount)};
      };
      const caller = userOfAccount(e.from);
      const callee = userOfAccount(e.to);
      if (caller) fresh.legs.push(legOf(caller, 'outbound'));
      if (callee) fresh.legs.push(legOf(callee, 'inbound'));
      if (fresh.legs.length === 0) return [];
      calls[e.callId] = fresh;
      for (const leg of fresh.legs)
        if (leg.direction === 'inbound') announce(fresh, liveEvent(leg, fresh, 'call_initiated'));
      return fresh.legs.map(leg => leg.user.id);
    }
    if (!call) return [];
    if (e.event === 'reply' && String(e.cseq) === String(call.cseq)) {
      const status = Number(e.status);
      if (status >= 200 && status < 300 && !call.answeredAt) {
        call.answeredAt = at;
        for (const leg of call.legs) {
          if (leg.direction === 'outbound') announce(call, liveEvent(leg, call, 'call_initiated'));
          announce(call, liveEvent(leg, call, 'call_resolved'));
        }
      } else if (status >= 300 && !call.answeredAt) {
        call.endedAt = at;
        delete calls[e.callId];
        endAfterHeld(call);
      }
    } else if (e.event === 'cancel' && !call.answeredAt) {
      call.endedAt = at;
      delete calls[e.callId];
      endAfterHeld(call);
    } else if (e.event === 'bye' && call.answeredAt && call.outlivesLeg) {
      // Only the softphone's leg has ended: the service's call goes on.
      delete calls[e.callId];
      (d.outlivingCalls || (d.outlivingCalls = {}))[e.callId] = call;
      log(`callrecords.js: ${call.legs[0].platformId} goes on after its leg ended`);
    } else if (e.event === 'bye' && call.answeredAt) {
      call.endedAt = at;
      delete calls[e.callId];
      ended(call);
    }
    return call.legs.map(leg => leg.user.id);
  }

  // An ended call's held events go out before its end.
  function endAfterHeld(call) {
    if (!call.heldBack) return ended(call);
    release(call).then(() => ended(call)).catch(error =>
      log(`callrecords.js: the end of ${call.callId} failed: ${error.message}`));
  }

  control('/__call-event', body => ({legs: onEvent(body || {})}));
  control('/__announce-calls', async () => {
    const d = data();
    const announced = [];
    const calls = [...Object.values(d.sipCalls || {}), ...Object.values(d.outlivingCalls || {})];
    for (const call of calls)
      if (await release(call)) announced.push(call.legs[0].platformId);
    return {calls: announced};
  });
  control('/__end-calls', async () => {
    const d = data();
    const outliving = Object.values(d.outlivingCalls || {});
    d.outlivingCalls = {};
    for (const call of outliving) {
      await release(call);
      call.endedAt = Date.now();
      ended(call);
    }
    return {ended: outliving.map(call => call.legs[0].platformId)};
  });

  const fields = {};
  for (const name of recordingFields) {
    fields[name] = ({input}) => {
      const fail = data().fail || [];
      if (Array.isArray(fail) && fail.includes(name)) {
        log(`callrecords.js: ${name} fails as told`);
        throw new Error(`${name}: internal error`);
      }
      const answers = data().answers || {};
      const answer = name in answers ? answers[name] : null;
      if (answer && answer.success !== false && input && input.sipCallId) {
        const kept = data().callRecordings || (data().callRecordings = {});
        const entry = kept[input.sipCallId] || (kept[input.sipCallId] = {});
        if (name === 'startCallRecording' && !entry.startedAt) entry.startedAt = Date.now();
        entry.last = name;
        log(`callrecords.js: ${name} for ${input.sipCallId}`);
      }
      return answer;
    };
  }
  fields.saveCallRecordingConsent = ({input}) => {
    const fail = data().fail || [];
    if (Array.isArray(fail) && fail.includes('saveCallRecordingConsent')) {
      log('callrecords.js: saveCallRecordingConsent fails as told');
      throw new Error('saveCallRecordingConsent: internal error');
    }
    const answers = data().answers || {};
    const answer = 'saveCallRecordingConsent' in answers ? answers.saveCallRecordingConsent : null;
    if (answer && answer.success !== false && input && input.userCallDataId &&
        typeof input.consentGranted === 'boolean') {
      (data().callConsents || (data().callConsents = {}))[input.userCallDataId] =
          input.consentGranted;
      log(`callrecords.js: consent ${input.consentGranted} kept for ${input.userCallDataId}`);
    }
    return answer;
  };
  return fields;
};
