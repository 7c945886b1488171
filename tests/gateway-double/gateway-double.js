#!/usr/bin/env node
'use strict';

// A double of a computer's gateway for tests: HTTPS on 127.0.0.1 with certificates made for this
// run only, a second origin that records whatever reaches it, and a plain-HTTP control channel
// (outside every tested origin) that scripts replies and faults and returns the raw request log.
// On request it serves more computers beside it, each a machine of its own (computers.js).
// Built-in modules only. Every listener binds port 0; the ports are printed in one ready line:
//
//     GATEWAY-DOUBLE READY {"ports": {...}, "certificates": {...}, "token": "..."}
//
// The process ends when its standard input closes, so a test that dies takes it along.

const childProcess = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');

const primaryTable = require('./routes.js');
const { controls = {}, resets = [], restart: restartRoutes = () => {} } = primaryTable;
const { websocket } = primaryTable;
const computers = require('./computers.js');
const { makeServe } = require('./serving.js');

const host = '127.0.0.1';
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'gateway-double-'));
// Whatever ends the process, the certificates and keys of this run go with it.
process.on('exit', () => fs.rmSync(workDir, { recursive: true, force: true }));

// ---- certificates -----------------------------------------------------------------------------

function openssl(args) {
    childProcess.execFileSync('openssl', args, { cwd: workDir, stdio: ['ignore', 'ignore', 'pipe'] });
}

function leafConfig(name, subjectAltName, { ca = false } = {}) {
    const file = path.join(workDir, `${name}.cnf`);
    fs.writeFileSync(file, [
        '[req]',
        'distinguished_name = dn',
        'x509_extensions = leaf',
        'prompt = no',
        '[dn]',
        `CN = ${ca ? 'Pelorin Gateway Double Issuer' : 'Pelorin Gateway Double'}`,
        '[leaf]',
        `subjectAltName = ${subjectAltName}`,
        `basicConstraints = critical, CA:${ca ? 'TRUE' : 'FALSE'}`,
        `keyUsage = critical, digitalSignature${ca ? ', keyCertSign' : ''}`,
        'extendedKeyUsage = serverAuth',
        'subjectKeyIdentifier = hash',
        '',
    ].join('\n'));
    return file;
}

function newKey(name) {
    const key = `${name}.key`;
    openssl(['genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-out', key]);
    return key;
}

function derOf(name) {
    openssl(['x509', '-in', `${name}.pem`, '-outform', 'DER', '-out', `${name}.der`]);
}

// A self-signed certificate valid from now for 30 days.
function currentLeaf(name, subjectAltName, options) {
    const key = newKey(name);
    openssl(['req', '-new', '-x509', '-config', leafConfig(name, subjectAltName, options), '-key', key,
        '-days', '30', '-out', `${name}.pem`]);
    derOf(name);
}

// A leaf for 127.0.0.1 signed by `issuer`, served together with the issuer's certificate.
function issuedLeaf(name, issuer) {
    const key = newKey(name);
    const config = leafConfig(name, 'IP:127.0.0.1');
    openssl(['req', '-new', '-config', config, '-key', key, '-out', `${name}.csr`]);
    openssl(['x509', '-req', '-in', `${name}.csr`, '-CA', `${issuer}.pem`, '-CAkey', `${issuer}.key`,
        '-set_serial', '4097', '-days', '30', '-extfile', config, '-extensions', 'leaf', '-out', `${name}.leaf.pem`]);
    fs.writeFileSync(path.join(workDir, `${name}.pem`), Buffer.concat([
        fs.readFileSync(path.join(workDir, `${name}.leaf.pem`)),
        fs.readFileSync(path.join(workDir, `${issuer}.pem`)),
    ]));
}

// A self-signed leaf whose validity ended years ago; `openssl req` cannot back-date, `ca` can.
function expiredLeaf(name, subjectAltName) {
    const key = newKey(name);
    const config = leafConfig(name, subjectAltName);
    openssl(['req', '-new', '-config', config, '-key', key, '-out', `${name}.csr`]);
    const caDir = path.join(workDir, `${name}-ca`);
    fs.mkdirSync(caDir);
    fs.writeFileSync(path.join(caDir, 'index.txt'), '');
    fs.writeFileSync(path.join(caDir, 'serial'), '1000\n');
    fs.appendFileSync(config, [
        '[ca]',
        'default_ca = self',
        '[self]',
        `dir = ${caDir}`,
        'database = $dir/index.txt',
        'new_certs_dir = $dir',
        'serial = $dir/serial',
        'default_md = sha256',
        'policy = anything',
        'unique_subject = no',
        '[anything]',
        'commonName = supplied',
        '',
    ].join('\n'));
    openssl(['ca', '-batch', '-notext', '-selfsign', '-config', config, '-keyfile', key, '-in', `${name}.csr`,
        '-out', `${name}.pem`, '-extensions', 'leaf', '-startdate', '20200101000000Z',
        '-enddate', '20200201000000Z']);
    derOf(name);
}

currentLeaf('pinned', 'IP:127.0.0.1');
currentLeaf('otherLeaf', 'IP:127.0.0.1');
expiredLeaf('expired', 'IP:127.0.0.1');
currentLeaf('dnsOnly', 'DNS:localhost');
// An issuer that is itself a valid server certificate for 127.0.0.1: pinning it must still refuse
// a leaf it signed, since the pinned certificate has to be the leaf itself.
currentLeaf('issuerCa', 'IP:127.0.0.1', { ca: true });
issuedLeaf('issued', 'issuerCa');

function tlsOptions(name) {
    return {
        key: fs.readFileSync(path.join(workDir, `${name}.key`)),
        cert: fs.readFileSync(path.join(workDir, `${name}.pem`)),
    };
}

// ---- state ------------------------------------------------------------------------------------

// The computer every listener but `foreign` and `control` serves: its route table, its bearer
// token, its scripted replies and its request log. The computers started beside it are alike,
// each with a table of its own.
const primary = { table: primaryTable, token: crypto.randomBytes(24).toString('base64url'), scripts: [], requestLog: [] };
let connectionLog = [];
let connectionCount = 0;
const ports = {};
// Stalled or dripping replies hold their sockets until a reset or the shutdown releases them.
const { serve, releaseHeld } = makeServe({ host, ports });

// ---- listeners --------------------------------------------------------------------------------

// The tested origins, each with its own certificate, and the foreign origin (pinned certificate)
// that nothing should ever reach.
const secureListeners = {
    gateway: 'pinned',
    otherLeaf: 'otherLeaf',
    expired: 'expired',
    dnsOnly: 'dnsOnly',
    issued: 'issued',
    foreign: 'pinned',
};

const defaultKeptIdleMs = 2000;
let keptIdleMs = defaultKeptIdleMs;

function keepIdle(ms) {
    keptIdleMs = ms;
    for (const server of Object.values(secureServers))
        server.keepAliveTimeout = ms;
}

const servers = [];
const secureServers = {};  // listener name -> server
let down = false;

function listen(server, name, port = 0) {
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
            server.removeListener('error', reject);
            ports[name] = server.address().port;
            resolve();
        });
    });
}

function secureServer(listener, certificate) {
    const server = https.createServer(tlsOptions(certificate), (req, res) => serve(listener, req, res, primary));
    server.on('connection', () => connectionLog.push({ listener, event: 'tcp' }));
    server.on('secureConnection', (socket) => {
        socket.connectionId = ++connectionCount;
        // Its end goes to the log it began in: a reset in between never sees it.
        const log = connectionLog;
        log.push({ listener, event: 'tls', id: socket.connectionId, resumed: socket.isSessionReused() });
        socket.on('end', () => log.push({ listener, event: 'ended', id: socket.connectionId }));
        socket.on('close', () => log.push({ listener, event: 'closed', id: socket.connectionId }));
    });
    server.on('tlsClientError', (error) => connectionLog.push({ listener, event: 'tlsError', message: error.message }));
    server.on('upgrade', (req, socket, head) => {
        primary.requestLog.push({ listener, method: req.method, url: req.url, httpVersion: req.httpVersion,
            headers: req.rawHeaders, body: '', bodyBytes: 0, upgrade: true });
        if (listener === 'foreign' || !websocket.upgrade({ listener, req, socket, head, token: primary.token }))
            socket.destroy();
    });
    server.keepAliveTimeout = keptIdleMs;
    servers.push(server);
    secureServers[listener] = server;
    return listen(server, listener);
}

// The gateway goes away: every listener of a tested origin stops, every connection drops, and the
// routes forget what a gateway process keeps only in memory. The control listener stays.
function goDown() {
    if (down)
        return Promise.resolve();
    down = true;
    restartRoutes();
    releaseHeld();
    connectionLog.push({ listener: '*', event: 'down' });
    return Promise.all(Object.values(secureServers).map((server) => new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
    })));
}

// The gateway is back on the same ports, with the same certificates and token.
async function comeUp() {
    if (!down)
        return;
    for (const [listener, server] of Object.entries(secureServers))
        await listen(server, listener, ports[listener]);
    down = false;
    connectionLog.push({ listener: '*', event: 'up' });
}

function readJson(req) {
    return new Promise((resolve) => {
        const chunks = [];
        req.on('data', (chunk) => chunks.push(chunk));
        req.on('end', () => {
            const text = Buffer.concat(chunks).toString('utf8');
            try {
                resolve(text ? JSON.parse(text) : {});
            } catch {
                resolve(null);
            }
        });
    });
}

async function control(req, res) {
    const answer = (status, value) => {
        const bytes = Buffer.from(JSON.stringify(value));
        res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': bytes.length });
        res.end(bytes);
    };
    const body = await readJson(req);
    if (body === null)
        return answer(400, { error: 'body is not JSON' });
    const key = `${req.method} ${req.url}`;
    if (req.url === '/computers' || req.url.startsWith('/computers/')) {
        const [status, value] = await computers.control(req.method, req.url, body);
        return answer(status, value);
    }
    switch (key) {
    case 'GET /log':
        return answer(200, { requests: primary.requestLog, connections: connectionLog });
    case 'POST /script':
        if (typeof body.path !== 'string')
            return answer(400, { error: 'a script needs a path ("*" for any)' });
        primary.scripts.push(body);
        return answer(200, { ok: true });
    case 'POST /token':
        primary.token = String(body.token ?? '');
        return answer(200, { ok: true });
    case 'POST /down':
        await goDown();
        return answer(200, { ok: true });
    case 'POST /up':
        try {
            await comeUp();
        } catch (error) {
            return answer(500, { error: String(error.message || error) });
        }
        return answer(200, { ok: true });
    case 'POST /restart':
        await goDown();
        try {
            await comeUp();
        } catch (error) {
            return answer(500, { error: String(error.message || error) });
        }
        return answer(200, { ok: true });
    case 'POST /reset':
        await comeUp();
        await computers.stopAll();
        for (const resetRoutes of resets)
            resetRoutes();
        primary.scripts = [];
        primary.requestLog = [];
        connectionLog = [];
        keepIdle(defaultKeptIdleMs);
        releaseHeld();
        return answer(200, { ok: true });
    case 'POST /forget-sessions':
        // As a gateway started again: sessions it handed out before no longer resume.
        for (const server of Object.values(secureServers))
            server.setTicketKeys(crypto.randomBytes(48));
        return answer(200, { ok: true });
    case 'POST /keep-idle':
        if (!Number.isInteger(body.ms) || body.ms <= 0)
            return answer(400, { error: 'keep-idle needs a whole number of milliseconds above 0' });
        keepIdle(body.ms);
        return answer(200, { ok: true });
    default:
        if (controls[key])
            return answer(200, controls[key](body));
        return answer(404, { error: `no control ${key}` });
    }
}

function shutdown() {
    releaseHeld();
    computers.closeAll();
    for (const server of servers) {
        server.close();
        if (server.closeAllConnections)
            server.closeAllConnections();
    }
    fs.rmSync(workDir, { recursive: true, force: true });
    process.exit(0);
}

async function main() {
    for (const [listener, certificate] of Object.entries(secureListeners))
        await secureServer(listener, certificate);
    computers.prepare({ workDir, host, ports, leafConfig });
    const controlServer = http.createServer((req, res) => control(req, res));
    servers.push(controlServer);
    await listen(controlServer, 'control');

    const certificates = {};
    for (const name of ['pinned', 'otherLeaf', 'expired', 'dnsOnly', 'issuerCa'])
        certificates[name] = path.join(workDir, `${name}.der`);
    process.stdout.write(`GATEWAY-DOUBLE READY ${JSON.stringify({ ports, certificates, token: primary.token })}\n`);
}

process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);
process.stdin.on('end', shutdown);
process.stdin.on('error', shutdown);
process.stdin.resume();

main().catch((error) => {
    process.stderr.write(`gateway double failed to start: ${error.stack || error}\n`);
    fs.rmSync(workDir, { recursive: true, force: true });
    process.exit(1);
});
