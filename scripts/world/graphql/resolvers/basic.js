// Small answers the connection tests rely on; they need no fixture data.
'use strict';
module.exports = () => ({
  team: ({id}) => ({id, name: `Team ${id}`}),
  deleteVoicemail: ({id}) => ({success: id.length > 0, errors: []}),
});
