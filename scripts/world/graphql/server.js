// The GraphQL endpoint the end-to-end tests talk to: graphql-js over the application's schema,
// on loopback only, with small fixture answers. It checks the two headers the client sends:
// "x-api-key" must be the key it was started with, and "x-access-token" must be a JWT that has
// not expired and has not been marked expired through the control path. An expired token gets
// an answer whose error says "UNAUTHORIZED", as the service does.
//
//   node server.js --port N --api-key KEY --schema FILE --log FILE
//
// Resolvers live in resolvers/*.js, one module per area of the service. Each exports
// `function (data, context)` returning an object of root fields (queries and mutations by name);
// `data` is the fixture store that the tests fill through the control path, shared by all modules.
// Two modules may not define the same field: the server refuses to start, naming both. A module
// may add a control path of its own with `context.control(path, handler)`: a POST there hands
// the body's JSON to the handler, whose return value (or promise of one) is the answer.
//
// Control and inspection (loopback tests only):
//   GET  /__requests        every request seen so far: [{headers, body, answered}]; answered
//                           turns true once the answer is handed to the socket (or the client
//                           went away): a test waits for held-back answers through it
//   POST /__expire-seen     every access token seen so far counts as expired from now on
//   POST /__reset           forgets the requests, the expired tokens and the fixture data
//   POST /__data            merges the body's top-level keys into the fixture data (a key given
//                           replaces that key's value); answers with the keys now held
'use strict';
const fs = require('fs');
const http = require('http');
const graphql = require('graphql');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('port', '9021'));
const apiKey = argument('api-key', 'test-api-key');
const schema = graphql.buildSchema(fs.readFileSync(argument('schema'), 'utf8'));
const logPath = argument('log', null);

let requests = [];
let expired = new Set();
const seen = new Set();

function log(line) {
  if (logPath) fs.appendFileSync(logPath, `${new Date().toISOString()} ${line}\n`);
}

function claimsOf(token) {
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  try {
    return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  } catch (e) {
    return null;
  }
}

// Fixture answers: anything no module defines resolves to null, as an empty service would.
let data = {};
const root = {};
const owners = {};
const controls = {};
function control(path, handler) {
  if (controls[path]) {
    console.error(`graphql: the control path ${path} is defined twice`);
    process.exit(1);
  }
  controls[path] = handler;
}
const resolverDir = require('path').join(__dirname, 'resolvers');
for (const file of fs.readdirSync(resolverDir).filter(name => name.endsWith('.js')).sort()) {
  const fields = require(require('path').join(resolverDir, file))(() => data, {log, control});
  for (const [name, resolver] of Object.entries(fields)) {
    if (owners[name]) {
      console.error(`graphql: ${name} is defined by both ${owners[name]} and ${file}`);
      process.exit(1);
    }
    owners[name] = file;
    root[name] = resolver;
  }
}

function answer(response, status, body) {
  const text = JSON.stringify(body);
  response.writeHead(status, {'content-type': 'application/json', 'content-length': Buffer.byteLength(text)});
  response.end(text);
}

async function handleGraphQL(request, response, text) {
  // Never log a token: the log shows only whether the headers were there.
  const token = request.headers['x-access-token'];
  const record = {headers: request.headers, body: text, answered: false};
  requests.push(record);
  const done = () => { record.answered = true; };
  response.on('finish', done);
  response.on('close', done);
  if (request.headers['x-api-key'] !== apiKey) {
    log('401 wrong api key');
    return answer(response, 401, {errors: [{errorType: 'UnauthorizedException', message: 'You are not authorized to make this call.'}]});
  }
  let payload;
  try {
    payload = JSON.parse(text);
  } catch (e) {
    return answer(response, 400, {errors: [{message: 'body is not JSON'}]});
  }
  const claims = typeof token === 'string' ? claimsOf(token) : null;
  if (typeof token === 'string' && token.length > 0) seen.add(token);
  const now = Math.floor(Date.now() / 1000);
  if (!claims || typeof claims.exp !== 'number' || claims.exp <= now || expired.has(token)) {
    log(`200 UNAUTHORIZED token=${token ? 'present' : 'absent'}`);
    return answer(response, 200, {data: null, errors: [{errorType: 'UNAUTHORIZED', message: 'UNAUTHORIZED'}]});
  }
  const result = await graphql.graphql({
    schema,
    source: payload.query,
    rootValue: root,
    variableValues: payload.variables,
    operationName: payload.operationName,
    contextValue: {claims},
  });
  log(`200 ${payload.operationName || '(unnamed)'} errors=${result.errors ? result.errors.length : 0}`);
  answer(response, 200, result);
}

const server = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', chunk => chunks.push(chunk));
  request.on('end', () => {
    const text = Buffer.concat(chunks).toString('utf8');
    const path = request.url.split('?')[0];
    if (request.method === 'GET' && path === '/__requests') return answer(response, 200, requests);
    if (request.method === 'POST' && path === '/__expire-seen') {
      for (const token of seen) expired.add(token);
      return answer(response, 200, {expired: expired.size});
    }
    if (request.method === 'POST' && path === '/__reset') {
      requests = [];
      expired = new Set();
      seen.clear();
      data = {};
      return answer(response, 200, {});
    }
    if (request.method === 'POST' && path === '/__data') {
      let body;
      try {
        body = JSON.parse(text);
      } catch (e) {
        return answer(response, 400, {errors: [{message: 'body is not JSON'}]});
      }
      if (body === null || typeof body !== 'object' || Array.isArray(body))
        return answer(response, 400, {errors: [{message: 'body must be an object'}]});
      Object.assign(data, body);
      return answer(response, 200, {keys: Object.keys(data)});
    }
    if (request.method === 'POST' && controls[path]) {
      let body;
      try {
        body = JSON.parse(text);
      } catch (e) {
        return answer(response, 400, {errors: [{message: 'body is not JSON'}]});
      }
      Promise.resolve()
        .then(() => controls[path](body))
        .then(result => answer(response, 200, result === undefined ? {} : result))
        .catch(error => answer(response, 500, {errors: [{message: String(error)}]}));
      return;
    }
    if (request.method === 'POST' && path === '/graphql') {
      handleGraphQL(request, response, text).catch(error => answer(response, 500, {errors: [{message: String(error)}]}));
      return;
    }
    answer(response, 404, {errors: [{message: 'not found'}]});
  });
});

server.listen(port, '127.0.0.1', () => {
  log(`listening on 127.0.0.1:${port}`);
  console.log(`READY ${port}`);
});
