'use strict';

// The dashboard's reads and the work board's task changes, kept in memory; the control channel's
// /reset clears them.
//
// Reads (bearer token required), each answering the document a test set, or 404 until then:
//   GET dashboard/overview, driver/account-capacity, providers, codex/accounts,
//       runtime/managed/options, work, work/unfinished
// Changes (the owner's bearer token; a device's token gets 403 "owner_required"):
//   POST work/tasks/:project/:task/done|drop|reopen   -> {ok, projectId, taskId, action, outcome}
//   POST work/tasks/:task/redispatch                  -> {ok, runId}
//   Each is recorded with its "requestId"; a requestId seen before is answered "duplicate" (a
//   redispatch: the first run id) and changes nothing.
//
// Control (on the control listener):
//   POST /dashboard/documents  {"<route>": document or null, ...}: what each read answers (route as
//                              above, e.g. "dashboard/overview"); null takes one away
//   POST /dashboard/devices    {"tokens": [...]}: device tokens, refused on the changes
//   POST /dashboard/fault      {"route": "<route>" | "changes" | "*", "kind", "times": 1 (0 = every one)}
//                              kinds: "notFound"; "refuse" {"status": 409, "json": {...}} or
//                              {"status", "text"} (an unreadable body); "largeRefusal" {"status",
//                              "size"} (a refusal body of that many bytes); "stall" (no answer);
//                              "size" {"size"} (the document padded to exactly that many bytes);
//                              "redirect" (307 to the same path on the same origin); "undecodable"
//                              (a 200 that is no such record)
//   POST /dashboard/overview   {"system"?, "computers"?, "work"?, "registry"?}: those members of
//                              dashboard/overview on their own, over the document set above or, without
//                              one, a bare overview (no spend); null takes a member away, {} clears them;
//                              with "registry": true its computers are the registry of
//                              compute-write-routes.js as it stands at each read
//   GET  /dashboard/changes    {"changes": [{action, projectId, taskId, requestId, body, outcome}],
//                              "reads": {route: count}}: every change asked, duplicates included
//   POST /dashboard/access     {"receipt": {hostId, access, device?}, "after": n, "then": {...}}: devices/self
//                              answers the receipt to the owner's token (a paired device's token as the
//                              routes before this file do), and from the (n+1)-th read on the
//                              receipt with the members of "then" (an access level that flips between
//                              the two reads of one reading); {} gives devices/self back to the routes
//                              before this file

const crypto = require('crypto');
const computeRegistry = require('./compute-write-routes.js');

const readRoutes = ['dashboard/overview', 'driver/account-capacity', 'providers', 'codex/accounts',
    'runtime/managed/options', 'work', 'work/unfinished'];

let documents;
let deviceTokens;
let faults;
let changes;
let seen;  // requestId -> the reply it got first
let reads;
let access;  // { receipt, after, then, reads } once a test sets it
let overviewParts;  // members of dashboard/overview a test set on their own
let overviewFromRegistry;

function reset() {
    access = null;
    overviewParts = {};
    overviewFromRegistry = false;
    documents = {};
    deviceTokens = new Set();
    faults = [];
    changes = [];
    seen = new Map();
    reads = {};
}

function takeFault(route) {
    const index = faults.findIndex((f) => f.route === '*' || f.route === route
        || (f.route === 'changes' && route.startsWith('work/tasks/')));
    if (index < 0)
        return null;
    const fault = faults[index];
    if (fault.times !== 0 && --fault.times <= 0)
        faults.splice(index, 1);
    return fault;
}

// The document with an extra member that fills it to exactly `size` bytes of JSON.
function padded(document, size) {
    const bare = JSON.stringify({ ...document, padding: '' });
    return { repeat: { prefix: bare.slice(0, -2), fill: 'x', size: Math.max(size, Buffer.byteLength(bare)),
        suffix: '"}' } };
}

// The reply a fault makes, or null to answer as usual.
function faultReply(fault, url, document) {
    if (!fault)
        return null;
    switch (fault.kind) {
    case 'notFound':
        return { status: 404, json: { error: 'not found' } };
    case 'refuse':
        if (fault.text !== undefined)
            return { status: fault.status || 409, text: fault.text };
        return { status: fault.status || 409, json: fault.json || { code: 'refused', error: 'Refused.' } };
    case 'largeRefusal': {
        const prefix = '{"code":"too_large","error":"';
        return { status: fault.status || 409, repeat: { prefix, fill: 'x', size: fault.size || 70000, suffix: '"}' } };
    }
    case 'stall':
        return { stall: 'beforeHeaders' };
    case 'size':
        return padded(document || {}, fault.size || 0);
    case 'redirect':
        return { redirect: { status: 307, to: 'gateway', path: url.pathname } };
    case 'undecodable':
        return { json: { unexpected: true } };
    default:
        return null;
    }
}

// A computer's overview with nothing to report but what a test sets.
function bareOverview() {
    const now = Date.now();
    return { schemaVersion: 1, generatedAt: now,
        spend: { schemaVersion: 1, status: 'unavailable', window: { start: now - 7 * 86400000, end: now },
            currency: 'USD', source: 'usage-log', byProvider: {}, byAccount: {} },
        computers: { status: 'available', rows: [] } };
}

// dashboard/overview as a test set it: the whole document, then the members set on their own.
function overview() {
    const document = documents['dashboard/overview'];
    if ((document === undefined || document === null) && Object.keys(overviewParts).length === 0
        && !overviewFromRegistry)
        return document;
    const composed = { ...(document || bareOverview()) };
    for (const [member, value] of Object.entries(overviewParts)) {
        if (value === null)
            delete composed[member];
        else
            composed[member] = value;
    }
    if (overviewFromRegistry)
        composed.computers = { status: 'available', rows: computeRegistry.registry() };
    return composed;
}

function read(route) {
    return ({ url }) => {
        reads[route] = (reads[route] || 0) + 1;
        const document = route === 'dashboard/overview' ? overview() : documents[route];
        const fault = faultReply(takeFault(route), url, document);
        if (fault)
            return fault;
        if (document === undefined || document === null)
            return { status: 404, json: { error: 'not found' } };
        return { json: document };
    };
}

function ownerOnly(req, token) {
    const header = req.headers.authorization || '';
    if (header === `Bearer ${token}`)
        return null;
    if (header.startsWith('Bearer ') && deviceTokens.has(header.slice(7)))
        return { status: 403, json: { code: 'owner_required', error: 'Only the owner can change tasks.' } };
    return { status: 401, json: { error: 'unauthorized' } };
}

function parsed(body) {
    try {
        const value = JSON.parse(body.toString('utf8'));
        return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch {
        return null;
    }
}

function change({ req, body, params, url, token }) {
    const refused = ownerOnly(req, token);
    if (refused)
        return refused;
    const route = url.pathname.replace(/^\/v1\//, '');
    const fault = faultReply(takeFault(route), url, null);
    if (fault)
        return fault;
    const action = params.action === undefined ? 'redispatch' : params.action;
    if (!['done', 'drop', 'reopen', 'redispatch'].includes(action) || params.action === 'redispatch')
        return { status: 404, json: { error: 'not found' } };
    const request = parsed(body);
    if (!request)
        return { status: 400, json: { code: 'invalid_body', error: 'The body is not a JSON object.' } };
    const requestId = typeof request.requestId === 'string' ? request.requestId : null;
    const first = requestId === null ? undefined : seen.get(requestId);
    const entry = { action, projectId: params.project ?? null, taskId: params.task, requestId,
        body: body.toString('utf8'), outcome: first ? 'duplicate' : 'recorded' };
    changes.push(entry);
    if (action === 'redispatch') {
        const reply = first || { ok: true, runId: `run-${crypto.randomBytes(4).toString('hex')}` };
        if (requestId !== null)
            seen.set(requestId, reply);
        return { json: reply };
    }
    const reply = { ok: true, projectId: params.project, taskId: params.task, action,
        outcome: first ? 'duplicate' : 'recorded' };
    if (requestId !== null && !first)
        seen.set(requestId, reply);
    return { json: reply };
}

const ownRoutes = {
    'POST /v1/work/tasks/:project/:task/:action': { auth: false, handle: change },
    'POST /v1/work/tasks/:task/redispatch': { auth: false, handle: change },
};
for (const route of readRoutes)
    ownRoutes[`GET /v1/${route}`] = { auth: true, handle: read(route) };

// The table's routes joined with these, devices/self answering the receipt a test set and
// otherwise as the route it replaces.
function routes(existing) {
    const before = existing['GET /v1/devices/self'];
    const self = (context) => {
        // The receipt is the owner's; a paired device's token is answered as before.
        if (!access || context.req.headers.authorization !== `Bearer ${context.token}`) {
            if (!before)
                return { status: 404, json: { error: 'not found' } };
            if (before.auth && context.req.headers.authorization !== `Bearer ${context.token}`)
                return { status: 401, json: { error: 'unauthorized' } };
            return before.handle(context);
        }
        access.reads += 1;
        const flipped = access.then && access.reads > (access.after || 0);
        return { json: flipped ? { ...access.receipt, ...access.then } : access.receipt };
    };
    return { ...ownRoutes, 'GET /v1/devices/self': { auth: false, handle: self } };
}

const controls = {
    'POST /dashboard/documents': (body) => {
        for (const [route, document] of Object.entries(body))
            documents[route] = document;
        return { ok: true };
    },
    'POST /dashboard/devices': (body) => {
        deviceTokens = new Set(body.tokens || []);
        return { ok: true };
    },
    'POST /dashboard/fault': (body) => {
        faults.push({ ...body, route: body.route || '*', times: body.times === undefined ? 1 : body.times });
        return { ok: true };
    },
    'POST /dashboard/overview': (body) => {
        const given = body || {};
        overviewParts = {};
        for (const member of ['system', 'computers', 'work']) {
            if (Object.prototype.hasOwnProperty.call(given, member))
                overviewParts[member] = given[member];
        }
        overviewFromRegistry = given.registry === true;
        return { ok: true };
    },
    'GET /dashboard/changes': () => ({ changes, reads }),
    'POST /dashboard/access': (body) => {
        access = body.receipt ? { receipt: body.receipt, after: body.after, then: body.then, reads: 0 } : null;
        return { ok: true };
    },
};

reset();

module.exports = { routes, controls, reset };
