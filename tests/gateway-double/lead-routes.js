'use strict';

// The conversation with a computer's lead or main agent: the runtime sessions a conversation binds
// to, scripted receipts of the operations sent to them, the two history reads (lead/history and
// lead/provider-history) and the read of an approval's whole input (lead/approval-input), kept in
// memory; the control channel's /reset clears them.
//
// Control (on the control listener):
//   POST /lead/sessions      {"kinds": ["ravlin-lead", "velka-main", "ondrel-lead"], "metadata":
//                            {kind: {key: value or null}}, "turnId": {kind: id or null}, "generation":
//                            {kind: g}}: serves those sessions (and only those) as the runtime
//                            sessions; a metadata value given as null is removed. Answers
//                            {"sessions": [...]} as served.
//   POST /lead/receipts      {"action": "lead.send", "state": "rejected", "reason": "lead_not_running",
//                            "hold": true, "result": {...}, "times": 1 (0 = every one), "delayMs": 0}:
//                            how the next posted operations of that action are answered; `hold` keeps
//                            the state on later reads ("left accepted"); `delayMs` answers the post
//                            that much later
//   POST /lead/velka-history {"threadId": …, "cursor": null or …, "result": {...}}: the receipt of a
//                            "history.read" whose payload names that thread and cursor is completed
//                            with that result (every time); a Velka read without one stays accepted
//   POST /lead/conversation  {"route": "lead" or "provider", "threadId", "account", "source",
//                            "providerId", "accountId", "conversationId" (the provider read's query),
//                            "count": n, "firstOrdinal": 1, "gaps": [...], "startedAt": ms, "stepMs":
//                            1000}: the stored conversation the route reads, messages "m<ordinal>"
//                            with ordinals firstOrdinal.. onwards, user and assistant in turn, the
//                            message of ordinal n at startedAt + n * stepMs (by default from
//                            2026-03-10T12:00:00Z)
//   POST /lead/history-fault {"route": "lead" or "provider", "kind": "refuse" | "otherThread" |
//                            "cursorReset", "status": 404, "code": "lead_thread_missing", "times": 1
//                            (0 = every one)}: the next reads of that route are refused with
//                            {"code"}, answered with another thread's page, or start over with
//                            "cursorReset"
//   GET  /lead/history-reads {"lead": [query...], "provider": [query...]}: each read's query items
//   POST /lead/approval-input {"input": any JSON (absent: none sent), "inputTruncated": false,
//                            "approvalId": another id to answer with, "size": n (the input becomes
//                            {"text": "xxx…"}, n bytes of compact JSON), "redirect": true (a 307 to the
//                            foreign listener's lead/approval-input), "times": 1 (0 = every one)}: how
//                            the next reads are answered
//   GET  /lead/approval-reads {"reads": [query...]}: each approval-input read's query items
//   GET  /lead/messages      {"messages": [{id, target, text}...]}: each "lead.send" posted, in order
//
// A conversation set to take messages (`takeMessages`, used by the mixed sessions' running lead)
// answers each "lead.send" to its session in the runtime's usual course and stores the text as its
// next message, the owner's, so the next read shows it; a scripted rejection stores nothing.
//
// Reads page backwards: the newest `limit` messages, then "olderCursor" "older+<ordinal>" for the
// messages below that ordinal. An unknown cursor is refused (400 "lead_history_cursor_invalid"), as
// is a limit outside 1 to 100 ("lead_history_limit_invalid"); a lead read with no conversation set
// answers 404 "lead_not_configured", a provider read of another conversation 404
// "lead_thread_missing".
//
// An approval-input read with no reply set answers {"approvalId", "inputTruncated": false} without
// input; one without "approvalId" is refused (400 "approval_id_missing").

const runtime = require('./runtime-routes.js');

const hostId = 'gw-double';

let receiptScripts;  // [{action, state, reason, result, hold, times}]
let velkaResults;    // "<thread>|<cursor or empty>" -> result
let conversations;   // route -> conversation
let historyFaults;   // route -> [fault]
let historyReads;    // route -> [query]
let approvalReplies; // [{input, hasInput, inputTruncated, approvalId, size, redirect, times}]
let approvalReads;   // [query]
let postedMessages;  // [{id, target, text}]

function reset() {
    receiptScripts = [];
    velkaResults = new Map();
    conversations = new Map();
    historyFaults = new Map();
    historyReads = { lead: [], provider: [] };
    approvalReplies = [];
    approvalReads = [];
    postedMessages = [];
}

const defaultMetadata = {
    'ravlin-lead': { account: 'lead-account', threadId: 'lead-thread', state: 'running', title: 'Lead',
        observedModel: 'gpt-5', actions: ['lead.send'] },
    'velka-main': { account: 'velka-account', threadId: 'velka-thread', providerGeneration: 'pg-1',
        turnState: 'idle', state: 'running', requestedModel: 'velka-large', pendingApprovals: [],
        actions: ['turn.send', 'history.read', 'approval.respond', 'stop'] },
    'ondrel-lead': { account: 'ondrel-account', conversationId: 'ondrel-conversation', state: 'running',
        requestedModel: 'ondrel-pro', effort: 'medium', pendingApprovals: [],
        actions: ['turn.send', 'approval.respond', 'effort.set', 'stop'] },
};

const defaultTurn = { 'ravlin-lead': null, 'velka-main': 'turn-1', 'ondrel-lead': 'turn-1' };

function leadSession(kind, { metadata = {}, turnId, generation = '1' }) {
    const merged = { ...(defaultMetadata[kind] || {}), ...metadata };
    for (const key of Object.keys(merged)) {
        if (merged[key] === null)
            delete merged[key];
    }
    const turn = turnId === undefined ? defaultTurn[kind] : turnId;
    // The Velka main session is "main" on every computer.
    const nativeId = kind === 'velka-main' ? 'main' : `${kind}-1`;
    return { identity: { hostId, provider: kind, nativeId, generation }, ...(turn ? { turnId: turn } : {}),
        metadata: merged, createdAt: 1775000000000, updatedAt: 1775000000000, active: true };
}

function take(list, matches) {
    const index = list.findIndex(matches);
    if (index < 0)
        return null;
    const entry = list[index];
    if (entry.times !== 0 && --entry.times <= 0)
        list.splice(index, 1);
    return entry;
}

function textOf(operation) {
    const payload = operation.payload;
    return payload && typeof payload === 'object' && typeof payload.text === 'string' ? payload.text : null;
}

// The owner's message joins the stored conversation of the lead that takes messages.
function keepMessage(operation, answer) {
    const target = operation.target || {};
    const conversation = conversations.get('lead');
    const taker = conversation && conversation.taker;
    if (!taker || target.provider !== taker.provider || target.nativeId !== taker.nativeId
        || (answer && answer.state === 'rejected'))
        return;
    const text = textOf(operation);
    if (text === null)
        return;
    const ordinal = conversation.firstOrdinal + conversation.count;
    conversation.count += 1;
    conversation.texts.set(ordinal, { role: 'user', text, at: Date.now() });
}

// How a newly posted operation is first answered, or null for the runtime's usual course.
function firstAnswer(operation) {
    if (operation.action === 'lead.send')
        postedMessages.push({ id: operation.id, target: operation.target, text: textOf(operation) });
    const scripted = take(receiptScripts, (s) => s.action === operation.action);
    if (operation.action === 'lead.send')
        keepMessage(operation, scripted);
    if (scripted)
        return scripted;
    if (operation.action === 'history.read' && operation.payload && typeof operation.payload === 'object') {
        const { threadId, cursor } = operation.payload;
        const key = `${threadId}|${cursor === null || cursor === undefined ? '' : cursor}`;
        if (velkaResults.has(key))
            return { state: 'completed', result: velkaResults.get(key), hold: true };
        if (operation.target && operation.target.provider === 'velka-main')
            return { state: 'accepted', hold: true };
    }
    return null;
}

runtime.answerOperationsWith(firstAnswer);

function refusal(status, code) {
    return { status, json: { code } };
}

function whole(text) {
    return text !== null && /^-?\d+$/.test(text) ? Number(text) : null;
}

function message(ordinal, conversation) {
    const user = ordinal % 2 === 1;
    const stored = conversation.texts.get(ordinal);
    return { id: `m${ordinal}`, ordinal, role: stored ? stored.role : (user ? 'user' : 'assistant'),
        text: stored ? stored.text : `Message ${ordinal}`,
        at: new Date(stored && stored.at ? stored.at : conversation.startedAt + ordinal * conversation.stepMs).toISOString(),
        truncated: false };
}

function page(route, url) {
    const query = [...url.searchParams.entries()];
    historyReads[route].push(query);
    const limit = whole(url.searchParams.get('limit'));
    if (limit === null || limit < 1 || limit > 100)
        return refusal(400, 'lead_history_limit_invalid');
    const conversation = conversations.get(route);
    if (!conversation)
        return refusal(404, route === 'lead' ? 'lead_not_configured' : 'lead_thread_missing');
    if (route === 'provider') {
        const asked = ['providerId', 'accountId', 'conversationId'].map((k) => url.searchParams.get(k));
        const kept = [conversation.providerId, conversation.accountId, conversation.conversationId];
        if (asked.some((value, i) => value !== kept[i]))
            return refusal(404, 'lead_thread_missing');
    }
    const fault = take(historyFaults.get(route) || [], () => true);
    if (fault && fault.kind === 'refuse')
        return refusal(fault.status || 404, fault.code);

    const first = conversation.firstOrdinal;
    let below = first + conversation.count;
    const before = url.searchParams.get('before');
    if (before !== null) {
        const match = /^older\+(-?\d+)$/.exec(before);
        if (!match || Number(match[1]) <= first || Number(match[1]) > below)
            return refusal(400, 'lead_history_cursor_invalid');
        below = Number(match[1]);
    }
    const from = Math.max(first, below - limit);
    const messages = [];
    for (let ordinal = from; ordinal < below; ++ordinal)
        messages.push(message(ordinal, conversation));
    const newest = before === null;
    return { json: {
        source: conversation.source,
        threadId: fault && fault.kind === 'otherThread' ? `${conversation.threadId}-other` : conversation.threadId,
        account: conversation.account,
        messages,
        ...(from > first ? { olderCursor: `older+${from}` } : {}),
        partial: false,
        gaps: newest ? conversation.gaps : [],
        cursorReset: Boolean(fault && fault.kind === 'cursorReset'),
    } };
}

function approvalInput(url) {
    approvalReads.push([...url.searchParams.entries()]);
    const asked = url.searchParams.get('approvalId');
    if (!asked)
        return refusal(400, 'approval_id_missing');
    const scripted = take(approvalReplies, () => true) || { hasInput: false, inputTruncated: false };
    if (scripted.redirect)
        return { redirect: { to: 'foreign', path: `/v1/lead/approval-input${url.search}` } };
    const json = { approvalId: scripted.approvalId || asked, inputTruncated: scripted.inputTruncated };
    if (scripted.size) {
        // Pads a text input until its compact JSON is exactly `size` bytes.
        const bare = Buffer.byteLength(JSON.stringify({ text: '' }));
        json.input = { text: 'x'.repeat(Math.max(0, scripted.size - bare)) };
    } else if (scripted.hasInput) {
        json.input = scripted.input;
    }
    return { json };
}

function setConversation(body) {
    const route = body.route === 'provider' ? 'provider' : 'lead';
    conversations.set(route, {
        threadId: body.threadId, account: body.account, source: body.source || 'local-rollout',
        providerId: body.providerId, accountId: body.accountId, conversationId: body.conversationId,
        count: body.count || 0, firstOrdinal: body.firstOrdinal === undefined ? 1 : body.firstOrdinal,
        gaps: Array.isArray(body.gaps) ? body.gaps : [], texts: new Map(), taker: body.taker || null,
        startedAt: Number.isFinite(body.startedAt) ? body.startedAt : Date.UTC(2026, 2, 10, 12, 0, 0),
        stepMs: Number.isFinite(body.stepMs) ? body.stepMs : 1000,
    });
}

// The lead session `{provider, nativeId}` keeps a conversation of `count` messages on `threadId` and
// `account` (with `texts`, those texts from the first message on), and takes the owner's messages
// into it.
function takeMessages({ provider, nativeId, threadId, account, count, texts, startedAt, stepMs }) {
    setConversation({ route: 'lead', threadId, account, source: 'lead', count, taker: { provider, nativeId },
        startedAt, stepMs });
    // Stored texts in order from the first ordinal, the owner's and the assistant's in turn.
    const conversation = conversations.get('lead');
    for (const [i, text] of (texts || []).entries()) {
        const ordinal = conversation.firstOrdinal + i;
        conversation.texts.set(ordinal, { role: ordinal % 2 === 1 ? 'user' : 'assistant', text });
    }
}

const routes = {
    'GET /v1/lead/history': { auth: true, handle: ({ url }) => page('lead', url) },
    'GET /v1/lead/provider-history': { auth: true, handle: ({ url }) => page('provider', url) },
    'GET /v1/lead/approval-input': { auth: true, handle: ({ url }) => approvalInput(url) },
};

const controls = {
    'POST /lead/sessions': (body) => {
        const kinds = Array.isArray(body.kinds) ? body.kinds : Object.keys(defaultMetadata);
        const sessions = kinds.map((kind) => leadSession(kind, {
            metadata: (body.metadata || {})[kind],
            turnId: (body.turnId || {})[kind],
            generation: (body.generation || {})[kind],
        }));
        runtime.setSessions(sessions);
        return { sessions };
    },
    'POST /lead/receipts': (body) => {
        receiptScripts.push({ action: body.action, state: body.state, reason: body.reason, result: body.result,
            hold: Boolean(body.hold), times: body.times === undefined ? 1 : body.times, delayMs: body.delayMs || 0 });
        return { ok: true };
    },
    'POST /lead/velka-history': (body) => {
        velkaResults.set(`${body.threadId}|${body.cursor === null || body.cursor === undefined ? '' : body.cursor}`,
            body.result);
        return { ok: true };
    },
    'POST /lead/conversation': (body) => {
        setConversation(body);
        return { ok: true };
    },
    'POST /lead/history-fault': (body) => {
        const route = body.route === 'provider' ? 'provider' : 'lead';
        const list = historyFaults.get(route) || [];
        list.push({ kind: body.kind, status: body.status, code: body.code,
            times: body.times === undefined ? 1 : body.times });
        historyFaults.set(route, list);
        return { ok: true };
    },
    'GET /lead/history-reads': () => historyReads,
    'POST /lead/approval-input': (body) => {
        approvalReplies.push({ input: body.input, hasInput: Object.prototype.hasOwnProperty.call(body, 'input'),
            inputTruncated: body.inputTruncated === undefined ? false : body.inputTruncated,
            approvalId: body.approvalId, size: body.size, redirect: Boolean(body.redirect),
            times: body.times === undefined ? 1 : body.times });
        return { ok: true };
    },
    'GET /lead/approval-reads': () => ({ reads: approvalReads }),
    'GET /lead/messages': () => ({ messages: postedMessages }),
};

reset();

module.exports = { routes, controls, reset, takeMessages };
