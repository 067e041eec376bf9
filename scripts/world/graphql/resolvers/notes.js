// Call notes. Fixture data (POST /__data), all optional:
//   notes:      [CreateNoteInput, ...]   every note saved so far, oldest first (kept here,
//                                        each with the createdDateTime it was saved at);
//                                        findNoteBySessionId (calldetails.js) answers the
//                                        newest of a session
//   rejectNotes: true                    createNote answers success false without a note
//   fail:       [field name, ...]        those fields answer with a GraphQL error
//
// Inspection (loopback tests only):
//   POST /__notes   the notes kept so far, {"notes": [CreateNoteInput, ...]}, oldest first
'use strict';

module.exports = (data, {log, control}) => {
  control('/__notes', () => ({notes: data().notes || []}));
  return {
    createNote: ({input}) => {
      if ((data().fail || []).includes('createNote')) {
        log('notes.js: createNote fails as told');
        throw new Error('createNote: internal error');
      }
      if (data().rejectNotes)
        return {__typename: 'MutationNoteResult', success: false,
                errors: [{code: 'BAD_REQUEST', message: 'rejected'}], value: null};
      const notes = data().notes || (data().notes = []);
      const note = {...input, createdDateTime: new Date().toISOString()};
      notes.push(note);
      return {
        __typename: 'MutationNoteResult',
        success: true,
        errors: [],
        value: {...note, vennariUser: null, contact: null},
      };
    },
  };
};
