'use strict';

// One computer of computers.js, on a thread of its own: its own copy of every route module, its
// listener and its event loop, so that fifty computers answer side by side as fifty machines
// would, not one after another on the double's thread.
//
// From the double it takes {seed, index, hostId, token, certificate (DER), key, load?, host,
// ports (the double's listeners, for redirects)}; it says {ready: port} once it listens, or
// {failed: message}. Then it answers {call, method, rest, body} with {call, status, answer}; on
// {stop: true} its thread ends once its listener has closed.

const https = require('node:https');
const { parentPort, workerData } = require('node:worker_threads');

const { makeServe } = require('./serving.js');
const table = require('./routes.js');

const { seed, index, hostId, token, certificate, key, load, host, ports } = workerData;
const computer = { table, token, scripts: [], requestLog: [] };
const listener = `computer-${index}`;

// Stalled or dripping replies hold their sockets until the computer stops.
const { serve, releaseHeld } = makeServe({ host, ports });

function pemOf(der) {
    const lines = Buffer.from(der).toString('base64').match(/.{1,64}/g);
    return `-----BEGIN CERTIFICATE-----\n${lines.join('\n')}\n-----END CERTIFICATE-----\n`;
}

// One control call of this computer: [status, answer].
function control(method, rest, body) {
    if (method === 'GET' && rest === '/log')
        return [200, { requests: computer.requestLog }];
    if (method === 'POST' && rest === '/script') {
        if (typeof body.path !== 'string')
            return [400, { error: 'a script needs a path ("*" for any)' }];
        computer.scripts.push(body);
        return [200, { ok: true }];
    }
    const call = table.controls[`${method} ${rest}`];
    if (!call)
        return [404, { error: `no control ${method} ${rest}` }];
    // Inside, every module names its computer "gw-double"; a test knows it by its host id.
    const answer = JSON.stringify(call(body) ?? {}).replaceAll('"gw-double"', JSON.stringify(hostId));
    return [200, JSON.parse(answer)];
}

// A computer that stops says nothing more: its resets stop its live events.
function stop() {
    for (const reset of table.resets)
        reset();
    table.websocket.dropAll();
    releaseHeld();
    server.close(() => process.exit(0));  // in a worker, the thread's own end
    server.closeAllConnections();
}

const answer = table.controls['POST /scripted/computer']({ hostId, seed: seed + index, ...(load ? { load } : {}) });
if (!answer || answer.ok !== true)
    throw new Error(`computer ${index} could not be scripted: ${JSON.stringify(answer)}`);

const server = https.createServer({ key, cert: pemOf(certificate) }, (req, res) => serve(listener, req, res, computer));
let connections = 0;
server.on('secureConnection', (socket) => { socket.connectionId = ++connections; });
server.on('upgrade', (req, socket, head) => {
    computer.requestLog.push({ listener, method: req.method, url: req.url, httpVersion: req.httpVersion,
        headers: req.rawHeaders, body: '', bodyBytes: 0, upgrade: true });
    if (!table.websocket.upgrade({ listener, req, socket, head, token }))
        socket.destroy();
});
server.keepAliveTimeout = 2000;

parentPort.on('message', (message) => {
    if (message.stop) {
        stop();
        return;
    }
    let status;
    let value;
    try {
        [status, value] = control(message.method, message.rest, message.body);
    } catch (error) {
        [status, value] = [500, { error: String(error.message || error) }];
    }
    parentPort.postMessage({ call: message.call, status, answer: value });
});

server.once('error', (error) => parentPort.postMessage({ failed: String(error.message || error) }));
server.listen(0, host, () => parentPort.postMessage({ ready: server.address().port }));
