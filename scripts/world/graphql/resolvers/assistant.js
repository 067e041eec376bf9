// The AI call assistant's area: contact call plans, executed plans of calls, their post-call
// results and the transcription state of calls. Fixture data (POST /__data), all optional, under
// one key:
//   assistant: {
//     plans:          {contactId: {status, call_plan: {call_type, teach, learn, desired_outcome},
//                      call_plan_template_id, call_plan_template_name}}
//                     kept by the saves and the delete, read back by callContactAiInsights
//     transcriptions: {cdrCallId: "IN_PROGRESS" | "COMPLETED" | ...}   the transcribe status
//     callInsights:   {cdrCallId: CallAiInsightsResult}     also written by saveCallAiInsights
//     summaries:      {cdrCallId: CallSummaryAiInsightsResult}, else the assistantSummary of the
//                     call's record in callDetails (calldetails.js); updateCallSummaryAiInsight
//                     replaces the content of the row it names (by interaction_id when given,
//                     else by user_call_data_id) and answers NOT_FOUND for no row
//     reports:        {contactId: {data: [row, ...], totalCount}}   the call report of the
//                     contact named by the request's "contact_id" dimension filter
//     rejectSave:     "message"     both saves answer success false with that message
//     fail:           [field name, ...]   those fields answer with a GraphQL error
//     prompts:        {text: {reply, response_type, delayMs, fail, tracksPlan}}   the answers of
//                     aiInsights: the entry of the prompt's exact text, else of the first word
//                     it contains (any case), else "*"; no entry, or a reply of null, answers an
//                     empty reply; fail answers with a GraphQL error; delayMs holds the answer
//                     back; tracksPlan makes a call-plan reply the contact's stored plan (below)
//   }
'use strict';

module.exports = (data, {log}) => {
  const area = () => data().assistant || (data().assistant = {});
  const table = name => area()[name] || (area()[name] = {});
  const failing = name => {
    if ((area().fail || []).includes(name)) {
      log(`assistant.js: ${name} fails as told`);
      throw new Error(`${name}: internal error`);
    }
  };
  const notFound = field => {
    const error = new Error('NOT_FOUND');
    error.path = [field];
    return error;
  };
  const rejected = () =>
      area().rejectSave ? {success: false, errors: [{code: 'BAD_REQUEST', message: area().rejectSave}]}
                        : null;
  // A call-plan reply about the plan the contact has here, as the service tracks the plan the
  // user saved: the stored call type, each point's text from the stored plan (the points keep
  // their statuses and the reply its coverage) and the contact's name when the contacts area
  // holds it. Without a stored plan, or a deleted one, the reply as the fixture gives it.
  const trackedPlan = (reply, contactId) => {
    const row = table('plans')[contactId];
    if (!reply || !row || row.status === 'deleted') return reply;
    const stored = row.call_plan || {};
    const texts = {teach: stored.teach, learn: stored.learn, outcome: stored.desired_outcome};
    const contact = (data().contacts || []).find(c => c.id === contactId);
    const name = contact && [contact.firstName, contact.lastName].filter(Boolean).join(' ');
    return {
      ...reply,
      contact_name: name || reply.contact_name,
      call_type: stored.call_type ?? reply.call_type,
      plan: (reply.plan || []).map(item => {
        const text = texts[String(item.label).toLowerCase()];
        return text == null ? item : {...item, text};
      }),
    };
  };
  const planOf = input => ({
    call_type: input.call_type,
    teach: input.teach ?? null,
    learn: input.learn ?? null,
    desired_outcome: input.desired_outcome ?? null,
  });

  return {
    callContactAiInsights: ({input}) => {
      failing('callContactAiInsights');
      const row = table('plans')[input.contact_id];
      if (!row) throw notFound('callContactAiInsights');
      return {contact_id: input.contact_id, ...row};
    },
    saveCallContactAiInsights: ({input}) => {
      failing('saveCallContactAiInsights');
      const refusal = rejected();
      if (refusal) return refusal;
      table('plans')[input.contact_id] = {
        status: 'active',
        call_plan: planOf(input.call_plan),
        call_plan_template_id: input.call_plan_template_id ?? null,
        call_plan_template_name: null,
      };
      return {success: true, errors: [], contact_id: input.contact_id, value: {Message: 'Saved'}};
    },
    saveCallAiInsights: ({input}) => {
      failing('saveCallAiInsights');
      const refusal = rejected();
      if (refusal) return refusal;
      const plan = planOf(input.call_plan);
      table('callInsights')[input.user_call_data_id] = {
        user_call_data_id: input.user_call_data_id,
        interaction_id: input.interaction_id ?? null,
        vennari_user_id: input.vennari_user_id,
        call_plan: plan,
        plan_result: null,
        created_on: new Date().toISOString(),
        call_plan_template_name: null,
      };
      const row = input.contact_id && table('plans')[input.contact_id];
      if (row) row.status = 'executed';
      return {
        success: true,
        errors: [],
        value: {Message: 'Executed plan saved'},
        contact_id: input.contact_id ?? null,
        user_call_data_id: input.user_call_data_id,
      };
    },
    deleteContactCallAiInsight: ({id}) => {
      failing('deleteContactCallAiInsight');
      const row = table('plans')[id];
      if (!row || row.status === 'deleted')
        return {success: false, errors: [{code: 'NOT_FOUND', message: 'No call plan for contact'}]};
      row.status = 'deleted';
      return {success: true, errors: [], value: {contact_id: id, status: 'deleted'}};
    },
    callAiInsights: ({input}) => {
      failing('callAiInsights');
      const row = table('callInsights')[input.user_call_data_id];
      if (!row) throw notFound('callAiInsights');
      return row;
    },
    callSummaryAiInsights: ({input}) => {
      failing('callSummaryAiInsights');
      const id = input.user_call_data_id;
      const rows = table('summaries');
      // A call record's assistant summary (calldetails.js; every "ucd-live-" call has the live
      // record's), kept as the call's own row from its first read on, so an edit stays with it.
      const details = data().callDetails || {};
      const record = (details.records || {})[id] ||
        (String(id).startsWith('ucd-live-') ? details.liveRecord : null);
      const given = record && record.assistantSummary;
      if (!rows[id] && given)
        rows[id] = {...given, user_call_data_id: id, created_on: new Date().toISOString()};
      const row = rows[id];
      if (!row) throw notFound('callSummaryAiInsights');
      return row;
    },
    report: ({input}) => {
      failing('report');
      const filter = ((input.filter || {}).dimensionFilters || []).find(f => f.dimension === 'contact_id');
      const row = filter && table('reports')[filter.values[0]];
      return row ? {data: row.data || [], totalCount: row.totalCount ?? null} : {data: [], totalCount: 0};
    },
    updateCallSummaryAiInsight: ({input}) => {
      failing('updateCallSummaryAiInsight');
      const rows = table('summaries');
      const key = input.interaction_id
        ? Object.keys(rows).find(id => rows[id].interaction_id === input.interaction_id)
        : input.user_call_data_id;
      const row = key && rows[key];
      if (!row) return {success: false, errors: [{code: 'NOT_FOUND', message: 'No summary for call'}]};
      row.summary = {...(row.summary || {}), content: input.content};
      return {success: true, errors: [], value: {Message: 'Summary updated'}};
    },
    aiInsights: async ({input}) => {
      failing('aiInsights');
      const prompts = table('prompts');
      const text = input.prompt || '';
      const lowered = text.toLowerCase();
      const key = prompts[text] ? text
          : Object.keys(prompts).find(word => word !== '*' && lowered.includes(word.toLowerCase()))
            ?? '*';
      const entry = prompts[key] || {};
      log(`assistant.js: aiInsights prompt answered by "${key}"`);
      if (entry.delayMs > 0) await new Promise(resolve => setTimeout(resolve, entry.delayMs));
      if (entry.fail) throw new Error('aiInsights: the assistant is unavailable');
      const reply = entry.tracksPlan ? trackedPlan(entry.reply, input.contactId) : entry.reply;
      return {
        reply: reply == null ? null : JSON.stringify(reply),
        response_type: entry.response_type ?? null,
        sessionId: input.sessionId || `session-${input.contactId}`,
      };
    },
    transcribe: ({callID}) => {
      failing('transcribe');
      // A call's details may hold its whole transcription (calldetails.js).
      const details = data().callDetails || {};
      const record = (details.records || {})[callID] ||
        (String(callID).startsWith('ucd-live-') ? details.liveRecord : null);
      if (record && record.transcription) {
        const {status, paragraphs} = record.transcription;
        return {success: true, errors: [],
          value: {cid: callID, message: '', status: status ?? null, paragraphs: paragraphs || []}};
      }
      const status = table('transcriptions')[callID];
      return {success: true, errors: [], value: {cid: callID, message: '', status: status ?? null}};
    },
  };
};
