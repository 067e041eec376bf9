// The sandbox's desk phone: the demo user's desk phone makes one call, which the softphone learns
// of only through the live feed, as the service reports a desk phone's calls. Once the
// application has opened its real-time feeds (the simulator's log shows a "FRAME start"), it
// waits --after seconds, then publishes the call to the real-time simulator: ringing, answered,
// and --hold seconds later ended (with --hold input: once a line comes on its standard input, or
// that input closes, so a test ends the call when it has done what it does during the call,
// however long that took). Loopback only.
//
//   node deskphone.js --appsync-port N --api-key KEY --appsync-log FILE
//       [--after 45] [--hold 40|input] [--user user-1] [--customer customer-1]
//
// Each publication is logged as "published <eventType> <callId>".
'use strict';
const fs = require('fs');
const http = require('http');

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('appsync-port', '7031'));
const apiKey = argument('api-key', 'sandbox-api-key');
const appsyncLog = argument('appsync-log', '');
const after = Number(argument('after', '45')) * 1000;
const holdArgument = argument('hold', '40');
const hold = holdArgument === 'input' ? null : Number(holdArgument) * 1000;
const user = argument('user', 'user-1');
const customer = argument('customer', 'customer-1');

function log(line) {
  console.log(`${new Date().toISOString()} deskphone: ${line}`);
}

// The service's time text: "YYYY-MM-DD hh:mm:ss.000000" in UTC.
function serviceTime(date) {
  return date.toISOString().replace('T', ' ').replace('Z', '000');
}

const callId = `desk-${Date.now()}`;
// When the desk phone starts ringing, not when this script started: the call's record and its
// details show this time.
let created = null;
// An outbound call from the desk phone to a contact of the company's CRM.
function event(type, answered, ended) {
  const e = {
    customerId: customer,
    userId: user,
    eventType: type,
    callType: 'External',
    direction: 'outbound',
    userCallDataId: `cdr-${callId}`,
    vennariMetadata: {
      vennari_user_id: user,
      first_last_name: 'Alex Agent',
      role: 'AGENT',
      call_and_sms_logs_access: {accessType: 'ALLOW_ALL'},
    },
    device: {type: 'deskphone', phoneType: 'Yealink'},
    contact: {data: {contacts: [{contactId: 'demo-c1', contactName: 'Alice Archer'}]}},
    callData: {
      callId,
      // The service gives the direction in the call's data as well: the history's row reads it
      // there.
      direction: 'outbound',
      callScope: 'external',
      numberFrom: '+15550100101',
      numberTo: '+15550101',
      nameFrom: 'Alice Archer',
      createdOn: serviceTime(created),
      userCallDataId: `cdr-${callId}`,
    },
  };
  if (answered) e.callData.answeredOn = serviceTime(answered);
  // The end gives the call's length, as the service's own end of a call does: the history's
  // row is made from it.
  if (ended) {
    e.callData.duration = Math.round((ended - answered) / 1000);
    e.callData.isMissed = 0;
    e.callData.completedAt = serviceTime(ended);
  }
  if (type === 'call_resolved') e.response = 200;
  return e;
}

function publish(payload) {
  const body = JSON.stringify({
    query: 'mutation P($p: AWSJSON!) { publish_liveCallSubscription(payload: $p) { __typename } }',
    variables: {p: JSON.stringify(payload)},
  });
  return new Promise(resolve => {
    const request = http.request({host: '127.0.0.1', port, path: '/graphql', method: 'POST',
      headers: {'content-type': 'application/json', 'x-api-key': apiKey}}, response => {
      let text = '';
      response.on('data', chunk => (text += chunk));
      response.on('end', () => {
        if (text.includes('"errors"')) log(`publishing ${payload.eventType} failed: ${text}`);
        else log(`published ${payload.eventType} ${callId}`);
        resolve();
      });
    });
    request.on('error', error => {
      log(`publishing ${payload.eventType} failed: ${error.message}`);
      resolve();
    });
    request.end(body);
  });
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// The first line on the standard input, or its end.
function told() {
  return new Promise(resolve => {
    let text = '';
    const done = () => {
      process.stdin.destroy();
      resolve();
    };
    process.stdin.on('data', chunk => {
      text += chunk;
      if (text.includes('\n')) done();
    });
    process.stdin.on('end', done);
    process.stdin.on('error', done);
  });
}

// The application subscribes once it has signed in: the simulator's first start frame (its
// log begins with the simulator's start).
async function subscribed() {
  for (;;) {
    if (fs.existsSync(appsyncLog) && fs.readFileSync(appsyncLog, 'utf8').includes('FRAME start'))
      return;
    await sleep(1000);
  }
}

(async () => {
  log(`waiting for the application's real-time feeds (${appsyncLog})`);
  await subscribed();
  log(`the feeds are open; the desk phone calls in ${after / 1000} s`);
  await sleep(after);
  created = new Date();
  await publish(event('call_initiated'));
  await sleep(3000);
  const answered = new Date();
  await publish(event('call_resolved', answered));
  if (hold === null) {
    log('the call is up until told to end it');
    await told();
  } else {
    await sleep(hold);
  }
  await publish(event('call_ended', answered, new Date()));
  log('the call has ended; done');
})();

process.on('SIGTERM', () => process.exit(0));
