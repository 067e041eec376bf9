// The service's side of the SIP edge, as the resolvers reach it: the registrar's JSON-RPC
// (scripts/world/kamailio, KAMAILIO_SERVICE_RPC=1) and a far end's command port (scripts/world/
// baresip, its ctrl_tcp), through which the service places the calls it makes itself, and the
// real-time simulator's publish mutation, through which it tells its feeds.
'use strict';
const http = require('http');
const net = require('net');

// One JSON-RPC call to the registrar at `rpc` ("http://host:port/RPC"); true once it answered
// without an error. `what` names the caller in the log line of a failure.
function edgeRpc(rpc, method, params, what) {
  const body = JSON.stringify({jsonrpc: '2.0', method, params, id: 1});
  return new Promise(resolve => {
    let url;
    try {
      url = new URL(rpc);
    } catch (e) {
      console.error(`graphql: ${what}: bad url: ${rpc}`);
      resolve(false);
      return;
    }
    const request = http.request(
      {
        hostname: url.hostname, port: url.port, path: url.pathname, method: 'POST',
        headers: {'content-type': 'application/json', 'content-length': Buffer.byteLength(body)},
        timeout: 3000,
      },
      response => {
        let text = '';
        response.on('data', chunk => (text += chunk));
        response.on('end', () => {
          let answer = null;
          try {
            answer = JSON.parse(text);
          } catch (e) {
            // not JSON: refused below
          }
          const ok = response.statusCode === 200 && answer && !answer.error;
          if (!ok) console.error(`graphql: ${what}: ${response.statusCode} ${text}`);
          resolve(Boolean(ok));
        });
      });
    request.on('timeout', () => request.destroy(new Error('no answer within 3 s')));
    request.on('error', e => {
      console.error(`graphql: ${what}: ${e.message}`);
      resolve(false);
    });
    request.end(body);
  });
}

// One command to a baresip's ctrl_tcp at `target` ("host:port"), a netstring of JSON; a failure
// is only logged under `what`.
function baresipCommand(target, command, params, what) {
  const [host, port] = target.split(':');
  const json = JSON.stringify({command, params: params || '', token: 'graphql'});
  const socket = net.connect({host, port: Number(port)}, () =>
    socket.end(`${Buffer.byteLength(json)}:${json},`));
  socket.setTimeout(3000, () => socket.destroy());
  socket.on('error', e => console.error(`graphql: ${what}: ${e.message}`));
}

// Publishes one event on the real-time simulator's feed `feed` (a field of the schema's
// Subscription type) at `target` ({url, apiKey}), as the service publishes it, answering with
// `selection`; resolves once the simulator answered or the request failed, which `log` is told of.
function publishRealtime(target, feed, event, log, selection = '__typename') {
  const body = JSON.stringify({
    query: `mutation P($p: AWSJSON!) { publish_${feed}(payload: $p) { ${selection} } }`,
    variables: {p: JSON.stringify(event)},
  });
  return new Promise(resolve => {
    let url;
    try {
      url = new URL(target.url);
    } catch (e) {
      log(`realtimePublish: bad url: ${target.url}`);
      return resolve();
    }
    const request = http.request({
      hostname: url.hostname, port: url.port, path: url.pathname, method: 'POST',
      headers: {'content-type': 'application/json', 'x-api-key': target.apiKey || '',
                'content-length': Buffer.byteLength(body)},
    }, response => {
      response.resume();
      response.on('end', resolve);
    });
    request.on('error', e => {
      log(`publishing ${event.eventType || feed} failed: ${e.message}`);
      resolve();
    });
    request.end(body);
  });
}

module.exports = {edgeRpc, baresipCommand, publishRealtime};
