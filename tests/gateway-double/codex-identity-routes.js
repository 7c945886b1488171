'use strict';

// The Codex identity bindings of a computer's gateway: per account, whether its subscription is
// verified for scheduling on this computer and the binding's revision (32 lower-case hex
// digits), kept in memory; the control channel's /reset forgets them. An account never bound
// reads {"enrolled": false} without a revision. The three reads the identity client makes beside
// them (devices/self, runtime/status, driver/runtime/options) are answered by the routes that
// serve them already, wrapped here so that a test can log them and pad their replies.
//
// Routes (the run's bearer token required, else 401):
//   GET    driver/codex-identity/:account   {"enrolled", "revision"?}
//   POST   driver/codex-identity/:account   {"expectedRevision"?}: 409 {"code": "identity_revision_conflict"}
//                                           unless it names the binding's revision (absent exactly when the
//                                           binding has none); then enrolled under a new revision, answered
//                                           {"accountId", "revision", "replaced": whether it was enrolled}
//   DELETE driver/codex-identity/:account   {"expectedRevision"}: 409 as above unless it is the binding's
//                                           revision; then not enrolled under a new revision, answered
//                                           {"enrolled": false, "revision"}
//   A body that is not a JSON object, or an expectedRevision that is not text, is refused 400.
//
// Control (on the control listener):
//   POST /codex-identity/bindings  {"bindings": {account: {"enrolled", "revision"?}}}: sets those
//                                  accounts' bindings (null forgets one)
//   POST /codex-identity/fault     {"route", "kind", "account"?, "times": 1 (0 = every one), "port"?}:
//                                  the next matching request(s) meet the fault. route: "identity" (GET),
//                                  "enroll" (POST), "clear" (DELETE), "devices/self", "runtime/status",
//                                  "driver/runtime/options" or "*". kinds:
//                                    "status"        {"status", "code"? | "text"?}: that refusal, its body
//                                                    {"code"}, the text as it is (not JSON), or empty;
//                                                    nothing changes
//                                    "otherAccount"  enroll applied, the reply naming {"accountId"}
//                                                    ("<account>-other" unless given)
//                                    "enrolledWithoutRevision"  identity answers {"enrolled": true}
//                                    "stillEnrolled" clear changes nothing and answers the binding as
//                                                    enrolled under its revision
//                                    "revision"      {"revision"}: the reply's revision replaced by that
//                                                    text; a change is still applied
//                                    "size"          {"size", "status"?}: the reply padded to exactly that
//                                                    many bytes (with that status); a change is applied
//                                    "replyLost"     a change applied and its connection reset before the
//                                                    reply
//   GET  /codex-identity           {"bindings": {account: {enrolled, revision?}}, "requests": [{method,
//                                  route, account?, url, body, contentType, outcome}], "applied":
//                                  {account: changes applied}}: every request of the six routes, oldest first

const crypto = require('crypto');
const { takeFault, padded } = require('./fault-kit');

let bindings;  // account id -> { enrolled, revision? }
let faults;
let requests;
let applied;

function reset() {
    bindings = new Map();
    faults = [];
    requests = [];
    applied = {};
}

function freshRevision() {
    return crypto.randomBytes(16).toString('hex');
}

function bindingOf(account) {
    return bindings.get(account) || { enrolled: false };
}

function statusOf(binding) {
    return { enrolled: binding.enrolled, ...(binding.revision !== undefined ? { revision: binding.revision } : {}) };
}

function takeFor(req, route, account) {
    return takeFault(faults, req, (f) => (f.route === route || f.route === '*')
        && (f.account === undefined || f.account === account));
}

function refused(fault) {
    const reply = { status: fault.status || 500 };
    if (fault.text !== undefined)
        return { ...reply, text: String(fault.text) };
    if (fault.code !== undefined)
        return { ...reply, json: { code: fault.code } };
    return reply;
}

// The logged request and the reply it met, with the faults that only shape a reply applied.
function answered(entry, reply, fault) {
    let served = reply;
    if (fault && fault.kind === 'revision' && served.json && typeof served.json === 'object')
        served = { ...served, json: { ...served.json, revision: fault.revision } };
    if (fault && fault.kind === 'size')
        served = padded({ ...served, status: fault.status || served.status }, fault.size);
    if (fault && fault.kind === 'replyLost')
        served = { reset: true };
    entry.outcome = served.reset ? 'replyLost' : String(served.status || 200);
    requests.push(entry);
    return served;
}

function logged(route, { req, body, url }, account) {
    return { method: req.method, route, ...(account !== undefined ? { account } : {}), url: req.url,
        path: url.pathname, body: body.toString('utf8'), contentType: req.headers['content-type'] || null };
}

// The expected revision of a change, or a reply that refuses the body.
function expectedOf(body) {
    let parsed;
    try {
        parsed = JSON.parse(body.toString('utf8'));
    } catch {
        return { refusal: { status: 400, json: { error: 'body is not JSON' } } };
    }
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed))
        return { refusal: { status: 400, json: { error: 'body is not an object' } } };
    const expected = parsed.expectedRevision;
    if (expected !== undefined && expected !== null && typeof expected !== 'string')
        return { refusal: { status: 400, json: { error: 'expectedRevision' } } };
    return { expected: expected === null ? undefined : expected };
}

function conflict(binding) {
    return { status: 409, json: { code: 'identity_revision_conflict',
        ...(binding.revision !== undefined ? { revision: binding.revision } : {}) } };
}

function changed(account, binding) {
    bindings.set(account, binding);
    applied[account] = (applied[account] || 0) + 1;
}

function identity(context) {
    const account = context.params.account;
    const entry = logged('identity', context, account);
    const fault = takeFor(context.req, 'identity', account);
    if (fault && fault.kind === 'status')
        return answered(entry, refused(fault));
    if (fault && fault.kind === 'enrolledWithoutRevision')
        return answered(entry, { json: { enrolled: true } });
    return answered(entry, { json: statusOf(bindingOf(account)) }, fault);
}

function enroll(context) {
    const account = context.params.account;
    const entry = logged('enroll', context, account);
    const fault = takeFor(context.req, 'enroll', account);
    if (fault && fault.kind === 'status')
        return answered(entry, refused(fault));
    const { expected, refusal } = expectedOf(context.body);
    if (refusal)
        return answered(entry, refusal);
    const binding = bindingOf(account);
    if (expected !== binding.revision)
        return answered(entry, conflict(binding));
    const revision = freshRevision();
    changed(account, { enrolled: true, revision });
    const named = fault && fault.kind === 'otherAccount' ? (fault.accountId || `${account}-other`) : account;
    return answered(entry, { json: { accountId: named, revision, replaced: binding.enrolled } }, fault);
}

function clear(context) {
    const account = context.params.account;
    const entry = logged('clear', context, account);
    const fault = takeFor(context.req, 'clear', account);
    if (fault && fault.kind === 'status')
        return answered(entry, refused(fault));
    const { expected, refusal } = expectedOf(context.body);
    if (refusal)
        return answered(entry, refusal);
    const binding = bindingOf(account);
    if (expected === undefined || expected !== binding.revision)
        return answered(entry, conflict(binding));
    if (fault && fault.kind === 'stillEnrolled')
        return answered(entry, { json: { enrolled: true, revision: binding.revision } });
    const revision = freshRevision();
    changed(account, { enrolled: false, revision });
    return answered(entry, { json: { enrolled: false, revision } }, fault);
}

// One of the three reads, answered by the route that served it before, logged and maybe refused
// or padded.
function wrapped(route, before) {
    return {
        auth: before ? before.auth : true,
        handle: (context) => {
            const entry = logged(route, context);
            const fault = takeFor(context.req, route);
            if (fault && fault.kind === 'status')
                return answered(entry, refused(fault));
            const reply = before ? before.handle(context) : { status: 404, json: { error: 'not found' } };
            return answered(entry, reply, fault);
        },
    };
}

function routes(existing) {
    return {
        'GET /v1/driver/codex-identity/:account': { auth: true, handle: identity },
        'POST /v1/driver/codex-identity/:account': { auth: true, handle: enroll },
        'DELETE /v1/driver/codex-identity/:account': { auth: true, handle: clear },
        'GET /v1/devices/self': wrapped('devices/self', existing['GET /v1/devices/self']),
        'GET /v1/runtime/status': wrapped('runtime/status', existing['GET /v1/runtime/status']),
        'GET /v1/driver/runtime/options': wrapped('driver/runtime/options', existing['GET /v1/driver/runtime/options']),
    };
}

const controls = {
    'POST /codex-identity/bindings': (body) => {
        const given = body && body.bindings;
        if (!given || typeof given !== 'object')
            return { ok: false, error: 'bindings' };
        for (const [account, binding] of Object.entries(given)) {
            if (binding === null)
                bindings.delete(account);
            else
                bindings.set(account, { enrolled: binding.enrolled === true,
                    ...(typeof binding.revision === 'string' ? { revision: binding.revision } : {}) });
        }
        return { ok: true };
    },
    'POST /codex-identity/fault': (body) => {
        if (typeof body.kind !== 'string' || typeof body.route !== 'string')
            return { ok: false, error: 'route and kind' };
        faults.push({ times: 1, ...body });
        return { ok: true };
    },
    'GET /codex-identity': () => ({ bindings: Object.fromEntries([...bindings].map(([a, b]) => [a, statusOf(b)])),
        requests, applied }),
};

reset();

module.exports = { routes, controls, reset };
