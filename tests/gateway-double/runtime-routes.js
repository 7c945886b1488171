'use strict';

// The runtime service of the double: status, paged sessions, a replayable event log with gaps and
// restarts, and operations with receipts. Kept in memory; the control channel's /reset clears it.
//
// Control (on the control listener):
//   GET  /runtime/operations   {"posts": {id: count}, "receipts": {id: receipt}}; answers to attention
//                              items count under their operation id
//   POST /runtime/sessions     replaces the sessions served: {"sessions": [RuntimeSession...]}
//   POST /runtime/log          replaces the event log: {"events": [seq...], "gaps": [{fromSeq, toSeq,
//                              reason}], "highWatermark": n, "oldestSeq": n}; events carry the
//                              double's host id and its first session; a gap the reader's cursor
//                              lies inside is served from the cursor on
//   POST /runtime/page         {"after": n, "page": {...}} answers runtime/events?after_seq=n once with
//                              exactly that page (inconsistent pages, resets)
//   POST /runtime/answer-state {"state": ...}: the state a newly posted attention answer is first
//                              given ("accepted" until set)
//   POST /runtime/sessions/add {"sessions": [RuntimeSession...], "pageSize"?: n}: serves these after
//                              the sessions served now; with a page size, pages of up to that many
//                              (at most what the reader asks for) instead of two

const hostId = 'gw-double';

function identity(nativeId) {
    return { hostId, provider: 'acp', nativeId, generation: '1' };
}

// A runtime session of this computer under another provider than the default one.
function session(provider, nativeId, metadata, { createdAt = 1775000000000, updatedAt = createdAt, active = true } = {}) {
    return { identity: { hostId, provider, nativeId, generation: '1' }, metadata, createdAt, updatedAt, active };
}

const sessionCount = 5;
function defaultSessions() {
    return Array.from({ length: sessionCount }, (_, i) => ({
        identity: identity(`s${i + 1}`),
        metadata: { kind: 'worker', actions: ['turn.send', 'turn.interrupt'], aliases: [`double:s${i + 1}`] },
        createdAt: 1775000000000 + i,
        updatedAt: 1775000000500 + i,
        active: i % 2 === 0,
    }));
}

let sessions;
let sessionPage;  // the most sessions a page holds
let log;
let scriptedPages;
let operations;  // id -> { operation, posts, receipt }
let answerState;  // the first state of a newly posted attention answer
// Other modules' say in how a newly posted operation is answered (lead-routes.js, driver-routes.js):
// each is given the operation and gives null for the usual course, or { state, reason, result (a
// value, or a function of the state read), hold, loseReply } where `hold` keeps the state on later reads and `loseReply` takes the operation
// but resets the connection before its receipt is sent. The first that answers decides.
const firstAnswers = [];

function firstAnswer(operation) {
    for (const hook of firstAnswers) {
        const answer = hook(operation);
        if (answer)
            return answer;
    }
    return null;
}

function reset() {
    sessions = defaultSessions();
    sessionPage = 2;
    log = defaultLog();
    scriptedPages = new Map();
    operations = new Map();
    answerState = 'accepted';
}

function setSessions(list) {
    sessions = list;
}

function servedSessions() {
    return sessions;
}

// The gateway came back: its event log starts again from nothing, so a reader's cursor is past
// its end. Sessions and operations are the computer's and stay.
function restart() {
    log = { events: [], gaps: [], highWatermark: 0, oldestSeq: 1 };
    scriptedPages = new Map();
}

// Events 1-3, then 4-6 evicted, then 7-9.
function defaultLog() {
    return { events: [1, 2, 3, 7, 8, 9], gaps: [{ fromSeq: 4, toSeq: 6, reason: 'evicted' }], highWatermark: 9, oldestSeq: 1 };
}

function event(seq) {
    return { hostId, seq, session: identity('s1'), kind: 'managed.turn.completed', at: 1775000000000 + seq,
        payload: { seq } };
}

function badRequest(message) {
    return { status: 400, json: { error: message } };
}

// A whole number from a query value, or null.
function whole(text) {
    return text !== null && /^-?\d+$/.test(text) ? Number(text) : null;
}

// The part of the log after `after`, at most `limit` positions (an event or a whole gap each).
function eventsPage(after, limit) {
    if (after > log.highWatermark) {
        // The log restarted below the reader's cursor: start over from the oldest number.
        const page = eventsPage(Math.max(0, log.oldestSeq - 1), limit);
        return { ...page, cursorReset: true };
    }
    const items = [
        ...log.events.filter((s) => s > after).map((s) => ({ at: s, event: event(s) })),
        // A gap the reader's cursor lies inside is served from the cursor on, as what is left of it.
        ...log.gaps.filter((g) => g.toSeq > after)
            .map((g) => (g.fromSeq > after ? g : { ...g, fromSeq: after + 1 }))
            .map((g) => ({ at: g.fromSeq, gap: g })),
    ].sort((a, b) => a.at - b.at).slice(0, limit);
    const events = items.filter((i) => i.event).map((i) => i.event);
    const gaps = items.filter((i) => i.gap).map((i) => i.gap);
    const last = items.length ? (items[items.length - 1].gap ? items[items.length - 1].gap.toSeq
        : items[items.length - 1].event.seq) : after;
    return { events, nextCursor: last, highWatermark: log.highWatermark, hasMore: last < log.highWatermark, gaps,
        cursorReset: false, oldestSeq: log.oldestSeq };
}

// Each read of a receipt moves an open operation one step on.
const nextState = { accepted: 'applied', applied: 'completed' };

function receiptOf(entry, state) {
    const { operation } = entry;
    // A result may depend on the state it is read in (a start that names its session once completed).
    const given = typeof entry.result === 'function' ? entry.result(state) : entry.result;
    const result = given !== undefined ? given : (state === 'completed' ? { done: true } : null);
    return { id: operation.id, target: operation.target, action: operation.action, state,
        ...(entry.reason ? { reason: entry.reason } : {}), result, createdAt: 1775000000000,
        updatedAt: 1775000000000 };
}

function answered(operation) {
    const entry = { operation, posts: 0, state: 'accepted' };
    const scripted = firstAnswer(operation);
    if (scripted)
        Object.assign(entry, { state: scripted.state || 'accepted', reason: scripted.reason,
            result: scripted.result, hold: Boolean(scripted.hold), loseReply: Boolean(scripted.loseReply),
            delayMs: scripted.delayMs || 0 });
    return entry;
}

const routes = {
    'GET /v1/runtime/status': {
        auth: true,
        handle: () => ({ json: { ready: true, protocolVersion: 1, hostId,
            capabilities: { durableOperations: true, eventReplay: true } } }),
    },
    'GET /v1/runtime/sessions': {
        auth: true,
        handle: ({ url }) => {
            const limit = whole(url.searchParams.get('limit'));
            if (limit === null || limit < 1)
                return badRequest('limit');
            // Cursors hold a "+", so a client that sends one unescaped is caught: the query reader
            // takes a raw "+" for a space.
            let start = 0;
            const after = url.searchParams.get('after');
            if (after !== null) {
                const match = /^after\+(\d+)$/.exec(after);
                if (!match)
                    return badRequest(`unknown cursor ${JSON.stringify(after)}`);
                start = Number(match[1]);
            }
            // Two sessions a page at most unless set, so paging is exercised.
            const page = sessions.slice(start, start + Math.min(limit, sessionPage));
            const end = start + page.length;
            const hasMore = end < sessions.length;
            return { json: { sessions: page, hasMore, ...(hasMore ? { nextCursor: `after+${end}` } : {}) } };
        },
    },
    'GET /v1/runtime/events': {
        auth: true,
        handle: ({ url }) => {
            const after = whole(url.searchParams.get('after_seq'));
            const limit = whole(url.searchParams.get('limit'));
            if (after === null || after < 0 || limit === null || limit < 1)
                return badRequest('after_seq and limit');
            if (scriptedPages.has(after)) {
                const page = scriptedPages.get(after);
                scriptedPages.delete(after);
                return { json: page };
            }
            // Four positions a page at most, so a replay takes several pages.
            return { json: eventsPage(after, Math.min(limit, 4)) };
        },
    },
    'POST /v1/runtime/operations': {
        auth: true,
        handle: ({ body }) => {
            let operation;
            try {
                operation = JSON.parse(body.toString('utf8'));
            } catch {
                return badRequest('body is not JSON');
            }
            if (typeof operation.id !== 'string' || !operation.target || typeof operation.action !== 'string')
                return badRequest('not an operation');
            // A second post of one id changes nothing but the count, which tests read.
            const entry = operations.get(operation.id) || answered(operation);
            entry.posts += 1;
            operations.set(operation.id, entry);
            if (entry.loseReply) {
                entry.loseReply = false;
                return { reset: true };
            }
            // A slow computer answers the first post that much later.
            const delayMs = entry.posts === 1 ? entry.delayMs : 0;
            return { json: { receipt: receiptOf(entry, entry.state) }, ...(delayMs ? { delayMs } : {}) };
        },
    },
    'GET /v1/runtime/operations/:id': {
        auth: true,
        handle: ({ params }) => {
            const entry = operations.get(params.id);
            if (!entry)
                return { status: 404, json: { error: 'no such operation' } };
            if (!entry.hold)
                entry.state = nextState[entry.state] || entry.state;
            return { json: { receipt: receiptOf(entry, entry.state) } };
        },
    },
};

// An answer to an attention item is recorded like any operation, under the answer's own id, so
// its receipt is read back through runtime/operations/<id>.
function answerOperation(itemId, answer) {
    return { id: answer.operationId, target: { hostId, provider: 'attention', nativeId: itemId,
        generation: answer.revision }, action: 'attention.answer' };
}

routes['POST /v1/attention/:id/answer'] = {
    auth: true,
    handle: ({ params, body }) => {
        let answer;
        try {
            answer = JSON.parse(body.toString('utf8'));
        } catch {
            return badRequest('body is not JSON');
        }
        if (typeof answer.operationId !== 'string' || answer.hostId !== hostId || typeof answer.revision !== 'string'
            || typeof answer.expiresAt !== 'number' || !Array.isArray(answer.answers))
            return badRequest('not an answer');
        const entry = operations.get(answer.operationId)
            || { operation: answerOperation(params.id, answer), posts: 0, state: answerState, answer };
        entry.posts += 1;
        operations.set(answer.operationId, entry);
        return { json: { receipt: receiptOf(entry, entry.state) } };
    },
};

const controls = {
    'GET /runtime/operations': () => {
        const posts = {};
        const receipts = {};
        for (const [id, entry] of operations) {
            posts[id] = entry.posts;
            receipts[id] = receiptOf(entry, entry.state);
        }
        return { posts, receipts };
    },
    'POST /runtime/log': (body) => {
        log = { ...defaultLog(), ...body };
        return { ok: true };
    },
    'POST /runtime/answer-state': (body) => {
        answerState = typeof body.state === 'string' ? body.state : 'accepted';
        return { ok: true };
    },
    'POST /runtime/page': (body) => {
        scriptedPages.set(Number(body.after), body.page);
        return { ok: true };
    },
    'POST /runtime/sessions': (body) => {
        setSessions(Array.isArray(body.sessions) ? body.sessions : []);
        return { ok: true };
    },
    'POST /runtime/sessions/add': (body) => {
        setSessions([...sessions, ...(Array.isArray(body.sessions) ? body.sessions : [])]);
        if (Number.isInteger(body.pageSize) && body.pageSize > 0)
            sessionPage = body.pageSize;
        return { ok: true };
    },
};

reset();

function answerOperationsWith(hook) {
    firstAnswers.push(hook);
}

module.exports = { routes, controls, reset, restart, session, setSessions, servedSessions, answerOperationsWith,
    hostId };
