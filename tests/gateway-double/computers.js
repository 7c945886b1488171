'use strict';

// More computers beside the gateway, each a machine of its own: an identity (a host id and a
// name), a listener on 127.0.0.1 with a certificate of its own (so a pin of its own), a bearer
// token, and a copy of every route module of its own, which the scripted computer fills with its
// sessions, questions, work board and live socket under project names of its own. One call
// starts them all; they are made from a count and a seed, so a seed gives the same machines again
// (their certificates apart, which are made for this run only).
//
// A computer costs one `openssl` run (all of them run side by side, over one key made once) and
// a thread of its own (computer-worker.js) with its route modules and listener, so that the
// computers answer side by side as machines of their own do; nothing polls.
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
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const names = ['Laptop', 'Workshop', 'Build box', 'Attic', 'Office', 'Den', 'Loft', 'Garage', 'Studio B', 'Cellar'];

let context = null;  // {workDir, host, ports, leafConfig}, from the double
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

function describe(computer) {
    const { index, hostId, name, port, token, certificate } = computer;
    return { index, hostId, name, port, origin: `https://${context.host}:${port}`, token, certificate };
}

// Computer i on a thread of its own; resolves once it listens.
function startComputer(index, seed, certificate, load) {
    const computer = { index, hostId: uuidOf(digest('host', seed, index)), name: nameOf(seed, index),
        token: digest('token', seed, index).subarray(0, 24).toString('base64url'), certificate, port: 0,
        worker: null, calls: new Map(), nextCall: 0, gone: null, ended: null };
    computer.worker = new Worker(path.join(__dirname, 'computer-worker.js'), { workerData: {
        seed, index, hostId: computer.hostId, token: computer.token, certificate: fs.readFileSync(certificate),
        key: sharedKey, load, host: context.host, ports: context.ports } });
    started.push(computer);
    computer.gone = new Promise((resolve) => computer.worker.once('exit', resolve));
    return new Promise((resolve, reject) => {
        const fail = (why) => {
            computer.ended ??= why;
            reject(new Error(`computer ${index} did not start: ${why}`));
            for (const settle of computer.calls.values())
                settle([500, { error: `computer ${index} ended: ${why}` }]);
            computer.calls.clear();
        };
        computer.worker.on('error', (error) => fail(String(error.message || error)));
        computer.worker.on('exit', (code) => fail(`its thread ended (${code})`));
        computer.worker.on('message', (message) => {
            if (message.ready !== undefined) {
                computer.port = message.ready;
                resolve(computer);
            } else if (message.failed !== undefined) {
                fail(message.failed);
            } else if (message.call !== undefined) {
                const settle = computer.calls.get(message.call);
                computer.calls.delete(message.call);
                settle?.([message.status, message.answer]);
            }
        });
    });
}

// One control call of computer i, on its thread: [status, answer].
function call(computer, method, rest, body) {
    if (computer.ended)
        return Promise.resolve([500, { error: `computer ${computer.index} ended: ${computer.ended}` }]);
    return new Promise((settle) => {
        const id = ++computer.nextCall;
        computer.calls.set(id, settle);
        computer.worker.postMessage({ call: id, method, rest, body });
    });
}

// A computer that ends says nothing more: its thread stops its live events and closes its
// listener, then ends.
function stop(computer) {
    computer.worker.postMessage({ stop: true });
    return computer.gone;
}

async function stopAll() {
    const stopping = started;
    started = [];
    await Promise.all(stopping.map(stop));
}

function closeAll() {
    for (const computer of started)
        computer.worker.terminate();
    started = [];
}

async function start(count, seed, load) {
    await stopAll();
    const certificates = [];
    // The key first, then every certificate at once.
    certificates.push(await certificateOf(0));
    certificates.push(...await Promise.all(Array.from({ length: count - 1 }, (_, i) => certificateOf(i + 1))));
    await Promise.all(certificates.map((certificate, index) => startComputer(index, seed, certificate,
        load && { ...load, phaseMs: Math.floor((index * (load.eventEveryMs || 0)) / count) })));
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
    return call(computer, method, match[2], body);
}

module.exports = { prepare, control, stopAll, closeAll };
