// The sandbox's sink for what the application sends out besides GraphQL: analytics batches and
// presigned uploads (log files, recordings). Every POST or PUT is answered 200 and its body kept
// under the folder, one file per request, named by arrival order and path; nothing is served back
// except the list of what arrived (GET /__received). Loopback only.
//
//   node sink.js --port N --folder DIR
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('port', '19041'));
const folder = argument('folder', '.');
fs.mkdirSync(folder, {recursive: true});
const received = [];

const server = http.createServer((request, response) => {
  const chunks = [];
  let size = 0;
  request.on('data', chunk => {
    size += chunk.length;
    if (size <= 64 * 1024 * 1024) chunks.push(chunk);
  });
  request.on('end', () => {
    const route = request.url.split('?')[0];  // a presigned address's query carries its signature
    if (request.method === 'GET' && route === '/__received') {
      response.writeHead(200, {'content-type': 'application/json'});
      return response.end(JSON.stringify(received));
    }
    if (request.method !== 'POST' && request.method !== 'PUT') {
      response.writeHead(405);
      return response.end();
    }
    // The file name comes from the arrival number and a cleaned path only: never a path the
    // sender chose.
    const name = `${String(received.length + 1).padStart(5, '0')}-${route.replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, 80)}`;
    fs.writeFileSync(path.join(folder, name), Buffer.concat(chunks));
    received.push({method: request.method, path: route, bytes: size, file: name});
    response.writeHead(200, {'content-type': 'application/json'});
    response.end('{}');
  });
});

server.listen(port, '127.0.0.1', () => console.log(`READY ${port}`));
