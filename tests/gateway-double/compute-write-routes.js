'use strict';

// A computer's registry of remote build computers as the add-computer form and the checks change
// it, kept in memory; the control channel's /reset empties it.
//
// Routes (the owner's bearer token; a device token a test named gets 403 "owner_required", any
// other 401). Every request is recorded with its body.
//   POST compute/hosts               a new computer from the enrollment body: a new id, revision 1,
//                                    the fingerprint from its public key
//   PUT  compute/hosts/:id           the enrollment changed: 409 {"error": "revision_conflict",
//                                    "revision"} unless "expectedRevision" is the current revision;
//                                    applied: revision + 1
//   POST compute/hosts/:id/verify    {requestId, expectedRevision}: identity.verifiedAt and
//                                    observations.sshAt set to now, revision + 1
//   POST compute/hosts/:id/metrics   {requestId, expectedRevision}: capacity.measured with a Linux
//                                    system reading, revision + 1 (409 before the identity is checked)
//   GET  compute/hosts               the list compute-routes.js serves, each computer registered
//                                    here in it at its current revision (replacing one of the same
//                                    id, else after the others)
//   A "requestId" seen before on the same route is answered the first reply again and changes
//   nothing, whatever its revision.
//
// Control (on the control listener):
//   POST /compute/registry  {"hosts": [records]}: the registry as given
//   POST /compute/devices   {"tokens": [...]}: device tokens, refused on every route
//   POST /compute/write-fault {"route": "create" | "update" | "verify" | "metrics" | "list" | "writes" | "*",
//                           "kind", "times": 1 (0 = every one)}. kinds:
//                             "replyLost"   the change applied, the connection reset before the reply
//                             "staleList"   the list shows each computer at the revision before its
//                                           last change (a new one not at all)
//                             "otherId"     the reply names another id (nothing applied)
//                             "unconfirmed" a verify reply without verifiedAt, a metrics reply
//                                           without system (nothing applied)
//                             "status"      {"status", "json"?}: that refusal, nothing applied
//   GET  /compute/requests  {"requests": [{method, route, id, path, body, contentType, token, outcome}],
//                           "hosts": the registry}

const crypto = require('crypto');
const { takeFault } = require('./fault-kit');

let hosts;      // the registry, in order of registration
let previous;   // id -> the record before its last change
let seen;       // route + requestId -> the first reply
let faults;
let requests;
let deviceTokens;

function reset() {
    hosts = [];
    previous = new Map();
    seen = new Map();
    faults = [];
    requests = [];
    deviceTokens = new Set();
}
reset();

const copy = (value) => JSON.parse(JSON.stringify(value));

function fingerprint(publicKey) {
    const parts = String(publicKey || '').trim().split(/\s+/);
    const blob = parts.length > 1 ? Buffer.from(parts[1], 'base64') : Buffer.from(String(publicKey || ''));
    return `SHA256:${crypto.createHash('sha256').update(blob).digest('base64').replace(/=+$/, '')}`;
}

// Nulls as absent members, as the gateway stores them.
function withoutNulls(value) {
    if (Array.isArray(value))
        return value.map(withoutNulls);
    if (value && typeof value === 'object') {
        const out = {};
        for (const [key, member] of Object.entries(value)) {
            if (member !== null)
                out[key] = withoutNulls(member);
        }
        return out;
    }
    return value;
}

function enrolled(body, base) {
    const record = withoutNulls(body);
    const identity = record.identity || {};
    return {
        id: base ? base.id : crypto.randomUUID(),
        revision: base ? base.revision + 1 : 1,
        label: record.label,
        aliases: record.aliases || [],
        platform: record.platform || 'unknown',
        machineClass: record.machineClass || 'unknown',
        disposition: record.disposition || { kind: 'reserved' },
        capacity: { ...(record.capacity || {}), ...(base && base.capacity.measured ? { measured: base.capacity.measured } : {}) },
        capabilities: record.capabilities || [],
        connections: record.connections || [],
        identity: { algorithm: identity.algorithm || 'ssh-ed25519', publicKey: identity.publicKey,
            fingerprint: fingerprint(identity.publicKey) },
        observations: record.observations || {},
        readiness: { eligible: false, reasons: ['reserved:pending_verification'] },
    };
}

function find(id) {
    return hosts.find((host) => host.id.toLowerCase() === String(id).toLowerCase());
}

function replace(next) {
    const index = hosts.findIndex((host) => host.id === next.id);
    previous.set(next.id, index >= 0 ? hosts[index] : null);
    if (index >= 0)
        hosts[index] = next;
    else
        hosts.push(next);
}

function who(context) {
    const header = context.req.headers.authorization || '';
    const presented = header.startsWith('Bearer ') ? header.slice('Bearer '.length) : null;
    if (presented === context.token)
        return 'owner';
    return presented !== null && deviceTokens.has(presented) ? 'device' : null;
}

function faultFor(req, route) {
    return takeFault(faults, req, (f) => f.route === '*' || f.route === route
        || (f.route === 'writes' && route !== 'list'));
}

// One route: the caller checked, the body recorded, faults and repeats settled, then `apply`.
function handled(route, apply) {
    return (context) => {
        const text = context.body.toString('utf8');
        const entry = { method: context.req.method, route, id: context.params.id || null, path: context.url.pathname,
            body: text, contentType: context.req.headers['content-type'] || null, token: null, outcome: null };
        requests.push(entry);
        entry.token = who(context);
        if (!entry.token) {
            entry.outcome = 'unauthorized';
            return { status: 401, json: { error: 'unauthorized' } };
        }
        if (entry.token === 'device') {
            entry.outcome = 'refused';
            return { status: 403, json: { code: 'owner_required', error: 'Owner access is required.' } };
        }
        let body;
        try {
            body = JSON.parse(text);
        } catch (error) {
            entry.outcome = 'invalid';
            return { status: 400, json: { error: 'invalid JSON' } };
        }
        const key = `${route} ${body.requestId}`;
        if (typeof body.requestId === 'string' && seen.has(key)) {
            entry.outcome = 'duplicate';
            return { json: copy(seen.get(key)) };
        }
        const fault = faultFor(context.req, route);
        if (fault && fault.kind === 'status') {
            entry.outcome = `status ${fault.status}`;
            return { status: fault.status, json: fault.json || { error: 'refused' } };
        }
        const answer = apply(body, context.params);
        if (answer.status) {
            entry.outcome = answer.outcome || `status ${answer.status}`;
            return answer;
        }
        if (fault && fault.kind === 'otherId') {
            entry.outcome = 'otherId';
            return { json: { ...answer.record, id: crypto.randomUUID() } };
        }
        if (fault && fault.kind === 'unconfirmed') {
            entry.outcome = 'unconfirmed';
            const shown = copy(find(answer.record.id) || answer.record);
            if (route === 'metrics')
                shown.capacity = { ...shown.capacity, measured: { ...answer.record.capacity.measured, system: undefined } };
            else
                delete shown.identity.verifiedAt;
            return { json: shown };
        }
        replace(answer.record);
        if (typeof body.requestId === 'string')
            seen.set(key, copy(answer.record));
        if (fault && fault.kind === 'replyLost') {
            entry.outcome = 'applied, reply lost';
            return { reset: true };
        }
        entry.outcome = 'applied';
        return { json: copy(answer.record) };
    };
}

function current(params, body) {
    const host = find(params.id);
    if (!host)
        return { status: 404, json: { error: 'not found' }, outcome: 'notFound' };
    if (body.expectedRevision !== host.revision)
        return { status: 409, json: { error: 'revision_conflict', revision: host.revision }, outcome: 'conflict' };
    return { host };
}

const create = (body) => ({ record: enrolled(body, null) });

function update(body, params) {
    const found = current(params, body);
    return found.host ? { record: enrolled(body, found.host) } : found;
}

function verify(body, params) {
    const found = current(params, body);
    if (!found.host)
        return found;
    const now = new Date().toISOString();
    const record = copy(found.host);
    record.revision += 1;
    record.identity.verifiedAt = now;
    record.observations = { ...record.observations, sshAt: now };
    return { record };
}

function metrics(body, params) {
    const found = current(params, body);
    if (!found.host)
        return found;
    if (!found.host.identity.verifiedAt)
        return { status: 409, json: { error: 'identity_unverified' }, outcome: 'unverified' };
    const record = copy(found.host);
    record.revision += 1;
    record.capacity = { ...record.capacity, measured: { cpuCores: 8, memoryGb: 32, diskGb: 180,
        observedAt: new Date().toISOString(), system: { cpuCores: 8, cpuModel: 'Double CPU', architecture: 'x86_64',
            osVersion: 'Linux 6.1', memoryTotalBytes: 34359738368, memoryUsedBytes: 8589934592,
            storageTotalBytes: 500107862016, storageUsedBytes: 306706014208, cpuUtilizationPercent: 12.5 } } };
    return { record };
}

// The registry as the list shows it: each computer at its current revision, or under "staleList"
// at the one before its last change (one registered by that change not at all).
function listed(stale) {
    if (!stale)
        return copy(hosts);
    return hosts.map((h) => (previous.has(h.id) ? previous.get(h.id) : h)).filter((h) => h);
}

// The list route before this file, its document joined with the registry.
function list(before) {
    return (context) => {
        const entry = { method: 'GET', route: 'list', id: null, path: context.url.pathname, body: '',
            contentType: null, token: null, outcome: 'listed' };
        requests.push(entry);
        const fault = faultFor(context.req, 'list');
        const reply = before ? before.handle(context) : { json: { hosts: [] } };
        if (!reply.json || !Array.isArray(reply.json.hosts) || (reply.status && reply.status !== 200)) {
            entry.outcome = 'as listed before';
            return reply;
        }
        const stale = fault && fault.kind === 'staleList';
        if (stale)
            entry.outcome = 'staleList';
        const mine = listed(stale);
        const ids = new Set(mine.map((h) => h.id));
        const others = reply.json.hosts.filter((h) => !ids.has(h.id));
        return { ...reply, json: { ...reply.json, hosts: others.concat(mine) } };
    };
}

function routes(existing) {
    const before = existing['GET /v1/compute/hosts'];
    return {
        'POST /v1/compute/hosts': { auth: false, handle: handled('create', create) },
        'PUT /v1/compute/hosts/:id': { auth: false, handle: handled('update', update) },
        'POST /v1/compute/hosts/:id/verify': { auth: false, handle: handled('verify', verify) },
        'POST /v1/compute/hosts/:id/metrics': { auth: false, handle: handled('metrics', metrics) },
        'GET /v1/compute/hosts': { auth: true, handle: list(before) },
    };
}

const controls = {
    'POST /compute/registry': (body) => {
        hosts = copy(body.hosts || []);
        previous = new Map();
        return { ok: true };
    },
    'POST /compute/devices': (body) => {
        deviceTokens = new Set(body.tokens || []);
        return { ok: true };
    },
    'POST /compute/write-fault': (body) => {
        faults.push({ times: 1, ...body });
        return { ok: true };
    },
    'GET /compute/requests': () => ({ requests: copy(requests), hosts: copy(hosts) }),
};

// The registry as it stands, for reads elsewhere that report it (the dashboard's overview).
const registry = () => listed(false);

module.exports = { routes, controls, reset, registry };
