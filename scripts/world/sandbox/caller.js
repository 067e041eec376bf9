// The sandbox's caller: drives a baresip far end (scripts/world/baresip) over its ctrl_tcp port so
// that it calls the demo user once that user has registered, for a newcomer to answer. The
// registrar answers 404 while the user has no registration, so the caller dials every few
// seconds until a call rings; once that call has ended it is done and exits. It gives up after
// --give-up seconds. Loopback only.
//
//   node caller.js --ctrl-port N --target sip:demo@127.0.0.1 [--every 5] [--give-up 3600]
'use strict';
const net = require('net');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const ctrlPort = Number(argument('ctrl-port', '7096'));
const target = argument('target', 'sip:demo@127.0.0.1');
const every = Number(argument('every', '5')) * 1000;
const giveUp = Number(argument('give-up', '3600')) * 1000;

function log(line) {
  console.log(`${new Date().toISOString()} caller: ${line}`);
}

// ctrl_tcp speaks netstrings of JSON: commands out, responses and call events in.
const socket = net.connect(ctrlPort, '127.0.0.1');
let buffer = Buffer.alloc(0);
let rang = false;
let timer = null;

function send(command, params) {
  const json = Buffer.from(JSON.stringify({command, params, token: 'caller'}));
  socket.write(Buffer.concat([Buffer.from(`${json.length}:`), json, Buffer.from(',')]));
}

function dial() {
  if (rang) return;
  log(`dialling ${target}`);
  send('dial', target);
}

function onFrame(frame) {
  if (!frame.event) return;
  const type = String(frame.type || '');
  log(`${type} ${frame.param || ''}`.trim());
  if (/RINGING|PROGRESS|ESTABLISHED|ANSWERED/.test(type)) {
    rang = true;
    if (timer) clearInterval(timer);
  } else if (type === 'CALL_CLOSED' && rang) {
    log('the call has ended; done');
    socket.end();
    process.exit(0);
  }
}

socket.on('data', chunk => {
  buffer = Buffer.concat([buffer, chunk]);
  for (;;) {
    const colon = buffer.indexOf(':');
    if (colon <= 0) break;
    const length = Number(buffer.subarray(0, colon).toString());
    if (!Number.isInteger(length) || buffer.length < colon + length + 2) break;
    const text = buffer.subarray(colon + 1, colon + 1 + length).toString();
    buffer = buffer.subarray(colon + length + 2);
    try {
      onFrame(JSON.parse(text));
    } catch (e) {
      log(`unreadable frame: ${e.message}`);
    }
  }
});
socket.on('connect', () => {
  log(`connected to the far end's control port ${ctrlPort}`);
  dial();
  timer = setInterval(dial, every);
});
socket.on('error', error => {
  log(`control connection failed: ${error.message}`);
  process.exit(1);
});
socket.on('close', () => process.exit(rang ? 0 : 1));
setTimeout(() => {
  log('no call rang in time; giving up');
  process.exit(1);
}, giveUp).unref();
