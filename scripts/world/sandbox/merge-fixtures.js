#!/usr/bin/env node
// Prints, as one JSON object, the keys of the generated fixture files (the last arguments, after
// "--") joined to what the hand-written files (the first arguments) hold under the same keys:
// lists are the hand-written rows then the generated ones, maps the hand-written entries with
// the generated ones added (a hand-written entry wins), anything else the generated value. The
// sandbox posts the result after the hand-written files, so their rows stay as they are.
//
//   node merge-fixtures.js HAND.json... -- GENERATED.json...
'use strict';
const fs = require('fs');

const split = process.argv.indexOf('--');
if (split < 0) {
  console.error('usage: merge-fixtures.js HAND.json... -- GENERATED.json...');
  process.exit(2);
}
const read = file => JSON.parse(fs.readFileSync(file, 'utf8'));
const hand = {};
for (const file of process.argv.slice(2, split)) Object.assign(hand, read(file));

const isMap = v => v !== null && typeof v === 'object' && !Array.isArray(v);
const merged = {};
for (const file of process.argv.slice(split + 1)) {
  for (const [key, value] of Object.entries(read(file))) {
    const base = key in merged ? merged[key] : hand[key];
    if (Array.isArray(base) && Array.isArray(value)) merged[key] = [...base, ...value];
    else if (isMap(base) && isMap(value)) merged[key] = {...value, ...base};
    else merged[key] = value;
  }
}
process.stdout.write(JSON.stringify(merged));
