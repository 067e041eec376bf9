// The hourly log upload's presigned addresses. Fixture data (POST /__data):
//   logUploads: {base: "https://127.0.0.1:port", secret: "..."}   the log store (logstore.js)
//                                                                  and the secret it checks
// Without it the field has no value, as a service without storage. An address is signed for the
// caller's own customer and user only, and for a log file's name only.
'use strict';
const crypto = require('crypto');

const kLifetimeMs = 15 * 60 * 1000;

module.exports = (data, {log}) => ({
  generateSoftphoneLogsPresignedUrl: ({input}, {claims}) => {
    const refuse = (code, message) => {
      log(`logs.js: presigned address refused: ${code}`);
      return {success: false, errors: [{code, message}], value: null};
    };
    if (input.userId !== claims.userId || input.customerId !== claims.customerId)
      return refuse('FORBIDDEN', 'not the signed-in user');
    if (!/^(APP|SIP)_[0-9_]+$/.test(input.fileName)) return refuse('BAD_REQUEST', 'not a log file');
    if (!/^[A-Za-z0-9_.@-]+$/.test(input.sipId)) return refuse('BAD_REQUEST', 'not a SIP user');
    const store = data().logUploads;
    if (!store || !store.base || !store.secret) return {success: true, errors: [], value: null};
    const route = `/logs/${encodeURIComponent(input.customerId)}/${input.sipId}/${input.fileName}`;
    const expires = String(Date.now() + kLifetimeMs);
    const signature = crypto.createHmac('sha256', store.secret)
      .update(`PUT\n${route}\n${expires}`).digest('hex');
    return {success: true, errors: [], value: {url: `${store.base}${route}?expires=${expires}&signature=${signature}`}};
  },
});
