// The two answers the message synchronisation reads: the thread list and the thread of a phone
// number, over the fixture key `threads` ([listThreadDetails], in list order). The messages
// area's own module answers the same fields over the same key; when it is present this module
// yields to it, since two modules may not define one field.
'use strict';
const fs = require('fs');
const path = require('path');
module.exports = data => {
  if (fs.existsSync(path.join(__dirname, 'messages.js'))) return {};
  return {
    listThreads: ({limit, offset}) => {
      const threads = data().threads || [];
      const from = offset || 0;
      return threads.slice(from, from + (limit || 100));
    },
    findthreadDetailsByNumber: ({phoneNumber}) =>
      (data().threads || []).find(t => (t.phoneNumber || '').replace(/\+/g, '') === phoneNumber) || null,
  };
};
