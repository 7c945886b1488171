'use strict';

// The gateway package's entry as the companion's tests run it: what the gateway child becomes.
// It serves HTTP/1.1 on the listening socket it inherits as descriptor 3, keeps the lifetime lock
// on descriptor 4 open for as long as it runs, serves the owner routes over loopback TLS on the
// launch's port and publishes a readiness offer built from its launch environment.
//
// Everything it knows comes from its nine environment entries; the state directory is
// VANTRA_LOCAL_STATE_DIRECTORY. Besides the gateway's own files it uses two of the tests':
//   package-double-started.json  written at start: pid, working folder, environment names and
//                                the targets of its open descriptors as the runtime began
//   package-double-faults.json   read at start and on every request; members, all optional:
//     "hostId": text        devices/self and runtime/status name this host instead
//     "access": text        devices/self's access instead of "owner"
//     "device": value       devices/self's device instead of null
//     "protocolVersion": n  runtime/status's protocol version instead of 1
//     "hostIdChangesTo": text  the first answer naming the host names this one, every later one
//                           names the text instead
//     "rotateTokenAfter": path  once GET /v1/<path> is answered the token file holds a new token
//     "rotation": text      how POST setup/owner-credential/rotate goes wrong: "failAfterRewrite"
//                           (the token file is replaced, the answer is 500), "answerWithoutRewrite"
//                           (200, the file is left as it is), "rewriteOther" (the file gets a token
//                           other than the one presented, the answer is 200)
//     "oversized": true     every answer's body is 65,537 bytes
//     "chunked": true       answers are sent chunked, without a length
//     "delayMs": n          every answer waits this long first
//     "closeMidBody": true  the connection ends halfway through the body
//     "offerDigest": text   the offer's intentDigest instead of the binding's
//     "offerPid": n         the offer's nodePID instead of this process's
//     "exitAtStart": text   writes "vantrad failed to start: <text>" to standard error, exits 1
//     "ignoreTerminate": true  SIGTERM does not end it
//     "children": [kind…]   at start, one program (a sleep) of each kind: "group" stays in the
//                           gateway's process group, "detached" leads a session of its own,
//                           "daemon" leads a session of its own and its parent has gone,
//                           "unmarkedDaemon" is a daemon that cleared its environment;
//                           "setuid" runs the program "setuidProgram" names (a setuid copy of
//                           the tests' member program, which sleeps) and "firstThreadEnded" the
//                           program "memberProgram" names, told to end its first thread while a
//                           second one sleeps, both in the gateway's process group
//     "setuidProgram": path, "memberProgram": path  what those two kinds run
//   package-double-children.json  written once every program of "children" runs: kind to pid
//   package-double-requests.log  one line "<method> <url>" per socket request, as it arrives
//   package-double-credentials.log  the same line with what the request presented, as SHA-256
//                                digests: "<method> <url> <bearer>", a rotation's new token after
//                                it; "-" for what is missing
//   package-double-tls.log       the same line for each request on the loopback TLS listener

const childProcess = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');

const ownerRoutes = require('./local-owner-routes.js');

const environment = process.env;
const stateDirectory = environment.VANTRA_LOCAL_STATE_DIRECTORY;
const faultsFile = path.join(stateDirectory, 'package-double-faults.json');
const startedFile = path.join(stateDirectory, 'package-double-started.json');
const requestsFile = path.join(stateDirectory, 'package-double-requests.log');
const credentialsFile = path.join(stateDirectory, 'package-double-credentials.log');
const tlsFile = path.join(stateDirectory, 'package-double-tls.log');
const tokenFile = path.join(stateDirectory, 'token');
const hostIdFile = path.join(stateDirectory, 'session-runtime', 'host-id');

function faults() {
    try {
        return JSON.parse(fs.readFileSync(faultsFile, 'utf8'));
    } catch {
        return {};
    }
}

function descriptors() {
    const found = {};
    for (const name of fs.readdirSync('/proc/self/fd')) {
        try {
            found[name] = fs.readlinkSync(`/proc/self/fd/${name}`);
        } catch {
            // the descriptor readdir itself used
        }
    }
    return found;
}

// Before anything of this script opens a file.
const startedWith = {
    pid: process.pid,
    cwd: process.cwd(),
    environment: Object.keys(environment).sort(),
    descriptors: descriptors(),
};
fs.writeFileSync(startedFile, JSON.stringify(startedWith));

const atStart = faults();
if (atStart.exitAtStart) {
    fs.writeSync(2, `vantrad failed to start: ${atStart.exitAtStart}\n`);
    process.exit(1);
}
if (Array.isArray(atStart.children)) {
    const childrenFile = path.join(stateDirectory, 'package-double-children.json');
    const started = {};
    const noteStarted = (kind, pid) => {
        started[kind] = pid;
        if (Object.keys(started).length === atStart.children.length)
            fs.writeFileSync(childrenFile, JSON.stringify(started));
    };
    for (const kind of atStart.children) {
        if (kind === 'daemon' || kind === 'unmarkedDaemon') {
            // The shell that starts it ends at once: the sleep is left to the nearest subreaper.
            const program = kind === 'daemon' ? '/bin/sleep 1000' : '/usr/bin/env -i /bin/sleep 1000';
            const shell = childProcess.spawn('/bin/sh', ['-c', `setsid ${program} </dev/null >/dev/null 2>&1 & echo $!`],
                                             {stdio: ['ignore', 'pipe', 'ignore']});
            let text = '';
            shell.stdout.on('data', (chunk) => { text += chunk; });
            shell.on('close', () => noteStarted(kind, Number(text.trim())));
        } else if (kind === 'setuid' || kind === 'firstThreadEnded') {
            const program = kind === 'setuid' ? atStart.setuidProgram : atStart.memberProgram;
            const child = childProcess.spawn(program, [kind === 'setuid' ? 'sleeps' : 'leaves-a-thread'],
                                             {stdio: 'ignore'});
            child.unref();
            noteStarted(kind, child.pid);
        } else {
            const child = childProcess.spawn('/bin/sleep', ['1000'], {stdio: 'ignore', detached: kind === 'detached'});
            child.unref();
            noteStarted(kind, child.pid);
        }
    }
}
process.on('SIGTERM', () => {
    if (!faults().ignoreTerminate && !atStart.ignoreTerminate)
        process.exit(0);
});

// The lifetime lock stays open as descriptor 4 for the life of the process: nothing here closes it.
fs.fstatSync(4);

const binding = JSON.parse(environment.VANTRA_LOCAL_LAUNCH_BINDING);
const hostId = fs.readFileSync(hostIdFile, 'utf8').trim();
const incarnationID = crypto.randomUUID();
const port = Number(environment.VANTRA_LOCAL_TLS_PORT);
const origin = `https://127.0.0.1:${port}`;

// A self-signed certificate for 127.0.0.1, made for this run. Its files go once read: the tests
// end the double with SIGKILL, which runs no exit handler.
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'package-double-'));
let key;
let cert;
try {
    childProcess.execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
        '-nodes', '-days', '30', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
        '-keyout', path.join(workDir, 'key.pem'), '-out', path.join(workDir, 'cert.pem')], { stdio: 'ignore' });
    key = fs.readFileSync(path.join(workDir, 'key.pem'));
    cert = fs.readFileSync(path.join(workDir, 'cert.pem'));
} finally {
    fs.rmSync(workDir, { recursive: true, force: true });
}
const der = new crypto.X509Certificate(cert).raw;
const certificateSHA256 = crypto.createHash('sha256').update(der).digest('hex');

function canonical(value) {
    if (Array.isArray(value))
        return `[${value.map(canonical).join(',')}]`;
    if (value && typeof value === 'object')
        return `{${Object.keys(value).sort().map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
    return JSON.stringify(value);
}

function offer(fault) {
    return {
        schema: 1,
        policy: 'gateway-transport-ready-v1',
        operationID: binding.operationID,
        intentDigest: fault.offerDigest || binding.intentDigest,
        executionGateDigest: binding.executionGateDigest,
        nodePID: fault.offerPid || process.pid,
        hostID: hostId,
        incarnationID,
        origin,
        certificateSHA256,
        ordinaryListeners: [ordinaryListener()],
    };
}

function currentToken() {
    return fs.readFileSync(tokenFile, 'utf8').trim();
}

// Replaces the token file whole: a new file beside it, then a rename over it. The file holds the
// 64 digits alone, as the installation writes it.
function rotate(replacement) {
    const pending = `${tokenFile}.rotating`;
    fs.writeFileSync(pending, replacement, { mode: 0o600 });
    fs.renameSync(pending, tokenFile);
}

function digest(text) {
    return typeof text === 'string' ? crypto.createHash('sha256').update(text).digest('hex') : '-';
}

// The bearer token and, for a rotation, the new token, as digests: the tests compare them with
// the token files without the log holding a token.
function presented(req, body) {
    const bearer = /^Bearer (.*)$/.exec(req.headers.authorization || '');
    const seen = [bearer ? digest(bearer[1]) : '-'];
    if (req.url === '/v1/setup/owner-credential/rotate') {
        let replacement;
        try {
            replacement = JSON.parse(body).token;
        } catch {
            replacement = undefined;
        }
        seen.push(digest(replacement));
    }
    return seen.join(' ');
}

// How many answers have named the host so far.
let hostAnswers = 0;

function answeredHost(fault) {
    hostAnswers += 1;
    if (fault.hostIdChangesTo && hostAnswers > 1)
        return fault.hostIdChangesTo;
    return fault.hostId || hostId;
}

function answer(socketRequest, fault) {
    const route = `${socketRequest.method} ${socketRequest.url}`;
    switch (route) {
    case 'GET /v1/devices/self':
        return { hostId: answeredHost(fault), access: fault.access || 'owner',
            device: 'device' in fault ? fault.device : null };
    case 'GET /v1/runtime/status':
        return { ready: true, protocolVersion: fault.protocolVersion || 1, hostId: answeredHost(fault),
            capabilities: { durableOperations: true, eventReplay: true } };
    case 'GET /v1/setup/local-transport':
        return { schema: 1, hostID: hostId, incarnationID, origin, certificateDER: der.toString('base64') };
    case 'GET /v1/setup/local-ready':
        return canonical(offer(fault));
    default:
        return undefined;
    }
}

function send(res, status, body, fault) {
    let bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
    if (fault.oversized)
        bytes = Buffer.concat([bytes, Buffer.alloc(65537 - Math.min(bytes.length, 65537), 0x20)]).subarray(0, 65537);
    const write = () => {
        if (fault.chunked) {
            res.writeHead(status, { 'Content-Type': 'application/json' });
            res.write(bytes.subarray(0, 1));
            res.end(bytes.subarray(1));
            return;
        }
        res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': String(bytes.length) });
        if (fault.closeMidBody) {
            res.write(bytes.subarray(0, Math.floor(bytes.length / 2)));
            res.socket.destroy();
            return;
        }
        res.end(bytes);
    };
    if (fault.delayMs)
        setTimeout(write, fault.delayMs);
    else
        write();
}

const socketServer = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
        fs.appendFileSync(requestsFile, `${req.method} ${req.url}\n`);
        fs.appendFileSync(credentialsFile,
            `${req.method} ${req.url} ${presented(req, Buffer.concat(chunks).toString('utf8'))}\n`);
        const fault = faults();
        if (req.headers.authorization !== `Bearer ${currentToken()}`) {
            send(res, 401, { error: 'unauthorized' }, {});
            return;
        }
        if (req.method === 'POST' && req.url === '/v1/setup/owner-credential/rotate') {
            let replacement;
            try {
                replacement = JSON.parse(Buffer.concat(chunks).toString('utf8')).token;
            } catch {
                replacement = undefined;
            }
            if (typeof replacement !== 'string' || !/^[0-9a-f]{64}$/.test(replacement)) {
                send(res, 400, { error: 'invalid token' }, {});
                return;
            }
            switch (fault.rotation) {
            case 'failAfterRewrite':
                rotate(replacement);
                send(res, 500, { error: 'internal' }, fault);
                return;
            case 'answerWithoutRewrite':
                break;
            case 'rewriteOther':
                rotate(crypto.randomBytes(32).toString('hex'));
                break;
            default:
                rotate(replacement);
            }
            send(res, 200, { rotated: true }, fault);
            return;
        }
        const body = answer(req, fault);
        if (body === undefined) {
            send(res, 404, { error: 'not found' }, {});
            return;
        }
        // Before the answer leaves, so the reader already finds the new token.
        if (req.method === 'GET' && fault.rotateTokenAfter && req.url === `/v1/${fault.rotateTokenAfter}`)
            rotate(crypto.randomBytes(32).toString('hex'));
        send(res, 200, body, fault);
    });
});
// The gateway's ordinary listener, which every offer names: plain HTTP on loopback, a port of the
// system's choosing, refusing every request. The socket is served only once it listens.
const ordinaryServer = http.createServer((req, res) => send(res, 404, { error: 'not found' }, {}));

function ordinaryListener() {
    const { address, port: ordinaryPort } = ordinaryServer.address();
    return { address, port: ordinaryPort };
}

ordinaryServer.listen(0, '127.0.0.1', () => socketServer.listen({ fd: Number(environment.VANTRA_LOCAL_OWNER_FD) }));

// Loopback TLS with the owner routes; a port another run holds leaves only the socket served.
// Beside them, what a desk reads of an idle gateway once it is connected: its health, an empty
// inventory, no agents, no attention items and no keep-awake setting to offer.
ownerRoutes.controls['POST /local-owner']({ hostId, incarnationID });
const tlsRoutes = {
    'GET /v1/healthz': { auth: false, handle: () => ({ json: { ok: true, service: 'package-double' } }) },
    'GET /v1/sessions/inventory': { auth: true, handle: () => ({ json: { sessions: [], coverage: [] } }) },
    'GET /v1/agents': { auth: true, handle: () => ({ json: { agents: [] } }) },
    'GET /v1/host/keep-awake': { auth: true, handle: () => ({ json: { supported: false } }) },
    'GET /v1/attention': {
        auth: true,
        handle: () => ({ json: { protocolVersion: 1, hostId, fetchedAt: Date.now(), items: [], hasMore: false,
            nextCursor: null, completeSources: [], sourceErrors: [], partial: false } }),
    },
    ...ownerRoutes.routes({}),
};
const tlsServer = https.createServer({ key, cert }, (req, res) => {
    fs.appendFileSync(tlsFile, `${req.method} ${req.url} ${presented(req, '')}\n`);
    const route = tlsRoutes[`${req.method} ${new URL(req.url, origin).pathname}`];
    if (!route) {
        send(res, 404, { error: 'not found' }, {});
        return;
    }
    if (route.auth && req.headers.authorization !== `Bearer ${currentToken()}`) {
        send(res, 401, { error: 'unauthorized' }, {});
        return;
    }
    const result = route.handle({ req });
    send(res, result.status || 200, result.json, {});
});
tlsServer.on('error', (error) => fs.writeSync(2, `package double: loopback TLS not served: ${error.code}\n`));
tlsServer.listen(port, '127.0.0.1');
