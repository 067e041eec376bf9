// The sandbox's call events: what its SIP edge (kamailio, KAMAILIO_CALL_EVENTS) tells of the calls
// that pass it, handed to the GraphQL endpoint's call records (POST /__call-event,
// scripts/world/graphql/resolvers/callrecords.js), which publish the live-call events and file
// each call's row, as the service does. It connects to the edge's event port, and again after
// the edge restarted; an event the endpoint does not take is only logged. Loopback only.
//
//   node callevents.js --events-port N --graphql-port N
//
// Each event is logged as "<event> <SIP Call-ID>: <the endpoint's answer>", a new call's as
// "invite <SIP Call-ID> (SIP id <Call-ID and caller's tag>): ...", the id the application and
// the recording requests name the call by.
'use strict';
const http = require('http');
const net = require('net');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const eventsPort = Number(argument('events-port', '7062'));
const graphqlPort = Number(argument('graphql-port', '7021'));

function log(line) {
  console.log(`${new Date().toISOString()} callevents: ${line}`);
}

// One event at a time, in the order the edge sent them: a call's end never overtakes its start.
let queue = Promise.resolve();
function forward(text) {
  queue = queue.then(() => new Promise(resolve => {
    let event;
    try {
      event = JSON.parse(text);
    } catch (e) {
      log(`unreadable event: ${text}`);
      return resolve();
    }
    const request = http.request({host: '127.0.0.1', port: graphqlPort, path: '/__call-event',
      method: 'POST', headers: {'content-type': 'application/json',
        'content-length': Buffer.byteLength(text)}, timeout: 10000}, response => {
      let answer = '';
      response.on('data', chunk => (answer += chunk));
      response.on('end', () => {
        const sipId = event.event === 'invite' ? ` (SIP id ${event.callId}${event.fromTag || ''})` : '';
        log(`${event.event} ${event.callId}${sipId}: ${answer}`);
        resolve();
      });
    });
    request.on('timeout', () => request.destroy(new Error('no answer in 10 s')));
    request.on('error', error => {
      log(`${event.event} ${event.callId} not taken: ${error.message}`);
      resolve();
    });
    request.end(text);
  }));
}

function connect() {
  const socket = net.connect(eventsPort, '127.0.0.1');
  let buffer = Buffer.alloc(0);
  socket.on('connect', () => log(`connected to the SIP edge's events on ${eventsPort}`));
  // Netstrings: "<length>:<JSON>,".
  socket.on('data', chunk => {
    buffer = Buffer.concat([buffer, chunk]);
    for (;;) {
      const colon = buffer.indexOf(':');
      if (colon <= 0) break;
      const length = Number(buffer.subarray(0, colon).toString());
      if (!Number.isInteger(length)) {
        log('the event stream is out of step; reconnecting');
        socket.destroy();
        return;
      }
      if (buffer.length < colon + length + 2) break;
      forward(buffer.subarray(colon + 1, colon + 1 + length).toString());
      buffer = buffer.subarray(colon + length + 2);
    }
  });
  socket.on('error', () => {});
  socket.on('close', () => setTimeout(connect, 1000));
}

connect();
process.on('SIGTERM', () => process.exit(0));
