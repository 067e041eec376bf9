// The user's voicemail drops and the text-to-speech preview.
// Fixture data (POST /__data), all optional:
//   voicemailDrops: [{fileName, vdRefKey, teamId, accountId, createdOn, createdBy, userId,
//                     length, storageUrl, extension: {type, data}}, ...]
//                   the drops; a list request answers those of the user and of the teams it
//                   names, and the mutations below change this list
//   playedDrops:    [{callId, vdRefKey}, ...]   what playVoicemailDrop was asked to play
//   fail: [field name, ...]                     those fields answer with a GraphQL error
// A second drop of the same user with the same name is refused as the service does, with
// "fileName already exists".
'use strict';

module.exports = (data, {log}) => {
  const failing = name => {
    if ((data().fail || []).includes(name)) {
      log(`voicemail_drops.js: ${name} fails as told`);
      throw new Error(`${name}: internal error`);
    }
  };
  const drops = () => data().voicemailDrops || (data().voicemailDrops = []);
  const listed = ({teamId, storageUrl, ...rest}) => ({...rest, teamId: teamId || null});
  const duplicate = (userId, name, except) =>
    drops().some(d => d.userId === userId && d.fileName === name && d.vdRefKey !== except);
  const refused = (message) => ({success: false, errors: [{code: 'BAD_REQUEST', message}], value: null});
  let made = 0;
  return {
    listUserVoiceMailDrop: ({input}) => {
      failing('listUserVoiceMailDrop');
      const teams = input.teamIdList || [];
      const list = drops().filter(d =>
        (d.teamId && d.teamId.length > 0) ? d.teamId.some(t => teams.includes(t)) : d.userId === input.userId);
      return {totalCount: list.length, list: list.map(listed)};
    },
    fetchVoiceMailDrop: ({input}) => {
      failing('fetchVoiceMailDrop');
      const found = drops().find(d => d.vdRefKey === input.vdRefKey);
      return found ? {...found, teamId: found.teamId || null} : null;
    },
    synthesize: ({input}) => {
      failing('synthesize');
      made += 1;
      return {success: true, errors: [], value: {stringToSay: input.stringToSay, url: `https://media.sandbox.invalid/tts/preview-${made}.mp3`, ttsHistoryId: `tts-${made}`}};
    },
    createVoicemailDrop: ({input}) => {
      failing('createVoicemailDrop');
      if (duplicate(input.userId, input.fileName, null))
        return refused('fileName already exists');
      if (input.extensionType !== 'TTS' && !input.s3url)
        return refused('s3url is required');
      made += 1;
      const drop = {
        fileName: input.fileName, vdRefKey: `vd-${Date.now()}-${made}`, teamId: null,
        accountId: 'customer-1', createdOn: new Date().toISOString(), createdBy: 'Sandbox User',
        userId: input.userId, length: input.ttsContent ? Math.ceil(input.ttsContent.length / 12) : 10,
        storageUrl: input.s3url || `https://media.sandbox.invalid/tts/drop-${made}.mp3`,
        extension: {type: input.extensionType.toLowerCase(), data: input.ttsContent || null},
      };
      drops().push(drop);
      return {success: true, errors: [], value: {vdRefKey: drop.vdRefKey}};
    },
    updateVoicemailDrop: ({input}) => {
      failing('updateVoicemailDrop');
      const drop = drops().find(d => d.vdRefKey === input.vdRefKey && d.userId === input.userId);
      if (!drop) return refused('not found');
      if (input.newFileName !== undefined && input.newFileName !== null) {
        if (duplicate(input.userId, input.newFileName, drop.vdRefKey))
          return refused('newFileName already exist');
        drop.fileName = input.newFileName;
      }
      if (input.extensionType)
        drop.extension = {type: input.extensionType.toLowerCase(), data: input.ttsContent || null};
      if (input.s3url) drop.storageUrl = input.s3url;
      return {success: true, errors: [], value: {vdRefKey: drop.vdRefKey, isUpdated: true}};
    },
    deleteVoicemailDrop: ({input}) => {
      failing('deleteVoicemailDrop');
      const before = drops().length;
      data().voicemailDrops = drops().filter(d => !(d.vdRefKey === input.vdRefKey && d.userId === input.userId));
      return {success: true, errors: [], value: {isDeleted: drops().length < before}};
    },
    playVoicemailDrop: ({input}) => {
      failing('playVoicemailDrop');
      (data().playedDrops || (data().playedDrops = [])).push({callId: input.callId, vdRefKey: input.vdRefKey});
      const found = drops().some(d => d.vdRefKey === input.vdRefKey);
      return {success: found, errors: [], value: null};
    },
  };
};
