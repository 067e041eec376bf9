// The sandbox's network assessment test server: an echo service that the page in the
// application's hidden web view measures the link against. The page opens a WebSocket here,
// sends timed voice-sized packets and bulk data, and works out jitter, loss, round trip, capacity
// and MOS from what comes back. Loopback only; each connection is served on its own.
//
// Frames from the page (text JSON unless said):
//   {"type":"probe","line":L,"seq":N,...}  echoed as {"type":"echo","line","seq","rx","tx"}
//                                          (rx, tx: this server's receive and send times, ms)
//   {"type":"count"}                       answered {"type":"count","received":R} (probes so far)
//   {"type":"download","bytes":N}          answered with one binary frame of N bytes
//   a binary frame of N bytes              answered {"type":"uploaded","bytes":N}
//
// A slow or lossy link is played by delaying every frame sent to the page by --delay-ms and by
// dropping --loss-pct percent of the echoes (evenly spread, so a run's loss is exact).
//
//   node assessment.js --port N [--delay-ms 0] [--loss-pct 0]
'use strict';
const crypto = require('crypto');
const http = require('http');
const {performance} = require('perf_hooks');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('port', '7045'));
const delayMs = Math.max(0, Number(argument('delay-ms', '0')) || 0);
const lossPct = Math.min(100, Math.max(0, Number(argument('loss-pct', '0')) || 0));
const maxMessage = 8 * 1024 * 1024;  // the page's bulk transfers stay well below this
let runs = 0;

// One unmasked frame, as a server sends it.
function frame(opcode, body) {
  let head;
  if (body.length < 126) {
    head = Buffer.from([0x80 | opcode, body.length]);
  } else if (body.length < 65536) {
    head = Buffer.alloc(4);
    head[0] = 0x80 | opcode;
    head[1] = 126;
    head.writeUInt16BE(body.length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x80 | opcode;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(body.length), 2);
  }
  return Buffer.concat([head, body]);
}

// Reads the page's (masked) frames from `socket` and hands each whole message to `onMessage`
// as (isText, payload); answers pings and closes.
function readFrames(socket, onMessage) {
  let pending = Buffer.alloc(0);
  let parts = [];
  let partsText = false;
  let partsLength = 0;
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      if (pending.length < 2) return;
      const fin = (pending[0] & 0x80) !== 0;
      const opcode = pending[0] & 0x0f;
      const masked = (pending[1] & 0x80) !== 0;
      let length = pending[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (pending.length < 4) return;
        length = pending.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (pending.length < 10) return;
        length = Number(pending.readBigUInt64BE(2));
        at = 10;
      }
      if (length > maxMessage) return socket.destroy();
      const maskAt = at;
      if (masked) at += 4;
      if (pending.length < at + length) return;
      const payload = Buffer.from(pending.subarray(at, at + length));
      if (masked)
        for (let i = 0; i < payload.length; ++i) payload[i] ^= pending[maskAt + (i % 4)];
      pending = pending.subarray(at + length);
      if (opcode === 0x8) {
        if (!socket.destroyed) socket.end(frame(0x8, Buffer.alloc(0)));
        return;
      }
      if (opcode === 0x9) {
        socket.write(frame(0xa, payload));
        continue;
      }
      if (opcode === 0xa) continue;
      if (opcode === 0x1 || opcode === 0x2) {
        parts = [];
        partsLength = 0;
        partsText = opcode === 0x1;
      }
      parts.push(payload);
      partsLength += payload.length;
      if (partsLength > maxMessage) return socket.destroy();
      if (fin) {
        const message = Buffer.concat(parts);
        parts = [];
        partsLength = 0;
        onMessage(partsText, message);
      }
    }
  });
}

function serve(socket) {
  runs += 1;
  let received = 0;  // probes
  let echoed = 0;    // probes answered or dropped, for the even spread of the loss
  // Everything to the page goes through the link's delay, in order.
  const send = (opcode, body, stamp) => {
    setTimeout(() => {
      if (socket.destroyed) return;
      socket.write(frame(opcode, stamp ? Buffer.from(JSON.stringify(stamp()), 'utf8') : body));
    }, delayMs);
  };
  readFrames(socket, (isText, payload) => {
    if (!isText) {
      send(0x1, Buffer.from(JSON.stringify({type: 'uploaded', bytes: payload.length})));
      return;
    }
    let message;
    try {
      message = JSON.parse(payload.toString('utf8'));
    } catch (error) {
      return;
    }
    if (!message || typeof message !== 'object') return;
    if (message.type === 'probe') {
      const rx = performance.now();
      received += 1;
      const before = Math.floor((echoed * lossPct) / 100);
      echoed += 1;
      if (Math.floor((echoed * lossPct) / 100) > before) return;  // lost on the way back
      send(0x1, null,
           () => ({type: 'echo', line: message.line, seq: message.seq, rx, tx: performance.now()}));
    } else if (message.type === 'count') {
      send(0x1, Buffer.from(JSON.stringify({type: 'count', received})));
    } else if (message.type === 'download') {
      const bytes = Math.min(maxMessage, Math.max(0, Math.floor(Number(message.bytes) || 0)));
      send(0x2, crypto.randomBytes(bytes));
    }
  });
}

const server = http.createServer((request, response) => {
  if (request.method === 'GET' && request.url === '/__runs') {
    response.writeHead(200, {'content-type': 'application/json'});
    return response.end(JSON.stringify({runs}));
  }
  response.writeHead(404);
  response.end();
});

server.on('upgrade', (request, socket) => {
  console.log(`upgrade ${request.url.split('?')[0]}`);
  const key = request.headers['sec-websocket-key'];
  if (!key || !request.url.startsWith('/assessment')) {
    socket.end('HTTP/1.1 400 Bad Request\r\n\r\n');
    return;
  }
  const accept = crypto.createHash('sha1')
    .update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
  socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
               `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
  socket.setNoDelay(true);
  socket.on('error', () => {});
  serve(socket);
});

server.listen(port, '127.0.0.1', () =>
  console.log(`READY ${port} delay=${delayMs}ms loss=${lossPct}%`));
