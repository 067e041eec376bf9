// The sandbox's network assessment test server: the page the application runs in its hidden web
// view opens a WebSocket here and is sent a short scripted test, progress frames then the
// results with their grades, as a real test server would report a VoIP test. Loopback only;
// each connection gets its own run. Frames (text, JSON):
//   {"type":"progress","text":"Testing... 40%","percent":40}
//   {"type":"results","results":{...}}
//
//   node assessment.js --port N [--step-ms 400]
'use strict';
const crypto = require('crypto');
const http = require('http');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('port', '7045'));
const stepMs = Number(argument('step-ms', '400'));
let runs = 0;

// One unmasked text frame, as a server sends it.
function frame(text) {
  const body = Buffer.from(text, 'utf8');
  let head;
  if (body.length < 126) {
    head = Buffer.from([0x81, body.length]);
  } else if (body.length < 65536) {
    head = Buffer.alloc(4);
    head[0] = 0x81;
    head[1] = 126;
    head.writeUInt16BE(body.length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x81;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(body.length), 2);
  }
  return Buffer.concat([head, body]);
}

const results = {
  network_assessment_result: 'pass',
  overall_score: 4.1,
  outbound_jitter_ms: 3.2,
  inbound_jitter_ms: 7,
  outbound_packet_loss_pct: 0,
  inbound_packet_loss_pct: 0.26,
  outbound_measurement_score: 4.2,
  inbound_measurement_score: 3.6,
  round_trip_ms: 48,
  downstream_capacity_mbps: 95.3,
  upstream_capacity_mbps: 18.75,
  sip_alg_detected: false,
  outbound_jitter_color: '#479e47',
  inbound_jitter_color: '#479e47',
  outbound_loss_color: '#479e47',
  inbound_loss_color: '#c49e18',
  outbound_mos_color: '#479e47',
  inbound_mos_color: '#c49e18',
  downstream_capacity_color: '#479e47',
  upstream_capacity_color: '#bc2525',
  round_trip_color: '#479e47',
};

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
  runs += 1;
  const steps = [3, 12, 25, 40, 55, 70, 85, 100];
  let i = 0;
  const timer = setInterval(() => {
    if (socket.destroyed) return clearInterval(timer);
    if (i < steps.length) {
      const percent = steps[i++];
      socket.write(frame(JSON.stringify({type: 'progress', text: `Testing... ${percent}%`, percent})));
      return;
    }
    clearInterval(timer);
    socket.write(frame(JSON.stringify({type: 'results', results})));
  }, stepMs);
  socket.on('error', () => clearInterval(timer));
  socket.on('close', () => clearInterval(timer));
  socket.on('data', () => {});  // the page's frames carry nothing the run needs
});

server.listen(port, '127.0.0.1', () => console.log(`READY ${port}`));
