'use strict';

// This computer's screen-control permission report, its keep-awake setting and the screen-control
// switches of its health, as a test sets them; the control channel's /reset restores the defaults.
//
// Routes (bearer token required):
//   POST hands/screen/diagnostics -> {"ok": true, "value": <report>} by default; records each body
//   GET  host/keep-awake          -> the setting ({"supported": true} by default)
//   PUT  host/keep-awake          -> records {"enabled": …}; the setting becomes disabled = !enabled
//                                    and is answered
//   GET  healthz (no token)       -> the gateway's own health, with features.hands and
//                                    features.handsReason when a test set them
//
// Control (on the control listener):
//   POST /hands/report    {"report": {...}} the report served from now on
//   POST /hands/answer    {"kind": "refusal", "error"?} ok false (with or without the error text),
//                         {"kind": "status", "status"} that status, {"kind": "slow", "delayMs"} the
//                         report late; {"times": n} (default 1, 0 = every one)
//   POST /hands/features  {"hands"?: bool, "handsReason"?: string}; {} takes them away
//   POST /keep-awake      {"setting": {...}} the setting served from now on
//   POST /keep-awake/fault {"status", "method"?: "GET" | "PUT", "times"?} (default 1, 0 = every one)
//   GET  /hands/requests  {"diagnostics": [bodies], "keepAwake": [PUT bodies]}

let report;
let answers;
let features;
let setting;
let keepAwakeFaults;
let diagnostics;
let keepAwakeWrites;

function reset() {
    report = { screenRecording: true, accessibility: true, inputMonitoring: true, activityTracker: true };
    answers = [];
    features = null;
    setting = { supported: true };
    keepAwakeFaults = [];
    diagnostics = [];
    keepAwakeWrites = [];
}

// The first armed entry that still has uses, used once (or kept with times 0).
function take(list, matches) {
    const index = list.findIndex(matches);
    if (index < 0)
        return null;
    const entry = list[index];
    if (entry.times !== 0) {
        entry.times -= 1;
        if (entry.times <= 0)
            list.splice(index, 1);
    }
    return entry;
}

function parsed(body) {
    try {
        return JSON.parse(body.toString('utf8') || 'null');
    } catch (error) {
        return { unparsed: body.toString('utf8') };
    }
}

function permissionCheck({ body }) {
    diagnostics.push(parsed(body));
    const answer = take(answers, () => true);
    const ok = { json: { ok: true, value: report } };
    if (!answer)
        return ok;
    switch (answer.kind) {
    case 'refusal':
        return { json: answer.error === undefined ? { ok: false } : { ok: false, error: answer.error } };
    case 'status':
        return { status: answer.status, json: { error: 'refused' } };
    case 'slow':
        return { ...ok, delayMs: answer.delayMs || 500 };
    default:
        return ok;
    }
}

function keepAwakeFault(method) {
    const fault = take(keepAwakeFaults, (entry) => !entry.method || entry.method === method);
    return fault ? { status: fault.status, json: { error: 'failed' } } : null;
}

function readKeepAwake() {
    return keepAwakeFault('GET') || { json: setting };
}

function writeKeepAwake({ body }) {
    const wanted = parsed(body);
    keepAwakeWrites.push(wanted);
    const fault = keepAwakeFault('PUT');
    if (fault)
        return fault;
    setting = { ...setting, disabled: !(wanted && wanted.enabled === true) };
    return { json: setting };
}

// The health answer of the routes before, with the screen-control switches a test set.
function wrapHealth(table) {
    const before = table['GET /v1/healthz'];
    return {
        auth: before.auth,
        handle: (request) => {
            const reply = before.handle(request);
            if (!features || !reply.json)
                return reply;
            return { ...reply, json: { ...reply.json, features: { ...(reply.json.features || {}), ...features } } };
        },
    };
}

const controls = {
    'POST /hands/report': (body) => {
        report = body.report;
        return { ok: true };
    },
    'POST /hands/answer': (body) => {
        answers.push({ ...body, times: body.times === undefined ? 1 : body.times });
        return { ok: true };
    },
    'POST /hands/features': (body) => {
        features = Object.keys(body).length === 0 ? null : body;
        return { ok: true };
    },
    'POST /keep-awake': (body) => {
        setting = body.setting;
        return { ok: true };
    },
    'POST /keep-awake/fault': (body) => {
        keepAwakeFaults.push({ ...body, times: body.times === undefined ? 1 : body.times });
        return { ok: true };
    },
    'GET /hands/requests': () => ({ diagnostics, keepAwake: keepAwakeWrites }),
};

// Joins the route table, its control calls and its resets; last, as it wraps the health answer.
function register(exported, table) {
    table['GET /v1/healthz'] = wrapHealth(table);
    table['POST /v1/hands/screen/diagnostics'] = { auth: true, handle: permissionCheck };
    table['GET /v1/host/keep-awake'] = { auth: true, handle: readKeepAwake };
    table['PUT /v1/host/keep-awake'] = { auth: true, handle: writeKeepAwake };
    Object.assign(exported.controls, controls);
    exported.resets.push(reset);
}

reset();

module.exports = { register, reset };
