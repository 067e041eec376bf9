// Small answers the connection tests rely on; they need no fixture data. A field named in the
// fixture's fail list (POST /__data {fail: [name, ...]}) answers with a GraphQL error instead.
// A delete the service accepts (any id but an empty one) takes that voicemail out of the
// fixture's voicemails (history.js), and an unread one out of unreadVoicemailCount, as the next
// sync at the service shows.
'use strict';
module.exports = (data, {log}) => {
  const failing = name => {
    const fail = data().fail;
    if (Array.isArray(fail) && fail.includes(name)) {
      log(`basic.js: ${name} fails as told`);
      throw new Error(`${name}: internal error`);
    }
  };
  return {
    team: ({id}) => ({id, name: `Team ${id}`}),
    deleteVoicemail: ({id}) => {
      failing('deleteVoicemail');
      if (id.length === 0) return {success: false, errors: []};
      const d = data();
      if (Array.isArray(d.voicemails)) {
        const gone = d.voicemails.filter(v => v.id === id);
        d.voicemails = d.voicemails.filter(v => v.id !== id);
        if (gone.some(v => !v.isRead) && typeof d.unreadVoicemailCount === 'number')
          d.unreadVoicemailCount = Math.max(0, d.unreadVoicemailCount - 1);
      }
      return {success: true, errors: []};
    },
  };
};
