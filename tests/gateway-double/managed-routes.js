'use strict';

// The computer's managed Zorevu runtime: its launch options, the launchers that start managed
// sessions, the managed sessions themselves (served as runtime sessions through runtime-routes.js),
// their transcripts and the details of the tool requests they wait on. Kept in memory; the control
// channel's /reset clears it. Until a test scripts it (any POST below), GET runtime/managed/options
// is left to the route it replaces (dashboard-routes.js's document).
//
// Reads (bearer token required):
//   GET runtime/managed/options               the options as set (two accounts, one project, two models)
//   GET runtime/managed/history               nativeId, generation, limit (1-100), before_seq (optional):
//                                             {identity, messages (the newest at most 100 and `limit`
//                                             before before_seq, oldest first), nextCursor (the oldest
//                                             seq on the page), hasMore};
//                                             400 for a bad query, 404 for a session it does not know
//   GET runtime/managed/approvals/:aid        nativeId, generation: {identity, turnId, approval, input};
//                                             404 for an approval the session does not list
// Runtime operations (posted through runtime-routes.js):
//   to a "managed-zorevu-launcher":
//     "session.start"   applied with result {"identity"} of a new managed session (kind "main", idle,
//                       its first message in the transcript), which is served at once; later reads
//                       complete it with the same result. With {"startPending": true}
//                       (POST /managed/state) the applied receipt carries no result and the session
//                       appears only once a read completes it.
//   to a "managed-zorevu" session:
//     "turn.send"       applied: the payload's text joins the transcript as the owner's message, then
//                       Zorevu's reply, both under a new turn, which becomes the session's turn; the
//                       session is "working"
//     "approval.respond" applied: the payload's approvalId leaves the session's approvals
//     "turn.interrupt"  applied: the session is idle, without a turn
//     "session.end"     applied: the session is ended and inactive, offering no actions
//   An expectedTurnId that is not the session's turn is rejected "stale_turn"; an unknown session
//   "unknown_session"; an ended one "managed_controller_unavailable".
//
// Control (on the control listener):
//   POST /managed/sessions    {"sessions": [shape...], "launchers": n (1 unless given)}: replaces the
//                             managed sessions and launchers served; runtime sessions of other
//                             providers stay. A shape: {"nativeId", "generation" ("1"), "state"
//                             ("idle"), "kind" ("worker"), "account" ("default"), "project"
//                             ("pelorin"), "turnId" (optional), "approvals" [...], "actions" (the four),
//                             "verified" (true), "owned" (true), "metadata" {merged last}, "createdAt"
//                             and "updatedAt" (ms; a fixed time in the past)}
//   POST /managed/transcript  {"nativeId", "messages": [...]} or {"nativeId", "count": n} (n messages,
//                             seq 1..n, alternating owner and Zorevu)
//   POST /managed/approval    {"nativeId", "approval": {...} (filled in: sessionId, turnId, expiresAt),
//                             "input": any JSON}: the session lists the approval; its details answer the input
//   POST /managed/options     the options document served
//   POST /managed/state       {"startPending": bool}
//   POST /managed/receipts    {"action", "reason"} the next operation of that action is rejected with the
//                             reason ("zorevu_metadata_stale", "account_cooling", "worker_ended",
//                             "stale_turn", ...); {"action", "state": "accepted", "hold": true} leaves it
//                             open on every read; "times": n (1) or 0 for every one
//   POST /managed/fault       {"kind", ...}; {"kind", "off": true} takes one away. Kinds:
//                             "replyLost"        the next operation of {"action"} ("session.start" unless
//                                                given) is taken and applied, and its connection reset
//                                                before the reply (once)
//                             "foreignIdentity"  a start's result names a session of {"hostId"} ("gw-other")
//                             "foreignDetails"   approval details answer another turn than the approval's
//                             "disorderedPages"  history pages list their messages newest first
//                             "changingRecord"   each history or details read moves the session to a new
//                                                turn (a record that changes between reads)
//                             "twoLaunchers"     a second launcher is served beside the first
//   GET  /managed             {"operations": [{id, action, target, payload, expectedTurnId}] (each id
//                             once), "posts": {id: count}, "counts": {action: posts, repeats included},
//                             "historyReads": [query...], "approvalReads": [{aid, query}],
//                             "sessions": [served managed sessions]}

const runtime = require('./runtime-routes.js');

const hostId = runtime.hostId;
const managedProvider = 'managed-zorevu';
const launcherProvider = 'managed-zorevu-launcher';
const allActions = ['turn.send', 'approval.respond', 'turn.interrupt', 'session.end'];
const baseTime = 1775000000000;

function defaultOptions() {
    return {
        accounts: [{ name: 'default' }, { name: 'work', models: ['opus'] }],
        projects: [{ slug: 'pelorin', name: 'Pelorin' }],
        models: ['sonnet', 'opus'],
        modelSelection: 'account-default',
    };
}

let armed;        // a test scripted the managed runtime
let options;
let sessions;     // nativeId -> session state
let launchers;    // count of launchers served
let transcripts;  // nativeId -> [message...] oldest first
let details;      // aid -> input
let scripted;     // [{action, state, reason, hold, times}]
let faults;       // kind -> settings
let startPending;
let posted;       // every post, repeats included
let historyReads;
let approvalReads;
let created;      // sessions started so far
let turns;        // turns made so far

function reset() {
    armed = false;
    options = defaultOptions();
    sessions = new Map();
    launchers = 1;
    transcripts = new Map();
    details = new Map();
    scripted = [];
    faults = new Map();
    startPending = false;
    posted = [];
    historyReads = [];
    approvalReads = [];
    created = 0;
    turns = 0;
}

function identityOf(session) {
    return { hostId, provider: managedProvider, nativeId: session.nativeId, generation: session.generation };
}

function aliasOf(session) {
    const id = identityOf(session);
    const key = [id.hostId, id.provider, id.nativeId, id.generation]
        .map((part) => `${Buffer.byteLength(part, 'utf8')}:${part}`).join('');
    return `runtime:${key}`;
}

function makeSession(shape) {
    return {
        nativeId: shape.nativeId,
        generation: shape.generation || '1',
        state: shape.state || 'idle',
        kind: shape.kind || 'worker',
        account: shape.account || 'default',
        project: shape.project || 'pelorin',
        turnId: shape.turnId === undefined ? null : shape.turnId,
        approvals: Array.isArray(shape.approvals) ? shape.approvals : [],
        actions: Array.isArray(shape.actions) ? shape.actions : allActions.slice(),
        verified: shape.verified === undefined ? true : shape.verified,
        owned: shape.owned === undefined ? true : shape.owned,
        metadata: shape.metadata || {},
        active: shape.active === undefined ? true : shape.active,
        createdAt: Number.isFinite(shape.createdAt) ? shape.createdAt : baseTime,
        updatedAt: Number.isFinite(shape.updatedAt) ? shape.updatedAt : baseTime,
    };
}

function served(session) {
    const metadata = { kind: session.kind, state: session.state, account: session.account,
        project: session.project, nativeSessionVerified: session.verified, controllerOwned: session.owned,
        actions: session.actions, approvals: session.approvals, ...session.metadata };
    return { identity: identityOf(session), ...(session.turnId ? { turnId: session.turnId } : {}), metadata,
        createdAt: session.createdAt, updatedAt: session.updatedAt, active: session.active };
}

function launcherSessions() {
    const count = faults.has('twoLaunchers') ? Math.max(launchers, 2) : launchers;
    return Array.from({ length: count }, (_, i) => runtime.session(launcherProvider, `launcher-${i + 1}`,
        { kind: 'launcher', actions: ['session.start'], state: 'ready' }, { createdAt: baseTime + i }));
}

function isManaged(session) {
    const provider = session.identity && session.identity.provider;
    return provider === managedProvider || provider === launcherProvider;
}

// The runtime's served sessions: the others as they were, then the launchers and managed sessions.
function publish() {
    const others = runtime.servedSessions().filter((s) => !isManaged(s));
    runtime.setSessions([...others, ...launcherSessions(), ...[...sessions.values()].map(served)]);
}

function changed(session) {
    session.updatedAt += 1;
    publish();
}

function newTurn(session) {
    turns += 1;
    session.turnId = `turn-${turns}`;
    return session.turnId;
}

function message(session, role, text, turnId) {
    const list = transcripts.get(session.nativeId) || [];
    const seq = list.length ? list[list.length - 1].seq + 1 : 1;
    const entry = { seq, id: `${session.nativeId}-m${seq}`, role, text, ...(turnId ? { turnId } : {}),
        at: baseTime + seq * 1000 };
    list.push(entry);
    transcripts.set(session.nativeId, list);
    return entry;
}

function badRequest(message) {
    return { status: 400, json: { error: message } };
}

function whole(text) {
    return text !== null && /^\d+$/.test(text) ? Number(text) : null;
}

// The session a read names by nativeId and generation, or a reply refusing it.
function sessionOf(url) {
    const nativeId = url.searchParams.get('nativeId');
    const generation = url.searchParams.get('generation');
    if (nativeId === null || generation === null)
        return { refusal: badRequest('nativeId and generation') };
    const session = sessions.get(nativeId);
    if (!session || session.generation !== generation)
        return { refusal: { status: 404, json: { code: 'unknown_session', error: 'No such session.' } } };
    return { session };
}

function movedOn(session) {
    if (faults.has('changingRecord')) {
        newTurn(session);
        changed(session);
    }
}

function history({ url }) {
    historyReads.push(url.search);
    const { session, refusal } = sessionOf(url);
    if (refusal)
        return refusal;
    const limit = whole(url.searchParams.get('limit'));
    if (limit === null || limit < 1 || limit > 100)
        return badRequest('limit');
    const beforeText = url.searchParams.get('before_seq');
    const before = beforeText === null ? null : whole(beforeText);
    if (beforeText !== null && before === null)
        return badRequest('before_seq');
    const older = (transcripts.get(session.nativeId) || []).filter((m) => before === null || m.seq < before);
    const page = older.slice(-limit);
    const hasMore = older.length > page.length;
    const messages = faults.has('disorderedPages') ? page.slice().reverse() : page;
    const reply = { identity: identityOf(session), messages, hasMore,
        ...(page.length ? { nextCursor: page[0].seq } : {}) };
    movedOn(session);
    return { json: reply };
}

function approvalDetails({ url, params }) {
    approvalReads.push({ aid: params.aid, query: url.search });
    const { session, refusal } = sessionOf(url);
    if (refusal)
        return refusal;
    const approval = session.approvals.find((a) => a.aid === params.aid);
    if (!approval)
        return { status: 404, json: { code: 'approval_not_current_for_session', error: 'No such request.' } };
    const turnId = faults.has('foreignDetails') ? `${approval.turnId}-other` : approval.turnId;
    const reply = { identity: identityOf(session), turnId, approval,
        input: details.has(approval.aid) ? details.get(approval.aid) : {} };
    movedOn(session);
    return { json: reply };
}

// ---- operations -------------------------------------------------------------------------------

function takeScripted(action) {
    const index = scripted.findIndex((s) => s.action === action);
    if (index < 0)
        return null;
    const script = scripted[index];
    if (script.times !== 0 && --script.times <= 0)
        scripted.splice(index, 1);
    return script;
}

function takeOnce(kind) {
    const fault = faults.get(kind);
    faults.delete(kind);
    return fault;
}

function rejected(reason) {
    return { state: 'rejected', reason, hold: true, result: null };
}

function startSession(operation) {
    created += 1;
    const fault = faults.get('foreignIdentity');
    // The owner's own session (not a worker), idle: ready for the owner's next message.
    const session = makeSession({ nativeId: `started-${created}`, kind: 'main',
        account: operation.payload && typeof operation.payload.account === 'string' ? operation.payload.account : 'default',
        project: operation.payload && typeof operation.payload.projectSlug === 'string'
            ? operation.payload.projectSlug : 'pelorin',
        state: 'idle' });
    const identity = fault ? { ...identityOf(session), hostId: fault.hostId || 'gw-other' } : identityOf(session);
    if (operation.payload && typeof operation.payload.prompt === 'string') {
        const turnId = newTurn(session);
        message(session, 'user', operation.payload.prompt, turnId);
    }
    const appear = () => {
        if (!fault && !sessions.has(session.nativeId)) {
            sessions.set(session.nativeId, session);
            publish();
        }
    };
    if (!startPending) {
        appear();
        return { state: 'applied', result: { identity } };
    }
    // The result, and the session, only once a read completes the start.
    return { state: 'applied', result: (state) => {
        if (state !== 'completed')
            return null;
        appear();
        return { identity };
    } };
}

function applyToSession(operation, session) {
    const payload = operation.payload && typeof operation.payload === 'object' ? operation.payload : {};
    switch (operation.action) {
    case 'turn.send': {
        const turnId = newTurn(session);
        message(session, 'user', typeof payload.text === 'string' ? payload.text : '', turnId);
        message(session, 'assistant', 'On it.', turnId);
        session.state = 'working';
        break;
    }
    case 'approval.respond':
        session.approvals = session.approvals.filter((a) => a.aid !== payload.approvalId);
        break;
    case 'turn.interrupt':
        session.turnId = null;
        session.state = 'idle';
        break;
    case 'session.end':
        session.state = 'ended';
        session.active = false;
        session.actions = [];
        session.turnId = null;
        session.approvals = [];
        break;
    default:
        return rejected('unsupported');
    }
    changed(session);
    return { state: 'applied', result: null };
}

function answer(operation) {
    const target = operation.target || {};
    if (target.provider !== managedProvider && target.provider !== launcherProvider)
        return null;
    posted.push({ id: operation.id, action: operation.action, target, payload: operation.payload,
        expectedTurnId: operation.expectedTurnId });
    let reply = null;
    const script = takeScripted(operation.action);
    if (script)
        reply = script.reason !== undefined ? rejected(script.reason)
            : { state: script.state || 'accepted', hold: Boolean(script.hold), result: null };
    else if (target.hostId !== hostId)
        reply = rejected('stale_generation');
    else if (target.provider === launcherProvider)
        reply = operation.action === 'session.start' ? startSession(operation) : rejected('unsupported');
    else {
        const session = sessions.get(target.nativeId);
        if (!session || session.generation !== target.generation)
            reply = rejected('unknown_session');
        else if (session.state === 'ended')
            reply = rejected('managed_controller_unavailable');
        else if (operation.expectedTurnId !== undefined && operation.expectedTurnId !== null
            && operation.expectedTurnId !== session.turnId)
            reply = rejected('stale_turn');
        else
            reply = applyToSession(operation, session);
    }
    const lost = faults.get('replyLost');
    if (lost && (lost.action || 'session.start') === operation.action) {
        takeOnce('replyLost');
        reply.loseReply = true;
    }
    return reply;
}

runtime.answerOperationsWith(answer);

// ---- control ------------------------------------------------------------------------------------

function armedWith(change) {
    return (body) => {
        armed = true;
        const reply = change(body || {});
        publish();
        return reply || { ok: true };
    };
}

function generatedTranscript(nativeId, count) {
    return Array.from({ length: count }, (_, i) => ({ seq: i + 1, id: `${nativeId}-m${i + 1}`,
        role: i % 2 === 0 ? 'user' : 'assistant', text: `Message ${i + 1}`, turnId: `turn-${Math.floor(i / 2) + 1}`,
        at: baseTime + (i + 1) * 1000 }));
}

const controls = {
    'POST /managed/sessions': armedWith((body) => {
        sessions = new Map();
        for (const shape of Array.isArray(body.sessions) ? body.sessions : []) {
            if (typeof shape.nativeId === 'string')
                sessions.set(shape.nativeId, makeSession(shape));
        }
        launchers = Number.isInteger(body.launchers) ? body.launchers : 1;
    }),
    'POST /managed/transcript': armedWith((body) => {
        if (typeof body.nativeId !== 'string')
            return { ok: false, error: 'nativeId' };
        const list = Array.isArray(body.messages) ? body.messages : generatedTranscript(body.nativeId, body.count || 0);
        transcripts.set(body.nativeId, list.slice().sort((a, b) => a.seq - b.seq));
        return null;
    }),
    'POST /managed/approval': armedWith((body) => {
        const session = sessions.get(body.nativeId);
        if (!session)
            return { ok: false, error: 'nativeId' };
        const turnId = session.turnId || newTurn(session);
        const approval = { aid: `approval-${session.approvals.length + 1}`, sessionId: aliasOf(session), turnId,
            tool: 'Bash', toolUseId: `tool-${session.approvals.length + 1}`, expiresAt: Date.now() + 600000,
            ...(body.approval || {}) };
        session.approvals = [...session.approvals, approval];
        details.set(approval.aid, body.input === undefined ? {} : body.input);
        session.updatedAt += 1;
        return { ok: true, approval };
    }),
    'POST /managed/options': armedWith((body) => {
        options = body;
    }),
    'POST /managed/state': armedWith((body) => {
        startPending = Boolean(body.startPending);
    }),
    'POST /managed/receipts': armedWith((body) => {
        if (typeof body.action !== 'string')
            return { ok: false, error: 'action' };
        scripted.push({ action: body.action, reason: body.reason, state: body.state, hold: body.hold,
            times: body.times === undefined ? 1 : body.times });
        return null;
    }),
    'POST /managed/fault': armedWith((body) => {
        if (typeof body.kind !== 'string')
            return { ok: false, error: 'kind' };
        if (body.off)
            faults.delete(body.kind);
        else
            faults.set(body.kind, body);
        return null;
    }),
    'GET /managed': () => {
        // Repeated posts of one id reach only the runtime's count.
        const all = runtime.controls['GET /runtime/operations']().posts;
        const posts = {};
        const counts = {};
        for (const { id, action } of posted) {
            posts[id] = all[id] || 0;
            counts[action] = (counts[action] || 0) + posts[id];
        }
        return { operations: posted, posts, counts, historyReads, approvalReads,
            sessions: [...sessions.values()].map(served) };
    },
};

// The table's routes joined with these; options go to the route they replace until a test
// scripts the managed runtime.
function routes(existing) {
    const before = existing['GET /v1/runtime/managed/options'];
    const optionsRoute = (context) => {
        if (armed)
            return { json: options };
        if (!before)
            return { status: 404, json: { error: 'not found' } };
        return before.handle(context);
    };
    return {
        'GET /v1/runtime/managed/options': { auth: true, handle: optionsRoute },
        'GET /v1/runtime/managed/history': { auth: true, handle: history },
        'GET /v1/runtime/managed/approvals/:aid': { auth: true, handle: approvalDetails },
    };
}

reset();

module.exports = { routes, controls, reset };
