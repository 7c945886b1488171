'use strict';

// The computer's automation driver: its configuration, runtime options with the launcher, runs
// with their output, watchdog, capacity and cloud runs, kept in memory; the control channel's
// /reset clears them.
//
// Reads (bearer token required):
//   GET driver                          {"config": {...}}
//   GET driver/runtime/options          launcher {hostId: runtime/status's, provider "driver-control"},
//                                       two profiles, five accounts (in this order: a connected Codex
//                                       ChatGPT login, Zorevu, a Codex ChatGPT login not connected, a
//                                       Codex API key, an OpenAI ChatGPT login), one project
//   GET driver/runtime/runs             only with the single query limit=100 (else 400); {"runs"}
//   GET driver/runtime/runs/:id/output  {"identity", "chunks"}, 404 for an unknown run
//   GET driver/runtime/watchdog, driver/capacity, driver/cloud-runs
// Change:
//   PUT driver/config                   {"settleCrossGenerationRecovery": {"default": bool}}: the switch
//                                       is kept and the whole configuration answered as {"config"}
// Runtime operations (posted through runtime-routes.js) to the launcher or to a run:
//   "run.start"          applied with result {"runId"}: a new cancellable run of the payload's
//                        project, task and profile; rejected "driver_paused" while paused
//   "run.cancel"         applied: the run is cancelled and no longer cancellable
//   "profile.configure"  applied: the payload's profile replaces the one with its id
//   "account.refresh"    applied, or rejected as a refusal set below says
//
// Control (on the control listener):
//   GET  /driver           {"reads": {path: count}, "runsQueries": [query...], "configPuts": [body...],
//                          "operations": [{id, action, target, payload}]} (each posted driver operation once)
//   POST /driver/state     replaces what is given of {"mode", "runs", "watchdog", "capacity",
//                          "cloudRuns", "options", "accounts" (the options' accounts alone),
//                          "labels" ({profile id: label}, the labels of those profiles alone)}
//   POST /driver/fault     {"kind", ...}; {"kind", "off": true} takes one away. Kinds:
//                          "runGeneration"   the first run's identity names another generation than its bootId
//                          "launcherHost"    the launcher names another host id ({"hostId"} or "gw-other")
//                          "foreignOutput"   an output read answers another run's identity
//                          "capacity"        driver/capacity fails ({"status"}, 500 unless given), alone
//                          "configAnswer"    PUT driver/config answers {"answer": "on" | "off" | "missing"},
//                                            whatever was asked
//                          "configStatus"    PUT driver/config is refused ({"status"}, 403 unless given)
//                          "slowOptions"     driver/runtime/options answers {"delayMs"} late (1500 unless given)
//                          "launcherGeneration"  after {"after"} more reads of driver/runtime/options, the
//                                            launcher names {"generation"} ("boot-2" unless given)
//                          "startLost"       the next "run.start" is taken and applied, and its connection
//                                            reset before the reply (once)
//                          "accountRefusal"  the next "account.refresh" is rejected with {"reason"} and the
//                                            result {"message"} when given (once)
//   POST /driver/recovery  {"answer": "on" | "off" | "missing"}: as the "configAnswer" fault

const runtime = require('./runtime-routes.js');

const hostId = runtime.hostId;
const bootId = 'boot-1';

function profile(id, role, provider, accountId, model, effort) {
    return { id, label: `${role} (${provider})`, role, provider, accountId, model,
        ...(effort ? { effort } : {}), timeoutMs: 3600000, maxOutputBytes: 1048576, maxToolCalls: 200 };
}

function defaultOptions() {
    return {
        launcher: { hostId, provider: 'driver-control', nativeId: 'driver', generation: bootId },
        profiles: [
            { profile: profile('impl-codex', 'implementation', 'codex', 'codex-main', 'gpt-5', 'high'), available: true },
            { profile: profile('review-zorevu', 'reviewer', 'zorevu', 'zorevu-pro', 'opus', null), available: true },
        ],
        accounts: [
            { label: 'Codex main', provider: 'codex', accountId: 'codex-main', connected: true, authMode: 'chatgpt',
                models: [{ model: 'gpt-5', efforts: ['medium', 'high'] }] },
            { label: 'Zorevu Pro', provider: 'zorevu', accountId: 'zorevu-pro', connected: true,
                authMode: 'subscription', models: [{ model: 'opus', efforts: [] }] },
            { label: 'Codex spare', provider: 'codex', accountId: 'codex-spare', connected: false, authMode: 'chatgpt',
                models: [{ model: 'gpt-5', efforts: ['medium'] }], unavailableReason: 'signed_out' },
            { label: 'Codex API', provider: 'codex', accountId: 'codex-api', connected: true, authMode: 'api_key',
                models: [{ model: 'gpt-5', efforts: ['high'] }] },
            { label: 'OpenAI team', provider: 'openai', accountId: 'openai-team', connected: true, authMode: 'chatgpt',
                models: [{ model: 'gpt-5', efforts: [] }] },
        ],
        projects: [{ projectSlug: 'pelorin', policy: { review: true } }],
        release: '2026.12.1',
    };
}

function run(id, { projectId = 'pelorin', taskId = `task-${id}`, phase = 'running', cancellable = true,
    requested = null, at = 1775000000000 } = {}) {
    return { id, bootId, projectId, taskId, attempt: 1, ...(requested ? { requested } : {}), phase,
        createdAt: at, updatedAt: at, identity: { hostId, provider: 'driver-run', nativeId: id, generation: bootId },
        cancellable };
}

function defaultConfig() {
    return { mode: 'auto', tickSeconds: 300, pulseSeconds: 1680, maxLanes: 4, maxRavlinLanes: 10, maxLoad1: 24.5,
        maxDispatchesPerProjectPerDay: 6, meteredBudgetUSDPerDay: 2.5, diskFloorGB: 15, verdictModel: 'opus',
        brieferModel: 'sonnet', quietHours: {}, parallelLanes: {}, mergePolicy: {}, excludeProjects: [],
        settleCrossGenerationRecovery: { default: false } };
}

function defaultCapacity() {
    return { generatedAt: 1775000000000, freeSlots: 2, ownRunning: 1, ravlinRunning: 0, load1: 3.5, maxLanes: 4,
        maxRavlinLanes: 10, maxLoad1: 24.5,
        eligibleLanes: [{ lane: 'codex', billing: 'subscription', eligible: true, reason: '' }],
        zorevuSeats: [{ account: 'zorevu-pro', fhPct: 12, wkPct: 30, scopedPct: 5, blocked: false, cooling: false,
            excluded: false }],
        codexSeats: [{ account: 'codex-main', authed: true, coolingSec: 0 }],
        disks: [{ mount: '/', freeGb: 120 }] };
}

function defaultCloudRuns() {
    return { generatedAt: 1775000000000, dir: '/var/lib/driver/cloud-runs',
        runs: [{ request: 'req-00000001', backend: 'codex-cloud', state: 'submitted', taskId: 'cloud-task',
            remoteStatus: 'in_progress', createdAt: '2026-12-17T08:00:00Z' }], unreadable: [] };
}

let config;
let options;
let runs;
let outputs;  // run id -> chunks
let watchdog;
let capacity;
let cloudRuns;
let faults;   // kind -> its settings
let reads;
let runsQueries;
let configPuts;
let posted;
let started;

function reset() {
    config = defaultConfig();
    options = defaultOptions();
    runs = [run('run-2'), run('run-1', { phase: 'succeeded', cancellable: false, at: 1774999000000 })];
    outputs = new Map([['run-2', [{ text: 'Building the project.\n' }]], ['run-1', [{ text: 'Done.\n' }]]]);
    watchdog = { uncertainRuns: [], activeRuns: ['run-2'], blockingRuns: [] };
    capacity = defaultCapacity();
    cloudRuns = defaultCloudRuns();
    faults = new Map();
    reads = {};
    runsQueries = [];
    configPuts = [];
    posted = [];
    started = 0;
}

function counted(path) {
    reads[path] = (reads[path] || 0) + 1;
}

function takeOnce(kind) {
    const fault = faults.get(kind);
    faults.delete(kind);
    return fault;
}

function servedRuns() {
    const list = runs.map((r) => ({ ...r, identity: { ...r.identity } }));
    if (faults.has('runGeneration') && list.length)
        list[0].identity.generation = `${list[0].bootId}-other`;
    return list;
}

function servedOptions() {
    const served = { ...options, launcher: { ...options.launcher } };
    const fault = faults.get('launcherHost');
    if (fault)
        served.launcher.hostId = fault.hostId || 'gw-other';
    const moved = faults.get('launcherGeneration');
    if (moved && reads['driver/runtime/options'] - moved.readsBefore > (moved.after || 0))
        served.launcher.generation = moved.generation || 'boot-2';
    return served;
}

function switchAnswered(requested) {
    const fault = faults.get('configAnswer');
    const served = { ...config };
    if (!fault)
        return served;
    if (fault.answer === 'on')
        served.settleCrossGenerationRecovery = { default: true };
    else if (fault.answer === 'off')
        served.settleCrossGenerationRecovery = { default: false };
    else
        served.settleCrossGenerationRecovery = { other: requested };
    return served;
}

function read(path, reply) {
    return { auth: true, handle: (context) => { counted(path); return reply(context); } };
}

const routes = {
    'GET /v1/driver': read('driver', () => ({ json: { config } })),
    'GET /v1/driver/runtime/options': read('driver/runtime/options', () => {
        const slow = faults.get('slowOptions');
        return { json: servedOptions(), ...(slow ? { delayMs: slow.delayMs || 1500 } : {}) };
    }),
    'GET /v1/driver/runtime/runs': read('driver/runtime/runs', ({ url }) => {
        runsQueries.push(url.search);
        if (url.search !== '?limit=100')
            return { status: 400, json: { error: 'limit' } };
        return { json: { runs: servedRuns() } };
    }),
    'GET /v1/driver/runtime/runs/:id/output': read('driver/runtime/runs/output', ({ params }) => {
        const found = runs.find((r) => r.id === params.id);
        if (!found)
            return { status: 404, json: { error: 'no such run' } };
        let identity = found.identity;
        if (faults.has('foreignOutput')) {
            const other = runs.find((r) => r.id !== params.id);
            identity = other ? other.identity
                : { hostId, provider: 'driver-run', nativeId: 'run-elsewhere', generation: bootId };
        }
        return { json: { identity, chunks: outputs.get(found.id) || [] } };
    }),
    'GET /v1/driver/runtime/watchdog': read('driver/runtime/watchdog', () => ({ json: watchdog })),
    'GET /v1/driver/capacity': read('driver/capacity', () => {
        const fault = faults.get('capacity');
        if (fault)
            return { status: fault.status || 500, json: { error: 'capacity unavailable' } };
        return { json: capacity };
    }),
    'GET /v1/driver/cloud-runs': read('driver/cloud-runs', () => ({ json: cloudRuns })),
    'PUT /v1/driver/config': {
        auth: true,
        handle: ({ body }) => {
            let change;
            try {
                change = JSON.parse(body.toString('utf8'));
            } catch {
                return { status: 400, json: { error: 'body is not JSON' } };
            }
            configPuts.push(change);
            const refused = faults.get('configStatus');
            if (refused)
                return { status: refused.status || 403, json: { error: 'owner_required' } };
            const setting = change && change.settleCrossGenerationRecovery;
            if (!setting || typeof setting.default !== 'boolean')
                return { status: 400, json: { error: 'settleCrossGenerationRecovery' } };
            config.settleCrossGenerationRecovery = { ...(config.settleCrossGenerationRecovery || {}),
                default: setting.default };
            return { json: { config: switchAnswered(setting.default) } };
        },
    },
};

// ---- operations -------------------------------------------------------------------------------

function findProfile(id) {
    const found = options.profiles.find((p) => p.profile.id === id);
    return found ? found.profile : null;
}

function startRun(payload) {
    if (config.mode === 'paused')
        return { state: 'rejected', reason: 'driver_paused', hold: true };
    started += 1;
    const id = `run-started-${started}`;
    const requested = findProfile(payload && payload.profileId);
    runs.unshift(run(id, { projectId: payload.projectSlug, taskId: payload.taskId, phase: 'queued',
        requested, at: 1775000000000 + started }));
    outputs.set(id, []);
    const answer = { state: 'applied', result: { runId: id } };
    if (takeOnce('startLost'))
        answer.loseReply = true;
    return answer;
}

function cancelRun(target) {
    const found = runs.find((r) => r.id === target.nativeId && r.identity.generation === target.generation);
    if (!found || !found.cancellable)
        return { state: 'rejected', reason: 'stale_generation', hold: true };
    found.phase = 'cancelled';
    found.cancellable = false;
    return { state: 'applied', result: { runId: found.id } };
}

function configureProfile(payload) {
    const changed = payload && payload.profile;
    const index = changed ? options.profiles.findIndex((p) => p.profile.id === changed.id) : -1;
    if (index < 0)
        return { state: 'rejected', reason: 'role_unavailable', hold: true };
    options.profiles[index] = { ...options.profiles[index], profile: changed };
    return { state: 'applied', result: { profileId: changed.id } };
}

function refreshAccount() {
    const refusal = takeOnce('accountRefusal');
    if (refusal)
        return { state: 'rejected', reason: refusal.reason, hold: true,
            result: refusal.message !== undefined ? { message: refusal.message } : null };
    if (accountRefreshAnswer)
        return { ...accountRefreshAnswer };
    return { state: 'applied', result: null };
}

// How a driver operation is first answered; null for any other operation.
function firstAnswer(operation) {
    const provider = operation.target && operation.target.provider;
    if (provider !== 'driver-control' && provider !== 'driver-run')
        return null;
    posted.push({ id: operation.id, action: operation.action, target: operation.target, payload: operation.payload });
    if (operation.target.hostId !== hostId)
        return { state: 'rejected', reason: 'stale_generation', hold: true };
    switch (operation.action) {
    case 'run.start':
        return startRun(operation.payload || {});
    case 'run.cancel':
        return cancelRun(operation.target);
    case 'profile.configure':
        return configureProfile(operation.payload);
    case 'account.refresh':
        return refreshAccount();
    default:
        return { state: 'rejected', reason: 'unsupported', hold: true };
    }
}

runtime.answerOperationsWith(firstAnswer);

const controls = {
    'GET /driver': () => ({ reads, runsQueries, configPuts, operations: posted }),
    'POST /driver/state': (body) => {
        if (typeof body.mode === 'string')
            config.mode = body.mode;
        if (Array.isArray(body.runs))
            runs = body.runs;
        if (body.watchdog)
            watchdog = body.watchdog;
        if (body.capacity)
            capacity = body.capacity;
        if (body.cloudRuns)
            cloudRuns = body.cloudRuns;
        if (body.options)
            options = body.options;
        if (Array.isArray(body.accounts))
            options = { ...options, accounts: body.accounts };
        if (body.labels && typeof body.labels === 'object')
            options = { ...options, profiles: options.profiles.map((entry) => (
                Object.hasOwn(body.labels, entry.profile.id)
                    ? { ...entry, profile: { ...entry.profile, label: String(body.labels[entry.profile.id]) } } : entry)) };
        return { ok: true };
    },
    'POST /driver/fault': (body) => {
        if (typeof body.kind !== 'string')
            return { ok: false, error: 'kind' };
        if (body.off)
            faults.delete(body.kind);
        else
            faults.set(body.kind, { ...body, readsBefore: reads['driver/runtime/options'] || 0 });
        return { ok: true };
    },
    'POST /driver/recovery': (body) => {
        faults.set('configAnswer', { answer: body.answer });
        return { ok: true };
    },
};

reset();

module.exports = { routes, controls, reset, run, configPuts: () => configPuts };

// The answer to "account.refresh", scripted on the control listener until the next /reset:
//   POST /driver/account-refresh  {"state"} (e.g. "completed", "accepted", "uncertain"), optional
//                                 {"reason"}; {"state": null} returns to the usual course
let accountRefreshAnswer = null;
controls['POST /driver/account-refresh'] = (body) => {
    accountRefreshAnswer = typeof body.state === 'string'
        ? { state: body.state, reason: body.reason || null, result: null, hold: true } : null;
    return { ok: true };
};
const resetDriverBeforeAccountRefresh = module.exports.reset;
module.exports.reset = () => {
    accountRefreshAnswer = null;
    resetDriverBeforeAccountRefresh();
};
