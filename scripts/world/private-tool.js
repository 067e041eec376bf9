// The path of a copy of an installed program under a name of its own (scripts/world/private-tool),
// made on first use: an application starting meanwhile would take a process named "ffmpeg" for
// its own leftover helper and end the world's conversion half way. Throws when it cannot be made.
'use strict';
const {execFileSync} = require('child_process');
const path = require('path');

const copies = new Map();
function privateTool(program) {
  if (!copies.has(program))
    copies.set(program, execFileSync(path.join(__dirname, 'private-tool'), [program]).toString().trim());
  return copies.get(program);
}

module.exports = {privateTool};
