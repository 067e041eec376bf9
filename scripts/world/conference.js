// The conference bridge of the SIP edge: the media relay's control protocol (rtpengine "ng")
// passes through it, so that the far side of every relayed call (the plain RTP one, towards a
// SIP telephone) goes through a port pair of its own. Until a merge it forwards every packet as
// it is. When the registrar takes a merge's join REFER it asks here (a "query" with the flag
// "conference-join"): the REFER's call and the other calls up at that moment become one
// conference, and each party hears the sum of the others, not itself: each far end hears the
// user and the other far ends; the user, on the call they talk on (the one whose packets came
// last), hears every far end. Mixing needs decoded audio, so the far side of a relayed call is
// G.711 mu-law (PCMU): the relay transcodes towards the user's side.
//
//   node conference.js --listen 127.0.0.1:<port> --rtpengine 127.0.0.1:<port>
'use strict';
const dgram = require('dgram');
const bencode = require('./bencode');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const [listenHost, listenPort] = String(args.listen || '127.0.0.1:22223').split(':');
const [relayHost, relayPort] = String(args.rtpengine || '127.0.0.1:22222').split(':');
const log = (...items) => console.log(new Date().toISOString(), ...items);

// ---- bencode, byte for byte (SDP is text, but nothing here may change what it does not read) --

const encode = value => bencode.encode(value, 'latin1');
const decode = buffer => bencode.decode(buffer, 'latin1');

// ---- G.711 mu-law --------------------------------------------------------------------------

const ulawToLinear = new Int16Array(256);
for (let i = 0; i < 256; i++) {
  const u = ~i & 0xff;
  let t = ((u & 0x0f) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  ulawToLinear[i] = u & 0x80 ? 0x84 - t : t - 0x84;
}
function linearToUlaw(sample) {
  let s = Math.max(-32635, Math.min(32635, sample | 0));
  const sign = s < 0 ? 0x80 : 0;
  if (s < 0) s = -s;
  s += 0x84;
  let exponent = 7;
  for (let mask = 0x4000; (s & mask) === 0 && exponent > 0; mask >>= 1) exponent--;
  const mantissa = (s >> (exponent + 3)) & 0x0f;
  return ~(sign | (exponent << 4) | mantissa) & 0xff;
}

// ---- SDP ------------------------------------------------------------------------------------

// A description for a plain RTP telephone (not WebRTC): the far side of a relayed call.
const isPlain = sdp => typeof sdp === 'string' && /^m=audio \d+ RTP\/AVP /m.test(sdp);
const audioPort = sdp => Number((/^m=audio (\d+) /m.exec(sdp) || [])[1] || 0);
const audioHost = sdp => {
  const media = sdp.slice(sdp.search(/^m=audio /m));
  return ((/^c=IN IP4 (\S+)/m.exec(media) || /^c=IN IP4 (\S+)/m.exec(sdp)) || [])[1] || '127.0.0.1';
};
// The audio line and its RTCP port name `port` and `port + 1` in place of what they named.
function withPort(sdp, port) {
  const old = audioPort(sdp);
  return sdp
    .replace(/^m=audio \d+ /m, `m=audio ${port} `)
    .replace(new RegExp(`^a=rtcp:${old + 1}\\b`, 'm'), `a=rtcp:${port + 1}`);
}

// The audio's direction ("sendrecv" when the description names none), and the description with
// `direction` in its place.
const directions = ['sendrecv', 'sendonly', 'recvonly', 'inactive'];
const directionOf = sdp => (new RegExp(`^a=(${directions.join('|')})\\s*$`, 'm').exec(sdp) || [])[1] || 'sendrecv';
function withDirection(sdp, direction) {
  const eol = sdp.includes('\r\n') ? '\r\n' : '\n';
  const without = sdp.replace(new RegExp(`^a=(${directions.join('|')})\\s*\\r?\\n`, 'gm'), '');
  // At the end of the audio section, after its connection and other lines.
  const at = without.search(/^m=audio /m);
  const next = without.slice(at + 1).search(/^m=/m);
  let end = next < 0 ? without.length : at + 1 + next;
  const tail = without.slice(0, end).endsWith(eol) ? '' : eol;
  return without.slice(0, end) + tail + `a=${direction}${eol}` + without.slice(end);
}
const answering = {sendrecv: 'sendrecv', sendonly: 'recvonly', recvonly: 'sendonly', inactive: 'inactive'};

// ---- the far side of each relayed call -------------------------------------------------------

const legs = new Map(); // SIP call id -> leg
let conference = null;  // the legs being mixed, in the order they joined
let talker = null;      // the leg the user was last heard on

function bindPair() {
  return new Promise((resolve, reject) => {
    let tries = 0;
    const attempt = () => {
      const rtp = dgram.createSocket('udp4');
      rtp.once('error', () => { rtp.close(); retry(); });
      rtp.bind(0, '127.0.0.1', () => {
        const port = rtp.address().port;
        if (port % 2 || port > 65534) { rtp.close(); retry(); return; }
        const rtcp = dgram.createSocket('udp4');
        rtcp.once('error', () => { rtcp.close(); rtp.close(); retry(); });
        rtcp.bind(port + 1, '127.0.0.1', () => {
          // A failed send later is told, never thrown: one call's trouble must not end the rest.
          for (const socket of [rtp, rtcp]) {
            socket.removeAllListeners('error');
            socket.on('error', e => log(`port pair ${port}: ${e.message}`));
          }
          resolve({rtp, rtcp, port});
        });
      });
    };
    const retry = () => (++tries > 50 ? reject(new Error('no port pair')) : attempt());
    attempt();
  });
}

async function legFor(callId) {
  if (legs.has(callId)) {
    const leg = legs.get(callId);
    await leg.ready;
    return leg;
  }
  const leg = {callId, lastPacketAt: Date.now(), far: null, relay: null, farAddress: null,
               relayAddress: null, closed: false, userDirection: 'sendrecv', userOffered: false,
               heard: {far: [], relay: []}, lastRelayAt: 0, out: {far: null, relay: null}};
  legs.set(callId, leg);
  leg.ready = (async () => {
    leg.far = await bindPair();   // faces the telephone
    leg.relay = await bindPair(); // faces the media relay
    const wire = (from, to, side, other) => {
      for (const kind of ['rtp', 'rtcp']) {
        from[kind].on('message', (message, peer) => {
          leg.lastPacketAt = Date.now();
          const address = {host: peer.address, port: kind === 'rtp' ? peer.port : peer.port - 1};
          if (side === 'far') leg.farAddress = leg.farAddress || address;
          else leg.relayAddress = leg.relayAddress || address;
          const target = other === 'far' ? leg.farAddress : leg.relayAddress;
          if (kind === 'rtp' && leg.mixing) {
            hear(leg, side, message);
            return;
          }
          if (target) to[kind].send(message, kind === 'rtp' ? target.port : target.port + 1, target.host);
        });
      }
    };
    wire(leg.far, leg.relay, 'far', 'relay');
    wire(leg.relay, leg.far, 'relay', 'far');
    log(`call ${callId}: far side through ${leg.far.port}, relay side through ${leg.relay.port}`);
  })();
  await leg.ready;
  return leg;
}

function closeLeg(callId) {
  const leg = legs.get(callId);
  if (!leg) return;
  legs.delete(callId);
  leg.closed = true;
  for (const pair of [leg.far, leg.relay]) {
    if (!pair) continue;
    pair.rtp.close();
    pair.rtcp.close();
  }
  if (conference && conference.includes(leg)) {
    conference = conference.filter(l => l !== leg);
    log(`call ${callId} left the conference (${conference.length} left)`);
    // The call left alone stays in the mix to its end: its packets have carried the mix's
    // stream (its source, sequence and timestamps) since the merge, and a switch back to the
    // far end's own packets left the relay, which transcodes them, sending the user nothing.
    if (conference.length === 0) endConference();
  }
  log(`call ${callId}: closed`);
}

// A call whose end the relay was never told (one refused before it was answered, or whose BYE
// was lost) is forgotten once nothing has passed either way for two minutes.
setInterval(() => {
  for (const leg of [...legs.values()])
    if (Date.now() - leg.lastPacketAt > 120000) closeLeg(leg.callId);
}, 30000).unref();

// ---- mixing ---------------------------------------------------------------------------------

const FRAME = 160; // 20 ms at 8 kHz

// A mu-law packet's samples, queued; at most 100 ms wait, so a late source never lags the mix.
function hear(leg, side, packet) {
  if (packet.length < 12 || (packet[1] & 0x7f) !== 0) return;
  const csrc = packet[0] & 0x0f;
  let offset = 12 + 4 * csrc;
  if (packet[0] & 0x10) offset += 4 + 4 * packet.readUInt16BE(offset + 2);
  const queue = leg.heard[side];
  for (let i = offset; i < packet.length; i++) queue.push(ulawToLinear[packet[i]]);
  if (queue.length > 5 * FRAME) queue.splice(0, queue.length - 5 * FRAME);
  if (side === 'relay') leg.lastRelayAt = Date.now();
}

function take(queue) {
  const frame = new Int32Array(FRAME);
  const samples = queue.splice(0, FRAME);
  for (let i = 0; i < samples.length; i++) frame[i] = samples[i];
  return frame;
}

function send(leg, side, frame) {
  const target = side === 'far' ? leg.farAddress : leg.relayAddress;
  const socket = side === 'far' ? leg.far.rtp : leg.relay.rtp;
  if (!target || leg.closed) return;
  const state = leg.out[side] ||
    (leg.out[side] = {seq: Math.floor(Math.random() * 65535), ts: Math.floor(Math.random() * 2 ** 31),
                      ssrc: Math.floor(Math.random() * 2 ** 31), first: true});
  const packet = Buffer.alloc(12 + FRAME);
  packet[0] = 0x80;
  packet[1] = state.first ? 0x80 : 0x00;
  state.first = false;
  packet.writeUInt16BE(state.seq, 2);
  packet.writeUInt32BE(state.ts >>> 0, 4);
  packet.writeUInt32BE(state.ssrc >>> 0, 8);
  for (let i = 0; i < FRAME; i++) packet[12 + i] = linearToUlaw(frame[i]);
  state.seq = (state.seq + 1) & 0xffff;
  state.ts = (state.ts + FRAME) % 2 ** 32;
  socket.send(packet, target.port, target.host);
}

const sum = frames => {
  const out = new Int32Array(FRAME);
  for (const f of frames) for (let i = 0; i < FRAME; i++) out[i] += f[i];
  return out;
};

function mixOnce() {
  const now = Date.now();
  const frames = conference.map(leg => ({leg, far: take(leg.heard.far), relay: take(leg.heard.relay)}));
  // The user talks on the call they have not put on hold; of two, the one they talked on last.
  const live = f => now - f.leg.lastRelayAt < 300;
  const held = f => f.leg.userDirection !== 'sendrecv';
  let talking = frames.find(f => f.leg === talker && live(f) && !held(f)) ||
                frames.find(f => live(f) && !held(f)) || frames.find(f => f.leg === talker && live(f)) ||
                frames.find(live) || null;
  talker = talking && talking.leg;
  const user = talking ? talking.relay : new Int32Array(FRAME);
  for (const f of frames) {
    const others = frames.filter(o => o !== f).map(o => o.far);
    send(f.leg, 'far', sum([user, ...others]));
    // The call the user talks on brings every far end; a held one only its own.
    send(f.leg, 'relay', f === talking ? sum([f.far, ...others]) : f.far);
  }
}

let timer = null;
function startMixing() {
  const start = process.hrtime.bigint();
  let ticks = 0n;
  const tick = () => {
    if (!conference) return;
    mixOnce();
    ticks += 1n;
    const due = start + ticks * 20000000n;
    timer = setTimeout(tick, Math.max(0, Number(due - process.hrtime.bigint()) / 1e6));
  };
  tick();
}

function endConference() {
  if (!conference) return;
  for (const leg of conference) {
    leg.mixing = false;
    leg.heard = {far: [], relay: []};
    leg.out = {far: null, relay: null};
  }
  conference = null;
  clearTimeout(timer);
  log('conference ended: the calls left go on as they were');
}

function join(callId) {
  const referring = legs.get(callId);
  if (!referring) {
    log(`join from call ${callId}: it has no far side here, nothing to mix`);
    return;
  }
  const members = conference ? [...conference] : [];
  for (const leg of [referring, ...legs.values()]) if (!members.includes(leg)) members.push(leg);
  if (members.length < 2) {
    log(`join from call ${callId}: no other call to join`);
    return;
  }
  for (const leg of members) leg.mixing = true;
  const wasMixing = Boolean(conference);
  conference = members;
  log(`conference: ${members.map(l => l.callId).join(', ')}`);
  if (!wasMixing) startMixing();
}

// ---- the control protocol, passed through --------------------------------------------------

const control = dgram.createSocket('udp4');
const relay = dgram.createSocket('udp4');
const pending = new Map(); // cookie -> {peer, command, callId}

const reply = (peer, cookie, dictionary) =>
  control.send(Buffer.concat([Buffer.from(`${cookie} `), encode(dictionary)]), peer.port, peer.address);

control.on('message', async (message, peer) => {
  const space = message.indexOf(0x20);
  const cookie = message.toString('latin1', 0, space);
  let request;
  try {
    request = decode(message.subarray(space + 1));
  } catch (e) {
    log(`unreadable command: ${e.message}`);
    return;
  }
  const command = request.command;
  const callId = request['call-id'];
  const flags = Array.isArray(request.flags) ? request.flags : [];
  if (command === 'query' && flags.includes('conference-join')) {
    join(callId);
    reply(peer, cookie, {result: 'ok'});
    return;
  }
  try {
    const protocol = String(request['transport-protocol'] || '');
    const towardsUser = /SAVPF/.test(protocol) || request.ICE === 'force';
    const towardsPhone = protocol === 'RTP/AVP' || flags.includes('RTP/AVP');
    // Only a call between the user (WebRTC) and a telephone has a far side here; two
    // telephones (after a transfer) talk through the relay alone.
    const ours = command === 'offer' ? (isPlain(request.sdp) ? towardsUser : towardsPhone)
                                     : command === 'answer' && legs.has(callId);
    if (ours && callId) {
      if (isPlain(request.sdp)) {
        // From the telephone: the relay is to send to our relay-side pair.
        const leg = await legFor(callId);
        leg.farAddress = {host: audioHost(request.sdp), port: audioPort(request.sdp)};
        request.sdp = withPort(request.sdp, leg.relay.port);
        // The telephone answers the user's hold as the user asked for it.
        if (command === 'answer' && leg.userOffered)
          request.sdp = withDirection(request.sdp, answering[leg.userDirection]);
        if (command === 'offer') {
          leg.userOffered = false;
          // The telephone's side stays mu-law whatever the user answers; the user's side is
          // offered Opus, transcoded.
          request.codec = {strip: ['all'], except: ['PCMU', 'telephone-event'], transcode: ['opus']};
          request.flags = [...flags, 'always-transcode'];
        }
      } else if (command === 'offer') {
        // Towards a telephone: only mu-law there; the user's side keeps its first codec.
        request.codec = {mask: ['all'], transcode: ['PCMU']};
        request.flags = [...flags, 'always-transcode'];
        const leg = await legFor(callId);
        leg.userDirection = directionOf(request.sdp);
        leg.userOffered = true;
      }
    }
  } catch (e) {
    log(`call ${callId}: ${e.message}`);
  }
  pending.set(cookie, {peer, command, callId});
  setTimeout(() => pending.delete(cookie), 30000);
  relay.send(Buffer.concat([Buffer.from(`${cookie} `), encode(request)]), Number(relayPort), relayHost);
});

relay.on('message', async message => {
  const space = message.indexOf(0x20);
  const cookie = message.toString('latin1', 0, space);
  const asked = pending.get(cookie);
  if (!asked) return;
  pending.delete(cookie);
  let answer;
  try {
    answer = decode(message.subarray(space + 1));
  } catch (e) {
    control.send(message, asked.peer.port, asked.peer.address);
    return;
  }
  try {
    if ((asked.command === 'offer' || asked.command === 'answer') && legs.has(asked.callId) &&
        isPlain(answer.sdp)) {
      // Towards the telephone: it is to send to our far-side pair.
      const leg = await legFor(asked.callId);
      leg.relayAddress = {host: audioHost(answer.sdp), port: audioPort(answer.sdp)};
      answer.sdp = withPort(answer.sdp, leg.far.port);
      // The user's hold is the edge's to keep: the telephone's side of the platform stays up
      // (and in a conference it hears the others), as at the service.
      if (asked.command === 'offer') answer.sdp = withDirection(answer.sdp, 'sendrecv');
    }
    if (asked.command === 'delete' && answer.result !== 'error') closeLeg(asked.callId);
  } catch (e) {
    log(`call ${asked.callId}: ${e.message}`);
  }
  reply(asked.peer, cookie, answer);
});

relay.bind(0, '127.0.0.1');
control.bind(Number(listenPort), listenHost, () => log(`listening on ${listenHost}:${listenPort}, relay ${relayHost}:${relayPort}`));
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
