// A client of the media relay's control protocol (rtpengine "ng": a cookie, a space and a
// bencoded dictionary over UDP, answered the same way). The sandbox's back end uses it to play a
// voicemail drop into a call that passes through the relay, as the service's own media edge does.
//
//   const ng = require('./rtpengine_ng');
//   await ng.command('127.0.0.1:7222', {command: 'list'})   -> the answer's dictionary
'use strict';
const dgram = require('dgram');
const crypto = require('crypto');

function encode(value) {
  if (Buffer.isBuffer(value)) return Buffer.concat([Buffer.from(`${value.length}:`), value]);
  if (typeof value === 'string') return encode(Buffer.from(value, 'utf8'));
  if (typeof value === 'number') return Buffer.from(`i${Math.trunc(value)}e`);
  if (Array.isArray(value)) return Buffer.concat([Buffer.from('l'), ...value.map(encode), Buffer.from('e')]);
  if (value && typeof value === 'object') {
    // Keys in byte order, as bencoding requires.
    const keys = Object.keys(value).filter(k => value[k] !== undefined && value[k] !== null).sort();
    return Buffer.concat([Buffer.from('d'), ...keys.flatMap(k => [encode(k), encode(value[k])]), Buffer.from('e')]);
  }
  throw new Error(`rtpengine_ng: cannot encode ${typeof value}`);
}

// Strings come back as text: the answers this client reads hold only text.
function decode(buffer) {
  let at = 0;
  const next = () => {
    const c = String.fromCharCode(buffer[at]);
    if (c === 'i') {
      const end = buffer.indexOf(0x65, at);
      const n = Number(buffer.toString('latin1', at + 1, end));
      at = end + 1;
      return n;
    }
    if (c === 'l' || c === 'd') {
      at += 1;
      const items = [];
      while (buffer[at] !== 0x65) {
        if (at >= buffer.length) throw new Error('rtpengine_ng: truncated answer');
        items.push(next());
      }
      at += 1;
      if (c === 'l') return items;
      const out = {};
      for (let i = 0; i + 1 < items.length; i += 2) out[items[i]] = items[i + 1];
      return out;
    }
    const colon = buffer.indexOf(0x3a, at);
    if (colon < 0) throw new Error('rtpengine_ng: bad string');
    const length = Number(buffer.toString('latin1', at, colon));
    const text = buffer.toString('utf8', colon + 1, colon + 1 + length);
    at = colon + 1 + length;
    return text;
  };
  return next();
}

// One command, answered within `timeoutMs`; an answer whose result is "error" is thrown.
function command(address, dictionary, timeoutMs = 3000) {
  const [host, port] = String(address).split(':');
  const cookie = crypto.randomBytes(6).toString('hex');
  const socket = dgram.createSocket('udp4');
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.close();
      reject(new Error(`rtpengine_ng: no answer from ${address} to ${dictionary.command}`));
    }, timeoutMs);
    socket.on('message', message => {
      const space = message.indexOf(0x20);
      if (message.toString('latin1', 0, space) !== cookie) return;
      clearTimeout(timer);
      socket.close();
      try {
        const answer = decode(message.subarray(space + 1));
        if (answer.result === 'error') reject(new Error(`rtpengine_ng: ${dictionary.command}: ${answer['error-reason']}`));
        else resolve(answer);
      } catch (e) {
        reject(e);
      }
    });
    socket.on('error', e => {
      clearTimeout(timer);
      socket.close();
      reject(e);
    });
    socket.send(Buffer.concat([Buffer.from(`${cookie} `), encode(dictionary)]), Number(port), host);
  });
}

module.exports = {command, encode, decode};
