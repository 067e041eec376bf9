// The user's voicemail drops and the text-to-speech preview.
// Fixture data (POST /__data), all optional:
//   voicemailDrops: [{fileName, vdRefKey, teamId, accountId, createdOn, createdBy, userId,
//                     length, storageUrl, extension: {type, data}}, ...]
//                   the drops; a list request answers those of the user and of the teams it
//                   names, and the mutations below change this list. A drop is its user's
//                   (userId) and, when shared, its teams' members' (the teamIds of the
//                   signed-in user's record in users): no one else lists or fetches it, whatever
//                   user or teams the request names
//   playedDrops:    [{callId, vdRefKey, played}, ...]   what playVoicemailDrop was asked to
//                   play; played turns true once the relay has played it to its end and the
//                   user's audio is back
//   fail: [field name, ...]                     those fields answer with a GraphQL error
//   mediaBase, mediaFolder: the media service's address and the folder it serves under
//                   /files/ (sandbox/media): with both, text-to-speech is spoken (espeak-ng)
//                   into an MP3 there, which a drop then plays
//   rtpengineNg:    "host:port" of the media relay the calls pass through: with it, a drop is
//                   played into the call named by its platform id (platformCalls, see
//                   calldetails.js): the user's own audio is held back while the far end hears
//                   the drop, then comes back; without it the request is only recorded
// A second drop of the same user with the same name is refused as the service does, with
// "fileName already exists".
//
// Control path: POST /__played-drops answers playedDrops.
'use strict';
const fs = require('fs');
const path = require('path');
const ng = require('../rtpengine_ng');
const {speak} = require('../speech');

module.exports = (data, {log, control}) => {
  const failing = name => {
    if ((data().fail || []).includes(name)) {
      log(`voicemail_drops.js: ${name} fails as told`);
      throw new Error(`${name}: internal error`);
    }
  };
  const drops = () => data().voicemailDrops || (data().voicemailDrops = []);
  // Whether the signed-in user (the token's) may see the drop: its owner may, and so may a
  // member of a team it is shared with. A drop that names no user is everyone's; a shared drop
  // is not held back from a user whose record here names no teams (membership unknown).
  const visibleTo = claims => drop => {
    const user = claims && claims.userId;
    if (!user || !drop.userId || drop.userId === user) return true;
    const shared = Array.isArray(drop.teamId) ? drop.teamId : [];
    const record = (data().users || {})[user];
    const teams = record && Array.isArray(record.teamIds) ? record.teamIds : null;
    return shared.length > 0 && (!teams || shared.some(t => teams.includes(t)));
  };
  const listed = ({teamId, storageUrl, ...rest}) => ({...rest, teamId: teamId || null});
  const duplicate = (userId, name, except) =>
    drops().some(d => d.userId === userId && d.fileName === name && d.vdRefKey !== except);
  const refused = (message) => ({success: false, errors: [{code: 'BAD_REQUEST', message}], value: null});
  let made = 0;
  // A stored file of the media service: only a key under its folder, never a path from outside.
  // The drop names its audio by the service's address or, as an upload does, by its key.
  const storedFile = url => {
    const base = `${data().mediaBase}/files/`;
    if (!data().mediaFolder || typeof url !== 'string') return null;
    const key = url.startsWith(base) ? url.slice(base.length) : url;
    if (!/^[A-Za-z0-9/_-]+\.[a-z0-9]+$/.test(key) || key.includes('..')) return null;
    return path.join(data().mediaFolder, key);
  };
  const spoken = (text, name) => speak(data(), text, name);
  // The drop into the call through the relay: the call is the one whose SIP Call-ID begins the
  // application's id of it (Call-ID and the user's tag); the user's side is held back for as
  // long as the drop plays, so that the far end hears the drop alone.
  const playIntoCall = async (platformId, drop, played) => {
    const relay = data().rtpengineNg;
    const call = (data().platformCalls || {})[platformId];
    if (!call) throw new Error(`no live call ${platformId}`);
    const file = storedFile(drop.storageUrl);
    if (!file || !fs.existsSync(file)) throw new Error(`the drop's audio ${drop.storageUrl} is not stored here`);
    const {calls = []} = await ng.command(relay, {command: 'list'});
    const sipId = calls.filter(id => call.sipCallId.startsWith(id)).sort((a, b) => b.length - a.length)[0];
    if (!sipId) throw new Error(`the call ${platformId} is not on the media relay`);
    const userTag = call.sipCallId.slice(sipId.length);
    const {tags = {}} = await ng.command(relay, {command: 'query', 'call-id': sipId});
    const farTag = Object.keys(tags).find(tag => tag !== userTag);
    if (!(userTag in tags) || !farTag) throw new Error(`the call ${platformId} has no far end yet`);
    await ng.command(relay, {command: 'block media', 'call-id': sipId, 'from-tag': userTag});
    try {
      const {duration} = await ng.command(relay, {command: 'play media', 'call-id': sipId, 'from-tag': farTag, file});
      log(`voicemail_drops.js: playing ${drop.vdRefKey} into ${platformId} for ${duration} ms`);
      setTimeout(() => ng.command(relay, {command: 'unblock media', 'call-id': sipId, 'from-tag': userTag})
        .then(() => { played.played = true; })
        .catch(e => log(`voicemail_drops.js: ${e.message}`)), Number(duration) || 0);
    } catch (e) {
      await ng.command(relay, {command: 'unblock media', 'call-id': sipId, 'from-tag': userTag}).catch(() => {});
      throw e;
    }
  };
  control('/__played-drops', () => data().playedDrops || []);
  return {
    listUserVoiceMailDrop: ({input}, {claims}) => {
      failing('listUserVoiceMailDrop');
      const teams = input.teamIdList || [];
      const list = drops().filter(d =>
        (d.teamId && d.teamId.length > 0) ? d.teamId.some(t => teams.includes(t)) : d.userId === input.userId)
        .filter(visibleTo(claims));
      return {totalCount: list.length, list: list.map(listed)};
    },
    fetchVoiceMailDrop: ({input}, {claims}) => {
      failing('fetchVoiceMailDrop');
      const found = drops().filter(visibleTo(claims)).find(d => d.vdRefKey === input.vdRefKey);
      return found ? {...found, teamId: found.teamId || null} : null;
    },
    synthesize: async ({input}) => {
      failing('synthesize');
      made += 1;
      const {url} = await spoken(input.stringToSay, `preview-${made}`);
      return {success: true, errors: [], value: {stringToSay: input.stringToSay, url, ttsHistoryId: `tts-${made}`}};
    },
    createVoicemailDrop: async ({input}) => {
      failing('createVoicemailDrop');
      if (duplicate(input.userId, input.fileName, null))
        return refused('fileName already exists');
      if (input.extensionType !== 'TTS' && !input.s3url)
        return refused('s3url is required');
      made += 1;
      const tts = input.extensionType === 'TTS' ? await spoken(input.ttsContent || '', `drop-${made}`) : null;
      const drop = {
        fileName: input.fileName, vdRefKey: `vd-${Date.now()}-${made}`, teamId: null,
        accountId: 'customer-1', createdOn: new Date().toISOString(), createdBy: 'Sandbox User',
        userId: input.userId, length: tts ? tts.seconds : 10,
        storageUrl: input.s3url || tts.url,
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
    playVoicemailDrop: async ({input}) => {
      failing('playVoicemailDrop');
      const played = {callId: input.callId, vdRefKey: input.vdRefKey, played: false};
      (data().playedDrops || (data().playedDrops = [])).push(played);
      const drop = drops().find(d => d.vdRefKey === input.vdRefKey);
      if (!drop) return refused('voicemail drop not found');
      if (!data().rtpengineNg) return {success: true, errors: [], value: null};
      try {
        await playIntoCall(input.callId, drop, played);
        return {success: true, errors: [], value: null};
      } catch (e) {
        log(`voicemail_drops.js: playVoicemailDrop: ${e.message}`);
        return refused(e.message);
      }
    },
  };
};
