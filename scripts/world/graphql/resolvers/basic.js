// Small answers the connection tests rely on; they need no fixture data. A field named in the
// fixture's fail list (POST /__data {fail: [name, ...]}) answers with a GraphQL error instead.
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
      return {success: id.length > 0, errors: []};
    },
  };
};
