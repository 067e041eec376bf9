// The sandbox's storage for the hourly log files, as the presigned addresses of the service's
// generateSoftphoneLogsPresignedUrl name it: HTTPS on loopback, on a certificate of its own. An
// address is /logs/<customerId>/<sipId>/<fileName>?expires=<ms>&signature=<hex>, where the
// signature is the HMAC-SHA256, under the secret shared with the GraphQL endpoint, of
// "PUT\n<path>\n<expires>". A PUT is stored only when its signature holds and has not expired
// (else 403) and its body is "application/octet-stream" (else 400); anything but PUT is 405.
//
//   node logstore.js --port N --folder DIR --key KEY.pem --cert CERT.pem --secret-file FILE
//
// Control and inspection (loopback tests only):
//   GET  /__received   every attempt so far: [{path, fileName, status, bytes, signed}]
//   POST /__answers    {fileName: [status, ...]}: the next attempts at that file get these
//                      statuses (one each, in order) whatever they carry; then the checks decide
//   GET  /files/<fileName>  the stored bytes of an uploaded file
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const https = require('https');
const path = require('path');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('port', '7053'));
const folder = argument('folder', '.');
const secret = fs.readFileSync(argument('secret-file'), 'utf8').trim();
fs.mkdirSync(folder, {recursive: true});
const received = [];
const scripted = {};

function signatureOf(route, expires) {
  return crypto.createHmac('sha256', secret).update(`PUT\n${route}\n${expires}`).digest('hex');
}

function signed(route, query) {
  const expires = query.get('expires') || '';
  const given = query.get('signature') || '';
  if (!/^\d+$/.test(expires) || Number(expires) < Date.now()) return false;
  const wanted = signatureOf(route, expires);
  return given.length === wanted.length &&
    crypto.timingSafeEqual(Buffer.from(given), Buffer.from(wanted));
}

// A log file's name from the address: only the form the application's files have, never a path
// the sender chose.
function fileNameOf(route) {
  const match = /^\/logs\/[A-Za-z0-9_-]+\/[A-Za-z0-9_.@-]+\/((APP|SIP)_[0-9_]+)$/.exec(route);
  return match ? match[1] : null;
}

function reply(response, status, body, type = 'application/json') {
  response.writeHead(status, {'content-type': type});
  response.end(body);
}

const server = https.createServer({
  key: fs.readFileSync(argument('key')),
  cert: fs.readFileSync(argument('cert')),
}, (request, response) => {
  const chunks = [];
  request.on('data', chunk => chunks.push(chunk));
  request.on('end', () => {
    const url = new URL(request.url, `https://127.0.0.1:${port}`);
    const route = url.pathname;
    const body = Buffer.concat(chunks);
    if (request.method === 'GET' && route === '/__received')
      return reply(response, 200, JSON.stringify(received));
    if (request.method === 'POST' && route === '/__answers') {
      try {
        for (const [name, statuses] of Object.entries(JSON.parse(body.toString('utf8'))))
          scripted[name] = (scripted[name] || []).concat(statuses.map(Number));
      } catch (e) {
        return reply(response, 400, '{"error":"body must be {fileName: [status, ...]}"}');
      }
      return reply(response, 200, JSON.stringify(scripted));
    }
    if (request.method === 'GET' && route.startsWith('/files/')) {
      const name = route.slice('/files/'.length);
      if (!/^(APP|SIP)_[0-9_]+$/.test(name) || !fs.existsSync(path.join(folder, name)))
        return reply(response, 404, '');
      return reply(response, 200, fs.readFileSync(path.join(folder, name)), 'application/octet-stream');
    }
    const fileName = fileNameOf(route);
    const attempt = {path: route, fileName, status: 0, bytes: body.length,
      signed: fileName !== null && signed(route, url.searchParams)};
    received.push(attempt);
    const finish = (status, text) => {
      attempt.status = status;
      console.log(`logstore: ${request.method} ${route} ${status}`);
      reply(response, status, text, 'application/xml');
    };
    if (request.method !== 'PUT') return finish(405, '<Error><Code>MethodNotAllowed</Code></Error>');
    if (fileName && (scripted[fileName] || []).length > 0) {
      const status = scripted[fileName].shift();
      return finish(status, `<Error><Code>Scripted</Code><Status>${status}</Status></Error>`);
    }
    if (!attempt.signed) return finish(403, '<Error><Code>SignatureDoesNotMatch</Code></Error>');
    if ((request.headers['content-type'] || '') !== 'application/octet-stream')
      return finish(400, '<Error><Code>InvalidContentType</Code></Error>');
    fs.writeFileSync(path.join(folder, fileName), body);
    finish(200, '');
  });
});

server.listen(port, '127.0.0.1', () => console.log(`READY ${port}`));
