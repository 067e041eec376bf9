// Text to speech for the sandbox's back end: the text spoken with espeak-ng into an MP3 that the
// media service (sandbox/media) serves, as the service's own speech engine would make one.
'use strict';
const fs = require('fs');
const path = require('path');
const {execFile} = require('child_process');
const {privateTool} = require('../private-tool.js');

const run = (program, args) => new Promise((resolve, reject) =>
  execFile(program, args, {timeout: 60000}, (error, stdout, stderr) =>
    error ? reject(new Error(`${program}: ${stderr || error.message}`)) : resolve(stdout)));

// {url, seconds} of <mediaFolder>/tts/<name>.mp3 spoken from `text`; without a media service in
// `data` (mediaBase and mediaFolder), a placeholder address and a length guessed from the text.
async function speak(data, text, name) {
  if (!data.mediaBase || !data.mediaFolder)
    return {url: `https://media.sandbox.invalid/tts/${name}.mp3`, seconds: Math.ceil(text.length / 12)};
  const folder = path.join(data.mediaFolder, 'tts');
  fs.mkdirSync(folder, {recursive: true});
  const wav = path.join(folder, `${name}.wav`);
  await run('espeak-ng', ['-w', wav, '--', text]);
  await run(privateTool('ffmpeg'), ['-loglevel', 'error', '-y', '-i', wav, '-ac', '1', '-codec:a', 'libmp3lame',
    '-q:a', '4', path.join(folder, `${name}.mp3`)]);
  // espeak-ng writes 16-bit mono samples after a 44-byte header.
  const rate = fs.readFileSync(wav).readUInt32LE(24);
  const seconds = Math.max(1, Math.ceil((fs.statSync(wav).size - 44) / (rate * 2)));
  fs.unlinkSync(wav);
  return {url: `${data.mediaBase}/files/tts/${name}.mp3`, seconds};
}

module.exports = {speak};
