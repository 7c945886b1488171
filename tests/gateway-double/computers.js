'use strict';

// More computers beside the gateway, each a machine of its own: an identity (a host id and a
// name), a listener on 127.0.0.1 with a certificate of its own (so a pin of its own), a bearer
// token, and a copy of every route module of its own, which the scripted computer fills with its
// sessions, questions, work board and live socket under project names of its own. One call
// starts them all; they are made from a count and a seed, so a seed gives the same machines again
// (their certificates apart, which are made for this run only).
//
// A computer costs one `openssl` run (all of them run side by side, over one key made once),
// one load of the route modules and one listener; nothing polls.
//
// Control (on the control listener):
//   POST /computers               {"count": 1…200, "seed": 0…4294967295, "load"?}: ends the computers
//                                 started before and starts these; answers {"computers": [{index,
//                                 hostId, name, port, origin, token, certificate (the DER file)}]}.
//                                 "load" {"sessions", "questions", "cards", "eventEveryMs"} makes each a
//                                 busy computer (computer-load.js), their live events spread evenly
//                                 over one interval
//   GET  /computers               the same list
//   GET  /computers/<i>/log       {"requests": [...]}: what computer i received, as GET /log lists it
//   POST /computers/<i>/script    a scripted reply of computer i, as POST /script
//   <method> /computers/<i>/<control>   the control call <method> /<control> of computer i's own
//                                 route modules (POST /computers/0/devices/invitation …)
// A reset of the double ends them.

const childProcess = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');

const names = ['Laptop', 'Workshop', 'Build box', 'Attic', 'Office', 'Den', 'Loft', 'Garage', 'Studio B', 'Cellar'];

let context = null;  // {workDir, host, serve, leafConfig}, from the double
let started = [];
let sharedKey = null;

function prepare(fromDouble) {
    context = fromDouble;
}

function digest(what, seed, index) {
    return crypto.createHash('sha256').update(`${what}:${seed}:${index}`).digest();
}

// A version 4 UUID made of the seed's bytes.
function uuidOf(bytes) {
    const b = Buffer.from(bytes.subarray(0, 16));
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    const hex = b.toString('hex');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function nameOf(seed, index) {
    const name = names[(seed + index) % names.length];
    const round = Math.floor(index / names.length);
    return round === 0 ? name : `${name} ${round + 1}`;
}

// The route modules afresh: each module keeps its state in the module, so each computer has its
// own once the double's modules are read again for it.
function freshTable() {
    const folder = __dirname + path.sep;
    for (const file of Object.keys(require.cache)) {
        if (file.startsWith(folder) && file !== __filename && require.cache[file] !== require.main)
            delete require.cache[file];
    }
    return require('./routes.js');
}

function run(args) {
    return new Promise((resolve, reject) => {
        childProcess.execFile('openssl', args, { cwd: context.workDir }, (error, stdout, stderr) => {
            if (error)
                reject(new Error(`openssl ${args[0]}: ${stderr || error.message}`));
            else
                resolve();
        });
    });
}

function pemOf(der) {
    const lines = der.toString('base64').match(/.{1,64}/g);
    return `-----BEGIN CERTIFICATE-----\n${lines.join('\n')}\n-----END CERTIFICATE-----\n`;
}

// A self-signed leaf for 127.0.0.1 of computer i, valid from now for 30 days.
async function certificateOf(index) {
    if (!sharedKey) {
        await run(['genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-out', 'computers.key']);
        sharedKey = fs.readFileSync(path.join(context.workDir, 'computers.key'));
    }
    const name = `computer-${index}`;
    await run(['req', '-new', '-x509', '-config', context.leafConfig(name, 'IP:127.0.0.1'), '-key', 'computers.key',
        '-set_serial', String(1000 + index), '-days', '30', '-outform', 'DER', '-out', `${name}.der`]);
    return path.join(context.workDir, `${name}.der`);
}

function listen(server) {
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, context.host, () => {
            server.removeListener('error', reject);
            resolve(server.address().port);
        });
    });
}

function describe(computer) {
    const { index, hostId, name, port, token, certificate } = computer;
    return { index, hostId, name, port, origin: `https://${context.host}:${port}`, token, certificate };
}

async function startComputer(index, seed, certificate, load) {
    const table = freshTable();
    const computer = { index, hostId: uuidOf(digest('host', seed, index)), name: nameOf(seed, index),
        token: digest('token', seed, index).subarray(0, 24).toString('base64url'), table, certificate,
        scripts: [], requestLog: [], server: null, port: 0 };
    const answer = table.controls['POST /scripted/computer']({ hostId: computer.hostId, seed: seed + index,
        ...(load ? { load } : {}) });
    if (!answer || answer.ok !== true)
        throw new Error(`computer ${index} could not be scripted: ${JSON.stringify(answer)}`);
    const listener = `computer-${index}`;
    const der = fs.readFileSync(certificate);
    computer.server = https.createServer({ key: sharedKey, cert: pemOf(der) },
        (req, res) => context.serve(listener, req, res, computer));
    let connections = 0;
    computer.server.on('secureConnection', (socket) => { socket.connectionId = ++connections; });
    computer.server.on('upgrade', (req, socket, head) => {
        computer.requestLog.push({ listener, method: req.method, url: req.url, httpVersion: req.httpVersion,
            headers: req.rawHeaders, body: '', bodyBytes: 0, upgrade: true });
        if (!table.websocket.upgrade({ listener, req, socket, head, token: computer.token }))
            socket.destroy();
    });
    computer.server.keepAliveTimeout = 2000;
    computer.port = await listen(computer.server);
    return computer;
}

// A computer that ends says nothing more: its resets stop its live events.
function quiet(computer) {
    for (const reset of computer.table.resets)
        reset();
}

function close(computer) {
    quiet(computer);
    computer.table.websocket.dropAll();
    computer.server.close();
    computer.server.closeAllConnections();
}

async function stopAll() {
    const stopping = started;
    started = [];
    await Promise.all(stopping.map((computer) => new Promise((resolve) => {
        quiet(computer);
        computer.server.close(() => resolve());
        computer.table.websocket.dropAll();
        computer.server.closeAllConnections();
    })));
}

function closeAll() {
    for (const computer of started)
        close(computer);
    started = [];
}

async function start(count, seed, load) {
    await stopAll();
    const certificates = [];
    // The key first, then every certificate at once.
    certificates.push(await certificateOf(0));
    certificates.push(...await Promise.all(Array.from({ length: count - 1 }, (_, i) => certificateOf(i + 1))));
    for (let index = 0; index < count; ++index) {
        const phased = load && { ...load, phaseMs: Math.floor((index * (load.eventEveryMs || 0)) / count) };
        started.push(await startComputer(index, seed, certificates[index], phased));
    }
    return started.map(describe);
}

// One control call under /computers: [status, answer].
async function control(method, url, body) {
    if (url === '/computers') {
        if (method === 'GET')
            return [200, { computers: started.map(describe) }];
        if (method !== 'POST')
            return [404, { error: `no control ${method} ${url}` }];
        const { count, seed, load } = body;
        if (!Number.isInteger(count) || count < 1 || count > 200)
            return [400, { error: 'count must be a whole number from 1 to 200' }];
        if (!Number.isInteger(seed) || seed < 0 || seed > 0xffffffff)
            return [400, { error: 'seed must be a whole number from 0 to 4294967295' }];
        if (load !== undefined && (load === null || typeof load !== 'object' || Array.isArray(load)))
            return [400, { error: 'load must be an object' }];
        try {
            return [200, { computers: await start(count, seed, load) }];
        } catch (error) {
            await stopAll();
            return [500, { error: String(error.message || error) }];
        }
    }
    const match = /^\/computers\/(\d+)(\/.*)$/.exec(url);
    const computer = match ? started[Number(match[1])] : undefined;
    if (!computer)
        return [404, { error: `no computer for ${url}` }];
    const rest = match[2];
    if (method === 'GET' && rest === '/log')
        return [200, { requests: computer.requestLog }];
    if (method === 'POST' && rest === '/script') {
        if (typeof body.path !== 'string')
            return [400, { error: 'a script needs a path ("*" for any)' }];
        computer.scripts.push(body);
        return [200, { ok: true }];
    }
    const call = computer.table.controls[`${method} ${rest}`];
    if (!call)
        return [404, { error: `no control ${method} ${rest}` }];
    // Inside, every module names its computer "gw-double"; a test knows it by its host id.
    const answer = JSON.stringify(call(body) ?? {}).replaceAll('"gw-double"', JSON.stringify(computer.hostId));
    return [200, JSON.parse(answer)];
}

module.exports = { prepare, control, stopAll, closeAll };
