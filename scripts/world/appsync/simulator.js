// The AppSync simulator the end-to-end tests open real-time subscriptions against, on 127.0.0.1
// only, over the application's schema (app/graphql/schema.graphql).
//
//   node simulator.js --port N --api-key KEY --schema FILE [--keep-alive-ms MS]
//
// Its standard output (the log) has one line "FRAME <type> <id>" for every "start" and "stop"
// message it receives, so that tests can tell what reached it. SIGUSR2 drops every real-time
// connection at once (a network flap as the service would see it). POST /__stray {"on": true}
// sends every data frame from then on under an id that no subscription has ("stray-" and the
// subscription's own id), with a line "STRAY data <id>" each, until {"on": false}: a service
// that mixes up its subscriptions. POST /__relay {"<subscription field>": URL, ...} has every
// event published on those feeds posted to its URL (a service's control that keeps it) before any
// subscriber receives it, as the service stores what it publishes; {} ends every relay.
//
// Every field of the schema's Subscription type is fed by one mutation of its own, added here:
//   publish_<subscription field>(payload: AWSJSON!): <the field's type>
// whose result (the payload, as an object) is what the subscribers of that field receive. A test
// drives a feed by sending that mutation to POST /graphql with the "x-api-key" header.
//
// The service delivers an event only to subscribers whose arguments match the event's fields of
// the same name; the simulator delivers every event to every subscriber, so each subscription is
// wrapped in such a filter here (an argument the result type has no field for is not compared).
// The simulator listens on every interface and crashes on a bad key inside a "start" message
// (an unhandled rejection); both are mended here.
'use strict';
const fs = require('fs');
const http = require('http');
// The package loads the client of every kind of data source up front: the OpenSearch source's
// loader alone pulls in the Amplify CLI's core, two thirds of the package's load (0.6 s of CPU
// at each of the many starts a test run makes). The sources here are all Lambda ones, so those
// clients are loaded when first touched instead; one that is touched works as before.
function loadWhenTouched(requests, fromPackage) {
  const Module = require('module');
  const load = Module._load;
  Module._load = function(request, parent, isMain) {
    if (!requests.has(request) || !parent || !parent.filename || !parent.filename.includes(fromPackage))
      return load.apply(this, arguments);
    let loaded;
    const target = () => loaded || (loaded = load.call(Module, request, parent, isMain));
    return new Proxy({}, {
      get: (_, key) => target()[key],
      has: (_, key) => key in target(),
      ownKeys: () => Reflect.ownKeys(target()),
      getOwnPropertyDescriptor: (_, key) => {
        const descriptor = Reflect.getOwnPropertyDescriptor(target(), key);
        if (descriptor) descriptor.configurable = true;  // a proxy may not report a fixed one
        return descriptor;
      },
    });
  };
}
loadWhenTouched(new Set(['@aws-amplify/amplify-cli-core', '@aws-sdk/client-dynamodb']),
  `${require('path').sep}amplify-appsync-simulator${require('path').sep}`);
const {withFilter} = require('graphql-subscriptions');
const {AmplifyAppSyncSimulator, AmplifyAppSyncSimulatorAuthenticationType, RESOLVER_KIND} =
  require('@aws-amplify/amplify-appsync-simulator');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('port', '9031'));
const apiKey = argument('api-key', 'test-api-key');
const keepAliveMs = Number(argument('keep-alive-ms', '0'));
const schemaText = fs.readFileSync(argument('schema'), 'utf8');

process.on('unhandledRejection', error => {
  console.error(`appsync: unhandled rejection: ${error && error.message ? error.message : error}`);
});
process.on('uncaughtException', error => {
  console.error(`appsync: uncaught exception: ${error && error.message ? error.message : error}`);
});

// The simulator's own scalar definitions replace the schema's declarations of the AWS scalars,
// and the schema's client-side directives mean nothing to it.
function serverSchema(source) {
  const {parse, print, visit} = require('graphql');
  const fields = [];
  let document = visit(parse(source), {
    DirectiveDefinition: () => null,
    ScalarTypeDefinition: node => (node.name.value.startsWith('AWS') ? null : undefined),
    Directive: () => null,
  });
  document = visit(document, {
    ObjectTypeDefinition(node) {
      if (node.name.value !== 'Subscription') return undefined;
      return {
        ...node,
        fields: node.fields.map(field => {
          let type = field.type;
          while (type.type) type = type.type;
          fields.push({name: field.name.value, type: type.name.value});
          return {...field, directives: [...(field.directives || []), parse(
            `type X { x: Int @aws_subscribe(mutations: ["publish_${field.name.value}"]) }`,
          ).definitions[0].fields[0].directives[0]]};
        }),
      };
    },
  });
  const mutations = fields.map(f => `  publish_${f.name}(payload: AWSJSON!): ${f.type}`).join('\n');
  return {text: `${print(document)}\nextend type Mutation {\n${mutations}\n}\n`, fields};
}

const {text, fields} = serverSchema(schemaText);

// Every listen goes to loopback: the simulator passes only a port.
const listen = http.Server.prototype.listen;
http.Server.prototype.listen = function (...args) {
  if (typeof args[0] === 'number' && (args.length === 1 || typeof args[1] === 'function'))
    args.splice(1, 0, '127.0.0.1');
  return listen.apply(this, args);
};

// Where each feed's events are relayed (POST /__relay); a relay that fails is logged and the
// event is published all the same.
let relays = {};
function relay(field, payload) {
  const target = relays[field];
  if (!target) return Promise.resolve();
  return new Promise(resolve => {
    let url;
    try {
      url = new URL(target);
    } catch (e) {
      console.log(`RELAY ${field} bad url ${target}`);
      return resolve();
    }
    const body = JSON.stringify(payload);
    const request = http.request(url, {
      method: 'POST',
      headers: {'content-type': 'application/json', 'content-length': Buffer.byteLength(body)},
      timeout: 5000,
    }, response => {
      response.resume();
      response.on('end', resolve);
    });
    request.on('timeout', () => request.destroy(new Error('no answer within 5 s')));
    request.on('error', e => {
      console.log(`RELAY ${field} failed: ${e.message}`);
      resolve();
    });
    request.end(body);
  });
}

const simulator = new AmplifyAppSyncSimulator({port});
simulator.init({
  schema: {content: text},
  appSync: {
    name: 'vennari-test',
    apiKey,
    defaultAuthenticationType: {authenticationType: AmplifyAppSyncSimulatorAuthenticationType.API_KEY},
    additionalAuthenticationProviders: [],
  },
  dataSources: fields.map(f => ({
    type: 'AWS_LAMBDA',
    name: `publish_${f.name}`,
    invoke: async event => {
      const payload = typeof event.payload === 'string' ? JSON.parse(event.payload) : event.payload;
      await relay(f.name, payload);
      return payload;
    },
  })),
  resolvers: fields.map(f => ({
    kind: RESOLVER_KIND.UNIT,
    typeName: 'Mutation',
    fieldName: `publish_${f.name}`,
    dataSourceName: `publish_${f.name}`,
    requestMappingTemplate: '{"version": "2018-05-29", "operation": "Invoke", "payload": $util.toJson($ctx.args)}',
    responseMappingTemplate: '$util.toJson($ctx.result)',
  })),
});

function matches(payload, args) {
  if (!payload || typeof payload !== 'object') return true;
  for (const [name, value] of Object.entries(args || {})) {
    if (value === null || value === undefined) continue;
    if (!(name in payload)) continue;
    if (String(payload[name]) !== String(value)) return false;
  }
  return true;
}

function installFilters() {
  const type = simulator.schema.getSubscriptionType();
  for (const field of Object.values(type.getFields())) {
    const subscribe = field.subscribe;
    if (!subscribe || subscribe.__filtered) continue;
    const filtered = withFilter(subscribe, (payload, args) => matches(payload, args));
    filtered.__filtered = true;
    field.subscribe = filtered;
  }
}

simulator.start().then(() => {
  installFilters();
  const realtime = simulator._server._realTimeSubscriptionServer.realtimeServer;
  if (keepAliveMs > 0) realtime.options.keepAlive = keepAliveMs;
  const onMessage = realtime.onMessage;
  realtime.onMessage = (context, raw) => {
    try {
      const message = JSON.parse(raw);
      if (message.type === 'start' || message.type === 'stop') console.log(`FRAME ${message.type} ${message.id}`);
    } catch (e) {
      // the simulator answers a bad frame itself
    }
    return onMessage(context, raw);
  };
  let stray = false;
  const sendMessage = realtime.sendMessage;
  realtime.sendMessage = (context, id, type, payload) => {
    // Sent once the subscription is registered: a publish from then on reaches it.
    if (type === 'start_ack') console.log(`FRAME start_ack ${id}`);
    if (!stray || type !== 'data' || id === undefined) return sendMessage(context, id, type, payload);
    console.log(`STRAY data ${id}`);
    return sendMessage(context, `stray-${id}`, type, payload);
  };
  simulator._server._operationServer.app.post('/__stray', (request, response) => {
    stray = Boolean(request.body && request.body.on === true);
    response.json({stray});
  });
  simulator._server._operationServer.app.post('/__relay', (request, response) => {
    const body = request.body && typeof request.body === 'object' ? request.body : {};
    relays = {};
    for (const [field, url] of Object.entries(body))
      if (typeof url === 'string' && fields.some(f => f.name === field)) relays[field] = url;
    response.json({relays});
  });
  process.on('SIGUSR2', () => {
    const count = realtime.connections.size;
    for (const connection of Array.from(realtime.connections)) connection.socket.terminate();
    console.log(`DROPPED ${count}`);
  });
  console.log(`READY ${port}`);
}).catch(error => {
  console.error(`appsync: cannot start: ${error && error.message ? error.message : error}`);
  process.exit(1);
});

function shutdown() {
  simulator.stop().finally(() => process.exit(0));
}
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);
