// The sandbox's media service, on loopback over HTTPS: the uploads of voicemail greetings and
// drops and their conversion to MP3, as the application sends them. Every request needs
// "Authorization: Bearer" with a token; a request without one is refused with 401. Stored files
// are served back under /files/<key> (the fixtures' sample recordings under /files/samples/), so
// the application's player can play them; GET /__received lists what arrived (method, path,
// bytes, key, whether a token came); the files fetched are only logged.
//
//   POST /media/voicemail/greetings/wav   multipart "file" → {"uploadedKey": "greetings/<n>.wav"}
//   POST /media/convert                   {"inputType","outputType","s3Key"} → 200 once the
//                                         file at the key ending in "mp3" is written (ffmpeg)
//   POST /media/voicemailDrop/shared/wav  multipart "file" → {"media": {"s3Key", "url"}}
//   POST /media/convert/voicemailDrop     {"s3Key"} → {"presignedUrl"}
//
//   node media.js --port N --folder DIR --key KEY.pem --cert CERT.pem
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const https = require('https');
const path = require('path');
const {privateTool} = require('../private-tool.js');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('port', '19051'));
const folder = path.resolve(argument('folder', '.'));
const base = `https://127.0.0.1:${port}`;
fs.mkdirSync(folder, {recursive: true});
const received = [];
let stored = 0;

// The first file part of a multipart body: its file name and bytes.
function filePart(body, contentType) {
  const match = /boundary="?([^";]+)"?/.exec(contentType || '');
  if (!match) return null;
  const boundary = Buffer.from(`--${match[1]}`);
  let at = body.indexOf(boundary);
  while (at >= 0) {
    const next = body.indexOf(boundary, at + boundary.length);
    if (next < 0) break;
    const part = body.subarray(at + boundary.length, next);
    const split = part.indexOf('\r\n\r\n');
    if (split >= 0) {
      const headers = part.subarray(0, split).toString('latin1');
      const name = /filename="([^"]*)"/.exec(headers);
      if (/name="file"/.test(headers) && name)
        return {name: name[1], bytes: part.subarray(split + 4, part.length - 2)};
    }
    at = next;
  }
  return null;
}

// A key is ours only when it names a file under the folder: never a path the sender chose.
function fileOf(key) {
  if (typeof key !== 'string' || !/^[A-Za-z0-9/_-]+\.[a-z0-9]+$/.test(key) || key.includes('..'))
    return null;
  return path.join(folder, key);
}

function store(prefix, part) {
  stored += 1;
  const key = `${prefix}/${stored}.wav`;
  fs.mkdirSync(path.dirname(fileOf(key)), {recursive: true});
  fs.writeFileSync(fileOf(key), part.bytes);
  return key;
}

// Whatever the recorder wrote, as a mono MP3 at the key ending in "mp3".
function convert(key) {
  const from = fileOf(key);
  if (!from || !fs.existsSync(from)) return null;
  const mp3 = key.slice(0, -3) + 'mp3';
  let program;
  try {
    program = privateTool('ffmpeg');
  } catch (error) {
    console.log(`media: conversion of ${key} failed: no ffmpeg: ${error.message}`);
    return null;
  }
  const run = childProcess.spawnSync(program, ['-y', '-loglevel', 'error', '-i', from, '-ac', '1',
    '-codec:a', 'libmp3lame', '-q:a', '4', fileOf(mp3)], {timeout: 60000});
  if (run.status !== 0) {
    console.log(`media: conversion of ${key} failed: ${run.stderr}`);
    return null;
  }
  return mp3;
}

function answer(response, status, body) {
  const text = body === undefined ? '' : JSON.stringify(body);
  response.writeHead(status, {'content-type': 'application/json'});
  response.end(text);
}

const server = https.createServer({
  key: fs.readFileSync(argument('key', 'key.pem')),
  cert: fs.readFileSync(argument('cert', 'cert.pem')),
}, (request, response) => {
  const chunks = [];
  let size = 0;
  request.on('data', chunk => {
    size += chunk.length;
    if (size <= 64 * 1024 * 1024) chunks.push(chunk);
  });
  request.on('end', () => {
    const route = request.url.split('?')[0];
    const body = Buffer.concat(chunks);
    if (request.method === 'GET' && route === '/__received') return answer(response, 200, received);
    if (request.method === 'GET' && route.startsWith('/files/')) {
      const file = fileOf(route.slice('/files/'.length));
      console.log(`media: GET ${route}`);
      if (!file || !fs.existsSync(file)) return answer(response, 404);
      const types = {mp3: 'audio/mpeg', wav: 'audio/wav'};
      response.writeHead(200, {'content-type': types[file.split('.').pop()] || 'application/octet-stream'});
      return response.end(fs.readFileSync(file));
    }
    const token = /^Bearer (.+)$/.exec(request.headers.authorization || '');
    const entry = {method: request.method, path: route, bytes: size, token: !!token};
    received.push(entry);
    console.log(`media: ${request.method} ${route} ${size} bytes${token ? '' : ' without a token'}`);
    if (!token) return answer(response, 401, {message: 'Unauthorized'});
    if (request.method !== 'POST') return answer(response, 405);
    let json = null;
    try {
      json = JSON.parse(body.toString('utf8'));
    } catch (e) {
      json = null;
    }
    switch (route) {
      case '/media/voicemail/greetings/wav': {
        const part = filePart(body, request.headers['content-type']);
        if (!part) return answer(response, 400, {message: 'no file'});
        entry.key = store('greetings', part);
        return answer(response, 200, {uploadedKey: entry.key});
      }
      case '/media/voicemailDrop/shared/wav': {
        const part = filePart(body, request.headers['content-type']);
        if (!part) return answer(response, 400, {message: 'no file'});
        entry.key = store('drops', part);
        // An uploaded MP3 is played as it is; a recording once converted.
        const played = /\.mp3$/i.test(part.name) ? `${entry.key.slice(0, -3)}mp3` : entry.key;
        if (played !== entry.key) fs.copyFileSync(fileOf(entry.key), fileOf(played));
        return answer(response, 200, {media: {s3Key: entry.key, url: `${base}/files/${played}`}});
      }
      case '/media/convert':
      case '/media/convert/voicemailDrop': {
        entry.key = json && json.s3Key;
        const mp3 = convert(entry.key);
        if (!mp3) return answer(response, 422, {message: 'cannot convert'});
        entry.converted = mp3;
        return answer(response, 200, route === '/media/convert' ? {} : {presignedUrl: `${base}/files/${mp3}`});
      }
      default:
        return answer(response, 404);
    }
  });
});

server.listen(port, '127.0.0.1', () => console.log(`READY ${port}`));
