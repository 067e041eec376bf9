// Bencoding, as the media relay's control protocol (rtpengine "ng") carries its dictionaries.
// Strings are read and written in the text encoding given: "latin1" keeps every byte as it came
// (a description passed through unread), "utf8" reads them as text.
'use strict';

function encode(value, textEncoding = 'utf8') {
  const again = item => encode(item, textEncoding);
  if (Buffer.isBuffer(value)) return Buffer.concat([Buffer.from(`${value.length}:`), value]);
  if (typeof value === 'string') return again(Buffer.from(value, textEncoding));
  if (typeof value === 'number') return Buffer.from(`i${Math.trunc(value)}e`);
  if (Array.isArray(value)) return Buffer.concat([Buffer.from('l'), ...value.map(again), Buffer.from('e')]);
  if (value && typeof value === 'object') {
    // Keys in byte order, as bencoding requires; absent values are left out.
    const keys = Object.keys(value).filter(k => value[k] !== undefined && value[k] !== null).sort();
    return Buffer.concat([Buffer.from('d'), ...keys.flatMap(k => [again(k), again(value[k])]), Buffer.from('e')]);
  }
  throw new Error(`bencode: cannot encode ${typeof value}`);
}

function decode(buffer, textEncoding = 'utf8') {
  let at = 0;
  const next = () => {
    const c = String.fromCharCode(buffer[at]);
    if (c === 'i') {
      const end = buffer.indexOf(0x65, at);
      const n = Number(buffer.toString('latin1', at + 1, end));
      at = end + 1;
      return n;
    }
    if (c === 'l' || c === 'd') {
      at += 1;
      const items = [];
      while (buffer[at] !== 0x65) {
        if (at >= buffer.length) throw new Error('bencode: truncated');
        items.push(next());
      }
      at += 1;
      if (c === 'l') return items;
      const out = {};
      for (let i = 0; i + 1 < items.length; i += 2) out[items[i]] = items[i + 1];
      return out;
    }
    const colon = buffer.indexOf(0x3a, at);
    if (colon < 0) throw new Error('bencode: bad string');
    const length = Number(buffer.toString('latin1', at, colon));
    const text = buffer.toString(textEncoding, colon + 1, colon + 1 + length);
    at = colon + 1 + length;
    return text;
  };
  return next();
}

module.exports = {encode, decode};
