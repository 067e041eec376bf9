// A call's details: the platform call's record id after hang-up, the recording address, the AI
// summary, the transcription, the note and the earlier summaries of a contact, answered from
// the fixture data (POST /__data). Keys read, all optional:
//   answers:      {myCallBySipOrLumoraCallId, getCallRecordingUrl}: the fixed answer of that
//                 field, as in user.js (the call layer's tests give theirs this way)
//   fail:         [field name, ...]: those two fields answer with an error, as in user.js
//   demoRecordingUrl: what a recorded row of callLogs or queueLogs without a record of its
//                 own plays (the sandbox's media service serves a demo recording there)
//   callDetails: {
//     recordLiveCalls: true     every ended call has a record: myCallBySipOrLumoraCallId
//                               answers the id "ucd-live-" + the call's platform id; a call
//                               that came with no platform id (one the user placed: the
//                               platform names it on its way out, not in a header) is given
//                               "sbx-call-N", kept under platformCalls for the call's life
//     records:  {cdrCallId: {recordingUrl, recordingPending (callrecords.js: set while the
//                recording is being written; such a record answers no address, not the fixed
//                one), summary: CallSummary (paragraphs as a list),
//                transcription: {status, paragraphs}, note: Note, assistantSummary: the
//                assistant's post-call summary, CallSummaryAiInsightsResult (assistant.js),
//                autoNoteText: the AI AutoNote the service writes for the call when asked,
//                autoNotePendingReads: how many reads answer "pending" first (1 unless given),
//                autoNote: the call's note as kept (createAutonote and updateAutonote set it)}}
//               A note saved for a session (createNote, notes.js) is that session's note in
//               findNoteBySessionId from then on.
//               A record with autoNoteText or autoNote answers the three AI AutoNote fields
//               from them, before any fixed answer; other calls get the fixed answers, except
//               that a note the user accepted or discarded (updateAutonote) is answered as they
//               left it from then on, until a new one is asked for (createAutonote); such notes
//               are kept under keptAutoNotes[userCallDataId].
//     liveRecord: the record every "ucd-live-" call has
//     refused:  [field name, ...]   those fields answer with an access error (the service's
//                                   word on what the user may see)
//     summaryDelayMs: ms            every callSummary answer comes that much later, as the
//                                   service takes its time to look a summary up
//     recordDelays: [ms, ...]       the next answers of myCallBySipOrLumoraCallId come that
//                                   much later, one delay each, as the service files a call's
//                                   record a moment after it started
//   }
'use strict';
const platformCalls = require('../platform_calls.js');

module.exports = (data, {log}) => {
  const area = () => data().callDetails || {};
  // As in user.js: a field named in the fixture's fail list answers with an error, before any
  // fixed answer.
  const failing = name => {
    const fail = data().fail;
    if (Array.isArray(fail) && fail.includes(name)) {
      log(`calldetails.js: ${name} fails as told`);
      throw new Error(`${name}: internal error`);
    }
  };
  const fixed = name => {
    const answers = data().answers || {};
    return name in answers ? {answer: answers[name]} : null;
  };
  const refuse = name => {
    if ((area().refused || []).includes(name)) {
      log(`calldetails.js: ${name} refused as told`);
      throw new Error(`${name}: Access denied`);
    }
  };
  const record = id => {
    const records = area().records || {};
    if (id in records) return records[id];
    if (String(id).startsWith('ucd-live-')) return area().liveRecord || null;
    return null;
  };
  const platformCallOf = sipCallId => platformCalls.platformCallOf(data(), sipCallId, log);
  // The record whose AI AutoNote this sandbox keeps, or null.
  const noteRecord = id => {
    const r = record(id);
    return r && (r.autoNoteText || r.autoNote) ? r : null;
  };
  const keptNotes = () => data().keptAutoNotes || (data().keptAutoNotes = {});
  const fixedOrNull = name => {
    const given = fixed(name);
    return given ? given.answer : null;
  };
  return {
    autonote: ({userCallDataId}) => {
      failing('autonote');
      const r = noteRecord(userCallDataId);
      if (!r) {
        const kept = keptNotes()[userCallDataId];
        return kept ? {autonote: kept} : fixedOrNull('autonote');
      }
      if (!r.autoNote) return {autonote: {userCallDataId, status: 'not_found', autonote: null}};
      if (r.autoNote.status === 'pending') {
        r.autoNoteReads = (r.autoNoteReads || 0) + 1;
        if (r.autoNoteReads > (r.autoNotePendingReads ?? 1)) {
          r.autoNote = {...r.autoNote, status: 'generated', autonote: r.autoNoteText || ''};
          log(`calldetails.js: AI AutoNote of ${userCallDataId} written`);
        }
      }
      return {autonote: {...r.autoNote, userCallDataId}};
    },
    createAutonote: ({input}) => {
      failing('createAutonote');
      const r = noteRecord(input.userCallDataId);
      if (!r) {
        delete keptNotes()[input.userCallDataId];
        return fixedOrNull('createAutonote');
      }
      r.autoNote = {userCallDataId: input.userCallDataId, templateId: input.templateId,
        contactId: input.contactId || null, status: 'pending', autonote: null};
      r.autoNoteReads = 0;
      log(`calldetails.js: AI AutoNote of ${input.userCallDataId} asked for (${input.templateId})`);
      return {success: true, errors: [], value: {autonote: r.autoNote}};
    },
    updateAutonote: ({input}) => {
      failing('updateAutonote');
      const r = noteRecord(input.userCallDataId);
      if (!r) {
        // The fixed note, as the user left it: the service keeps the status and text it is sent.
        const answer = fixedOrNull('updateAutonote');
        if (answer && answer.success) {
          const written = (fixedOrNull('autonote') || {}).autonote || {};
          keptNotes()[input.userCallDataId] = {...written, userCallDataId: input.userCallDataId,
            status: input.status, autonote: input.autonote};
          log(`calldetails.js: AI AutoNote of ${input.userCallDataId} ${input.status}`);
        }
        return answer;
      }
      if (!r.autoNote) return fixedOrNull('updateAutonote');
      r.autoNote = {...r.autoNote, status: input.status, autonote: input.autonote};
      log(`calldetails.js: AI AutoNote of ${input.userCallDataId} ${input.status}`);
      return {success: true, errors: [], value: {message: 'AutoNote updated'}};
    },
    myCallBySipOrLumoraCallId: async ({input}) => {
      failing('myCallBySipOrLumoraCallId');
      const delays = area().recordDelays;
      if (Array.isArray(delays) && delays.length > 0) {
        const ms = delays.shift();
        if (ms > 0) await new Promise(resolve => setTimeout(resolve, ms));
      }
      const given = fixed('myCallBySipOrLumoraCallId');
      if (given) return given.answer;
      if (!area().recordLiveCalls) return null;
      if (!input.lumoraCallId && !input.sipCallId) return null;
      // The record id follows the platform id, so that the call's record (callrecords.js) and
      // this answer name the same call however the application asked.
      const callId = input.lumoraCallId || platformCallOf(input.sipCallId);
      return {callId, sipCallId: input.sipCallId || null, id: `ucd-live-${callId}`};
    },
    getCallRecordingUrl: ({callId}) => {
      failing('getCallRecordingUrl');
      refuse('getCallRecordingUrl');
      // A call the sandbox recorded itself (callrecords.js) has its own; the others the fixed
      // answer, when the fixture gives one.
      const r = record(callId);
      if (r && r.recordingUrl) return {url: r.recordingUrl};
      // Not written yet (or it could not be): none, as the service answers while it processes.
      if (r && r.recordingPending !== undefined) return null;
      // A row of the demo data: a recorded one plays the sandbox's demo recording (where the
      // sandbox made one, else the fixed answer), an unrecorded one has none.
      const rows = [...(data().callLogs || []), ...(data().queueLogs || [])];
      const row = rows.find(r => [r.id, r.user_call_data_id].includes(callId));
      if (row && !row.is_recorded) return null;
      const demo = data().demoRecordingUrl;
      if (row && demo) return {url: demo};
      const given = fixed('getCallRecordingUrl');
      return given ? given.answer : null;
    },
    callSummary: async ({id}) => {
      refuse('callSummary');
      const ms = Number(area().summaryDelayMs) || 0;
      if (ms > 0) await new Promise(resolve => setTimeout(resolve, ms));
      const r = record(id);
      if (!r || !r.summary) return null;
      const s = r.summary;
      return {...s, id: s.id || id,
        paragraphs: Array.isArray(s.paragraphs) ? JSON.stringify(s.paragraphs) : s.paragraphs ?? null};
    },
    // The newest note saved for the session (notes.js), else the one a record holds.
    findNoteBySessionId: ({sessionId}) => {
      refuse('findNoteBySessionId');
      const saved = (data().notes || []).filter(n => n.sessionId === sessionId).pop();
      // A note the fixture gives may carry no time; the decoder needs one.
      if (saved)
        return {createdDateTime: '2024-01-01T00:00:00.000Z', ...saved, vennariUser: null, contact: null};
      const records = area().records || {};
      const found = Object.values(records).find(r => r.note && r.note.sessionId === sessionId);
      return found ? found.note : null;
    },
    callSummaryList: ({filter}) => {
      refuse('callSummaryList');
      const contact = filter && filter.contactId;
      const number = filter && filter.phoneNumber;
      const rows = Object.entries(area().records || {})
        .filter(([, r]) => r.summary && r.summary.summary &&
          (!contact || r.summary.contactId === contact) &&
          (!number || r.summary.remoteCallerIdNumber === number))
        .map(([id, r]) => ({...r.summary, id: r.summary.id || id, paragraphs: null}));
      return {data: rows};
    },
  };
};
