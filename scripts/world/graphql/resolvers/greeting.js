// The voicemail greeting: the signed-in user's voicemail settings (kept on the user record as
// "voicemail") and its greeting sound files. Fixture data (POST /__data), all optional:
//   users: {id: {voicemail: {enabled, type, text, audioLink, audioFile, voicemailToEmailAble}}}
//   soundFiles: {userId: [{id, storageUrl, type}]}   the greeting's sound files
//   mediaBase: "https://127.0.0.1:port"              where the media service serves a stored
//                                                    key (/files/<key>); a recording's link
//   mediaFolder: its folder; with both, a text-to-speech greeting is spoken there (speech.js)
//   fail: [field name, ...]                          those fields answer with a GraphQL error
// An uploaded MP3 (inline base64) is kept as its size and stored at the media service when there
// is one (a link of its own otherwise); a write of "enabled" alone (the delete) forgets the
// greeting.
'use strict';
const fs = require('fs');
const path = require('path');
const {asUser} = require('./user.js');
const {speak} = require('../speech');

module.exports = (data, {log}) => {
  const failing = name => {
    if ((data().fail || []).includes(name)) {
      log(`greeting.js: ${name} fails as told`);
      throw new Error(`${name}: internal error`);
    }
  };
  const files = userId => {
    const all = data().soundFiles || (data().soundFiles = {});
    return all[userId] || (all[userId] = []);
  };
  const mediaBase = () => data().mediaBase || 'https://media.sandbox.invalid';
  let made = 0;
  return {
    userVoicemailV2: ({id}) => {
      failing('userVoicemailV2');
      const user = (data().users || {})[id];
      if (!user) return null;
      return {id, fullName: `${user.firstName || ''} ${user.lastName || ''}`.trim(),
        lumoraUserId: id, image: null, voicemail: user.voicemail || null};
    },
    getSoundFile: ({input}) => {
      failing('getSoundFile');
      return files(input.userId).map(f => ({convertedStorageUrl: null, type: 'voicemailGreeting', ...f}));
    },
    deleteAllSoundfiles: ({input}) => {
      failing('deleteAllSoundfiles');
      files(input.userId).length = 0;
      return {success: true, errors: []};
    },
    generateTTSVoicemailGreeting: async ({input}, {claims}) => {
      failing('generateTTSVoicemailGreeting');
      const user = (data().users || {})[claims.userId];
      if (!user) return {success: false, errors: [{code: 'NOT_FOUND', message: 'no user'}], value: null};
      made += 1;
      const {url} = await speak(data(), input.stringToSay || '', `greeting-${made}`);
      const file = {id: `sound-${made}`, storageUrl: url};
      files(user.id || claims.userId).splice(0, Infinity, file);
      user.voicemail = {...(user.voicemail || {}), enabled: true, type: 'TEXT_TO_SPEECH',
        text: input.stringToSay, audioLink: null, audioFile: null};
      return {success: true, errors: [], value: {id: file.id, storageUrl: file.storageUrl}};
    },
    // The voicemail entry of the permissions: a recording's key becomes its link at the media
    // service, an inline MP3 a link of its own.
    updateUserPermissions: ({input}, {claims}) => {
      failing('updateUserPermissions');
      const user = (data().users || {})[claims.userId];
      if (data().rejectUserUpdates || !user) return {success: false, value: null};
      const asked = input.voicemail;
      if (asked) {
        const voicemail = {...(user.voicemail || {}), enabled: asked.enabled};
        if (asked.type) voicemail.type = asked.type;
        if (asked.voicemailToEmailAble !== undefined && asked.voicemailToEmailAble !== null)
          voicemail.voicemailToEmailAble = asked.voicemailToEmailAble;
        if (asked.s3Key) {
          voicemail.audioLink = `${mediaBase()}/files/${asked.s3Key}`;
          voicemail.audioFile = null;
        }
        if (asked.audioFile) {
          made += 1;
          const bytes = Buffer.from(asked.audioFile, 'base64');
          const key = `greetings/upload-${made}.mp3`;
          voicemail.audioLink = `https://media.sandbox.invalid/${key}`;
          // With a media service the upload is stored there, so its link plays.
          if (data().mediaBase && data().mediaFolder) {
            fs.mkdirSync(path.join(data().mediaFolder, 'greetings'), {recursive: true});
            fs.writeFileSync(path.join(data().mediaFolder, key), bytes);
            voicemail.audioLink = `${mediaBase()}/files/${key}`;
          }
          voicemail.audioFile = `${bytes.length} bytes`;
        }
        // "enabled" alone is the delete of the greeting.
        const only = Object.keys(asked).filter(k => asked[k] !== null && asked[k] !== undefined);
        if (only.length === 1) {
          voicemail.audioLink = null;
          voicemail.audioFile = null;
          voicemail.type = null;
        }
        user.voicemail = voicemail;
      }
      return {success: true, value: asUser(user)};
    },
  };
};
