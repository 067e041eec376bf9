// Validates a schema file, and optionally documents against it, with graphql-js.
// Usage: node validate.js SCHEMA [DOCUMENTS.json]   (DOCUMENTS.json: a JSON list of document texts)
// Exit 0 when everything is valid; otherwise every error goes to stderr and the exit code is 1.
'use strict';
const fs = require('fs');
const graphql = require('graphql');

function main(argv) {
  const [schemaPath, documentsPath] = argv;
  if (!schemaPath) {
    console.error('usage: node validate.js SCHEMA [DOCUMENTS.json]');
    return 2;
  }
  let schema;
  try {
    schema = graphql.buildSchema(fs.readFileSync(schemaPath, 'utf8'));
  } catch (e) {
    console.error(`${schemaPath}: ${e.message}`);
    return 1;
  }
  let failed = false;
  for (const error of graphql.validateSchema(schema)) {
    console.error(`${schemaPath}: ${error.message}`);
    failed = true;
  }
  if (documentsPath) {
    const documents = JSON.parse(fs.readFileSync(documentsPath, 'utf8'));
    for (const text of documents) {
      let document;
      try {
        document = graphql.parse(text);
      } catch (e) {
        console.error(`document does not parse: ${e.message}\n${text}`);
        failed = true;
        continue;
      }
      for (const error of graphql.validate(schema, document)) {
        console.error(`document is not valid: ${error.message}\n${text}`);
        failed = true;
      }
    }
  }
  console.log(`graphql-js ${graphql.version}: ${failed ? 'errors' : 'valid'}`);
  return failed ? 1 : 0;
}

process.exitCode = main(process.argv.slice(2));
