// A loopback GraphQL endpoint for the operation tests: graphql-js (Debian's node-graphql) parses
// and validates each posted document against the schema, executes it with every root field null
// (so that variables are coerced by their declared types, enums by name), and answers with the
// variables exactly as they were received, under "extensions".
// Usage: node graphql-echo.js SCHEMA PORT_FILE   (writes the port it listens on to PORT_FILE)
'use strict';
const fs = require('fs');
const http = require('http');
const graphql = require('graphql');

const [schemaPath, portFile] = process.argv.slice(2);
const schema = graphql.buildSchema(fs.readFileSync(schemaPath, 'utf8'));

async function answer(body) {
  const request = JSON.parse(body);
  const echo = {variables: request.variables, query: request.query};
  let document;
  try {
    document = graphql.parse(request.query);
  } catch (e) {
    return {errors: [{message: `parse: ${e.message}`}], extensions: echo};
  }
  const invalid = graphql.validate(schema, document);
  if (invalid.length)
    return {errors: invalid.map((e) => ({message: `validate: ${e.message}`})), extensions: echo};
  const result = await graphql.execute(
      {schema, document, rootValue: {}, variableValues: request.variables || {}});
  const reply = {data: result.data === undefined ? null : result.data, extensions: echo};
  if (result.errors) reply.errors = result.errors.map((e) => ({message: `execute: ${e.message}`}));
  return reply;
}

const server = http.createServer((req, res) => {
  if (req.method !== 'POST') {
    res.writeHead(405);
    res.end();
    return;
  }
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    answer(Buffer.concat(chunks).toString('utf8'))
        .catch((e) => ({errors: [{message: `request: ${e.message}`}]}))
        .then((reply) => {
          res.writeHead(200, {'content-type': 'application/json'});
          res.end(JSON.stringify(reply));
        });
  });
});
server.listen(0, '127.0.0.1', () => fs.writeFileSync(portFile, String(server.address().port)));
