// A client of the media relay's control protocol (rtpengine "ng": a cookie, a space and a
// bencoded dictionary over UDP, answered the same way). The sandbox's back end uses it to play a
// voicemail drop into a call that passes through the relay, as the service's own media edge does.
//
//   const ng = require('./rtpengine_ng');
//   await ng.command('127.0.0.1:7222', {command: 'list'})   -> the answer's dictionary
'use strict';
const dgram = require('dgram');
const crypto = require('crypto');
const bencode = require('../bencode');

// Strings come back as text: the answers this client reads hold only text.
const encode = value => bencode.encode(value, 'utf8');
const decode = buffer => bencode.decode(buffer, 'utf8');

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
