'use strict';

// A computer's account setup as the desk reads and changes it: its provider adapter, the accounts
// its background service holds and every attempt or change by operation id, kept in memory; the
// control channel's /reset brings back the default computer.
//
// Routes (the run's bearer token required, else 401):
//   GET  account-setup                      the overview {protocolVersion, hostId, capabilities,
//                                           accounts, attempts}
//   POST account-setup/attempts             a begin {operationId, hostId, intent, method, label?,
//                                           accountId?, expectedAccountRevision?, allowIdentityChange,
//                                           apiKey?}: taken once per operationId (the same id again is
//                                           answered with its first receipt and changes nothing); a
//                                           fenced id 409 "operation_fenced"; another host 409
//                                           "host_mismatch"; a method not offered 400
//                                           "method_unavailable"; "api-key" without a key 400
//                                           "secret_required"; reconnecting an unknown account 404
//                                           "account_not_found"; a stale expectedAccountRevision 409
//                                           "revision_conflict". Answers {hostId, receipt, instruction}:
//                                           a "browser" instruction with an authorizationUrl, a
//                                           "device-code" one with a verificationUrl and userCode, or
//                                           "none" for a key. The body is logged as sent, key included.
//   GET  account-setup/attempts/:id         {hostId, receipt}; every read counts, and once an attempt
//                                           has been read as often as its plan says it settles (see
//                                           /account-setup/plan); 404 "attempt_not_found" for an id
//                                           never begun
//   POST account-setup/attempts/:id/cancel  {hostId, accountId, intent, method?}: an attempt under
//                                           way is "cancelled"; one settled is answered as it stands;
//                                           an identity that is not the attempt's 409
//                                           "operation_mismatch"
//   POST account-setup/attempts/:id/reconcile  the same identity: the attempt settles now by its plan
//   POST account-setup/attempts/:id/fence   {hostId}: an id never begun is closed off for good
//                                           {hostId, operationId, fenced: true, exists: false}; one
//                                           begun answers {fenced: false, exists: true}
//   POST account-setup/accounts/:id/check   no body: the account with its sign-in checked now
//   POST account-setup/accounts/:id/disconnect  {operationId, hostId, expectedAccountRevision?}: a
//                                           "disconnect" receipt that settles like an attempt (the
//                                           account goes when it succeeds); once per operationId,
//                                           fenced ids and stale revisions refused as for a begin
//   A settled "succeeded" add creates its account, a reconnect raises the account's revision.
//
// Control (on the control listener):
//   POST /account-setup/state   {"hostId"?, "protocolVersion"?, "capabilities"?, "accounts"?: [account
//                               documents], "labels"?: {accountId: label}}: replaces what is given (a
//                               new hostId carries the accounts of the old one; labels rename held accounts)
//   POST /account-setup/plan    {"reads": 2, "state": "succeeded", "unresolved"?: {code, message},
//                               "reason"?}: how attempts begun from now on settle: after that many
//                               receipt reads, in that state (with that open part)
//   POST /account-setup/attempt {receipt members…, "settled"?: false}: an attempt the computer holds
//                               without the desk having sent it (operationId required); it follows
//                               the current plan
//   POST /account-setup/fault   {"route", "kind", "times": 1 (0 = every one), "port"?}: the next
//                               matching request(s) meet the fault. route: "overview", "begin",
//                               "receipt", "cancel", "reconcile", "fence", "check", "disconnect" or
//                               "*". kinds, answered in place of the route (nothing applied):
//                                 "notFound"        404 {"code": "attempt_not_found", "error"}
//                                 "unauthorized"    401 {"error": "unauthorized"}
//                                 "forbidden"       403 {"code": "owner_connection_required", "error"}
//                                 "numericCode"     500 {"code": 500, "error"}
//                                 "status"          {"status", "json"? | "text"?}: that reply; without
//                                                   either, an empty body
//                                 "stall"           no answer at all
//                               and applied first, the reply then changed:
//                                 "otherHost"       the reply (and its receipt or account) names
//                                                   "other-host"
//                                 "otherOperation"  its receipt (or fence answer) names
//                                                   "other-operation"
//                                 "otherAccount"    its receipt or account names "other-account"
//                                 "otherMethod"     its receipt names the method "other-method"
//                                 "otherIntent"     its receipt names the intent "other-intent"
//                                 "fenceAnswer"     {"fenced", "exists"}: the fence answer says so
//                                 "replyLost"       the connection reset before any reply
//                                 "size"            {"size", "status"?}: the reply padded to exactly
//                                                   that many bytes (with that status)
//                                 "protocolVersion" {"value"}: the overview says that version
//                                 "manyAccounts"    {"count"}: the overview lists that many accounts
//   GET  /account-setup/requests {"requests": [{method, route, path, operationId, accountId,
//                                contentType, bodyBytes, body (each POST, as sent), outcome}],
//                                "posts": {operationId: POSTs naming it}, "postsByRoute": {route:
//                                {operationId: POSTs}}, "reads": {operationId: receipt reads},
//                                "fenced": [operationId], "attempts": {operationId: receipt}}

const crypto = require('crypto');
const faultKit = require('./fault-kit');
const { padded } = faultKit;

const settledStates = ['succeeded', 'cancelled', 'expired', 'failed', 'outcome_unknown'];

let hostId;
let protocolVersion;
let capabilities;
let accounts;   // accountId -> account document
let attempts;   // operationId -> {receipt, reads, plan, instruction}
let fenced;     // Set of operationIds
let plan;
let faults;
let requests;
let posts;
let postsByRoute;
let reads;
let accountSerial;

function copy(value) {
    return JSON.parse(JSON.stringify(value));
}

function now() {
    return Date.now();
}

function evidence() {
    return { source: 'gateway-double', checkedAt: now(), expiresAt: now() + 300000 };
}

function method(name, requiresSecret, funding, reason) {
    return { method: name, status: 'supported', funding, authorizesExecution: true, requiresSecret,
        completion: requiresSecret ? 'immediate' : 'external', reason, evidence: evidence() };
}

function defaultCapabilities() {
    return {
        provider: 'openai', status: 'ready', reason: '', adapterVersion: '1.4.0', cancelSupported: true,
        signOutSupported: true, usageSupported: true, secureStore: 'keychain', evidence: evidence(),
        methods: [
            method('chatgpt-browser', false, 'chatgpt-subscription', 'Sign in with ChatGPT in the browser.'),
            method('chatgpt-device-code', false, 'chatgpt-subscription', 'Sign in with a code on another device.'),
            method('api-key', true, 'openai-api', 'Use an OpenAI API key.'),
        ],
    };
}

function account(accountId, label, funding, email) {
    return {
        accountId, provider: 'openai', label, hostId, revision: 'r1', state: 'verified', managed: true, funding,
        identity: { status: 'known', email, planType: funding === 'chatgpt-subscription' ? 'plus' : undefined,
            reason: '', evidence: evidence() },
        login: { status: 'ready', reason: '', evidence: evidence() },
        secureStorage: { status: 'stored', reason: '', evidence: evidence() },
        execution: { status: 'eligible', reason: '' },
        models: { status: 'known', ids: ['gpt-5-codex'], evidence: evidence() },
        usage: { status: 'known', reason: '', windows: [
            { id: 'five-hour', label: '5 hours', unit: 'percent', usedPercent: 12, resetsAt: now() + 3600000 }],
        evidence: evidence() },
        signOut: { status: 'available', reason: '' },
        createdAt: now() - 86400000,
        verifiedAt: now() - 3600000,
    };
}

function reset() {
    hostId = 'host-double-1';
    protocolVersion = 1;
    capabilities = defaultCapabilities();
    accounts = new Map();
    accounts.set('acct-work', account('acct-work', 'Work', 'chatgpt-subscription', 'owner@example.com'));
    attempts = new Map();
    fenced = new Set();
    plan = { reads: 2, state: 'succeeded' };
    faults = [];
    requests = [];
    posts = {};
    postsByRoute = {};
    reads = {};
    accountSerial = 0;
}

function bump(table, key) {
    table[key] = (table[key] || 0) + 1;
}

function countPost(route, operationId) {
    if (typeof operationId !== 'string')
        return;
    bump(posts, operationId);
    postsByRoute[route] = postsByRoute[route] || {};
    bump(postsByRoute[route], operationId);
}

function parsed(body) {
    if (body.length === 0)
        return null;
    try {
        const value = JSON.parse(body.toString('utf8'));
        return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch {
        return null;
    }
}

function refuse(status, code, error) {
    return { status, json: { code, error } };
}

function takeFault(route, req) {
    return faultKit.takeFault(faults, req, (f) => f.route === '*' || f.route === route);
}

// The faults that answer in place of the route.
function refusal(fault) {
    if (!fault)
        return null;
    switch (fault.kind) {
    case 'notFound':
        return refuse(404, 'attempt_not_found', fault.error ?? 'This computer has no record of that operation.');
    case 'unauthorized':
        return { status: 401, json: { error: 'unauthorized' } };
    case 'forbidden':
        return refuse(403, 'owner_connection_required', 'Only the owner connection can change accounts.');
    case 'numericCode':
        return { status: 500, json: { code: 500, error: 'The adapter failed.' } };
    case 'status':
        if (fault.text !== undefined)
            return { status: fault.status || 500, text: fault.text };
        if (fault.json !== undefined)
            return { status: fault.status || 500, json: fault.json };
        return { status: fault.status || 500, text: '' };
    case 'stall':
        return { stall: 'beforeHeaders' };
    default:
        return null;
    }
}

// What a fault does to a reply the route made.
function shaped(fault, reply) {
    if (fault && fault.kind === 'replyLost')
        return { reset: true };
    if (fault && fault.kind === 'size')
        return padded({ status: fault.status || reply.status || 200, json: reply.json }, fault.size || 0);
    if (!fault || !reply.json || (reply.status && reply.status !== 200))
        return reply;
    const json = copy(reply.json);
    const inner = json.receipt || json.account || null;
    switch (fault.kind) {
    case 'otherHost':
        json.hostId = 'other-host';
        if (inner)
            inner.hostId = 'other-host';
        break;
    case 'otherOperation':
        if (json.receipt)
            json.receipt.operationId = 'other-operation';
        if (json.fenced !== undefined)
            json.operationId = 'other-operation';
        break;
    case 'otherAccount':
        if (inner)
            inner.accountId = 'other-account';
        break;
    case 'otherMethod':
        if (json.receipt)
            json.receipt.method = 'other-method';
        break;
    case 'otherIntent':
        if (json.receipt)
            json.receipt.intent = 'other-intent';
        break;
    case 'fenceAnswer':
        if (json.fenced !== undefined) {
            json.fenced = fault.fenced === true;
            json.exists = fault.exists === true;
        }
        break;
    case 'protocolVersion':
        if (json.protocolVersion !== undefined)
            json.protocolVersion = fault.value;
        break;
    case 'manyAccounts':
        if (Array.isArray(json.accounts)) {
            json.accounts = [];
            for (let i = 0; i < (fault.count || 65); ++i)
                json.accounts.push(account(`acct-${i}`, `Account ${i}`, 'openai-api'));
        }
        break;
    default:
        break;
    }
    return { ...reply, json };
}

// Logs the request, then answers a fault or the route's reply as the fault shapes it.
function routed(route, answer) {
    return ({ req, body, params }) => {
        const entry = { method: req.method, route, path: req.url, operationId: params.id ?? null,
            accountId: null, contentType: req.headers['content-type'] || null, bodyBytes: body.length };
        if (route === 'check' || route === 'disconnect') {
            entry.operationId = null;
            entry.accountId = params.id;
        }
        if (req.method === 'POST')
            entry.body = body.toString('utf8');
        const request = parsed(body);
        if ((route === 'begin' || route === 'disconnect') && request && typeof request.operationId === 'string')
            entry.operationId = request.operationId;
        requests.push(entry);
        if (req.method === 'POST')
            countPost(route, entry.operationId);
        const fault = takeFault(route, req);
        const refused = refusal(fault);
        if (refused) {
            entry.outcome = `fault ${fault.kind}`;
            return refused;
        }
        const reply = answer({ params, request, entry });
        if (!entry.outcome)
            entry.outcome = reply.status && reply.status !== 200 ? `refused ${reply.status}` : 'answered';
        if (fault && fault.kind === 'replyLost')
            entry.outcome += ', reply lost';
        return shaped(fault, reply);
    };
}

function receiptReply(attempt) {
    return { json: { hostId, receipt: copy(attempt.receipt) } };
}

function touch(receipt) {
    receipt.revision += 1;
    receipt.updatedAt = now();
}

// The attempt settles by its plan, with what that does to the accounts.
function settle(attempt) {
    const receipt = attempt.receipt;
    if (settledStates.includes(receipt.state))
        return;
    receipt.state = attempt.plan.state;
    receipt.phase = 'done';
    receipt.reason = attempt.plan.reason ?? (receipt.state === 'succeeded' ? 'Finished.' : `Ended: ${receipt.state}.`);
    if (attempt.plan.unresolved)
        receipt.unresolved = copy(attempt.plan.unresolved);
    touch(receipt);
    if (receipt.state !== 'succeeded')
        return;
    const held = accounts.get(receipt.accountId);
    if (receipt.intent === 'disconnect') {
        accounts.delete(receipt.accountId);
        return;
    }
    const funding = receipt.method === 'api-key' ? 'openai-api' : 'chatgpt-subscription';
    if (held) {
        held.revision = `r${(Number(held.revision.slice(1)) || 1) + 1}`;
        held.login.evidence = evidence();
    } else {
        accounts.set(receipt.accountId, account(receipt.accountId, receipt.label, funding));
    }
    receipt.result = { accountId: receipt.accountId, funding, executionEligible: true };
}

function newReceipt(request, intent, accountId, label) {
    const digest = crypto.createHash('sha256')
        .update(JSON.stringify([request.operationId, intent, accountId, request.method ?? null])).digest('hex');
    const receipt = {
        operationId: request.operationId, attemptId: crypto.randomUUID(), hostId, provider: 'openai', intent,
        accountId, label, requestDigest: digest, allowIdentityChange: request.allowIdentityChange === true,
        state: intent === 'disconnect' ? 'disconnecting' : 'waiting_for_user', phase: 'authorize', revision: 1,
        createdAt: now(), updatedAt: now(), expiresAt: now() + 600000,
        reason: intent === 'disconnect' ? 'Signing out.' : 'Waiting for the sign-in to finish.', affectedWork: [],
    };
    if (request.method !== undefined)
        receipt.method = request.method;
    if (typeof request.expectedAccountRevision === 'string')
        receipt.expectedAccountRevision = request.expectedAccountRevision;
    return receipt;
}

function instructionFor(receipt) {
    switch (receipt.method) {
    case 'chatgpt-browser':
        return { kind: 'browser', authorizationUrl: `https://auth.example.com/authorize?attempt=${receipt.attemptId}`,
            expiresAt: receipt.expiresAt };
    case 'chatgpt-device-code':
        return { kind: 'device-code', verificationUrl: 'https://auth.example.com/device', userCode: 'WDJB-MJHT',
            expiresAt: receipt.expiresAt };
    default:
        return { kind: 'none' };
    }
}

// What keeps a change from starting; null when it may.
function changeRefusal(request, entry) {
    if (request.hostId !== hostId)
        return refuse(409, 'host_mismatch', 'That change was meant for another computer.');
    if (fenced.has(request.operationId)) {
        entry.outcome = 'fenced';
        return refuse(409, 'operation_fenced', 'That operation was closed off and can no longer start.');
    }
    return null;
}

function begin({ request, entry }) {
    const strings = ['operationId', 'hostId', 'intent', 'method'];
    if (!request || strings.some((key) => typeof request[key] !== 'string')
        || typeof request.allowIdentityChange !== 'boolean')
        return refuse(400, 'invalid_request',
            'operationId, hostId, intent, method and allowIdentityChange are required.');
    const kept = attempts.get(request.operationId);
    if (kept) {
        entry.outcome = 'replayed';
        return { json: { hostId, receipt: copy(kept.receipt), instruction: copy(kept.instruction) } };
    }
    const refused = changeRefusal(request, entry);
    if (refused)
        return refused;
    const offered = capabilities.methods.find((m) => m.method === request.method && m.status === 'supported');
    if (!offered)
        return refuse(400, 'method_unavailable', 'This computer does not offer that way of signing in.');
    if (offered.requiresSecret && (typeof request.apiKey !== 'string' || request.apiKey === ''))
        return refuse(400, 'secret_required', 'That way of signing in needs an API key.');
    let accountId = request.accountId;
    let label = request.label;
    if (request.intent === 'reconnect') {
        const held = accounts.get(accountId);
        if (!held)
            return refuse(404, 'account_not_found', 'This computer holds no such account.');
        if (request.expectedAccountRevision !== undefined && request.expectedAccountRevision !== held.revision)
            return refuse(409, 'revision_conflict', 'That account changed since it was read.');
        label = label ?? held.label;
    } else {
        accountSerial += 1;
        accountId = accountId ?? `acct-new-${accountSerial}`;
        label = label ?? 'New account';
    }
    const receipt = newReceipt(request, request.intent, accountId, label);
    const attempt = { receipt, plan: copy(plan), reads: 0 };
    attempt.instruction = instructionFor(receipt);
    attempts.set(request.operationId, attempt);
    entry.outcome = 'applied';
    return { json: { hostId, receipt: copy(receipt), instruction: copy(attempt.instruction) } };
}

function notFound() {
    return refuse(404, 'attempt_not_found', 'This computer has no record of that operation.');
}

function receiptRead({ params }) {
    const attempt = attempts.get(params.id);
    bump(reads, params.id);
    if (!attempt)
        return notFound();
    attempt.reads += 1;
    if (attempt.reads >= attempt.plan.reads)
        settle(attempt);
    return receiptReply(attempt);
}

function sameIdentity(attempt, request) {
    const receipt = attempt.receipt;
    return request && request.hostId === hostId && request.accountId === receipt.accountId
        && request.intent === receipt.intent && (request.method === undefined || request.method === receipt.method);
}

function cancel({ params, request, entry }) {
    const attempt = attempts.get(params.id);
    if (!attempt)
        return notFound();
    if (!sameIdentity(attempt, request))
        return refuse(409, 'operation_mismatch', 'That is not the change this operation started.');
    const receipt = attempt.receipt;
    if (!settledStates.includes(receipt.state)) {
        receipt.state = 'cancelled';
        receipt.phase = 'done';
        receipt.reason = 'Cancelled by the owner.';
        touch(receipt);
        entry.outcome = 'applied';
    }
    return receiptReply(attempt);
}

function reconcile({ params, request, entry }) {
    const attempt = attempts.get(params.id);
    if (!attempt)
        return notFound();
    if (!sameIdentity(attempt, request))
        return refuse(409, 'operation_mismatch', 'That is not the change this operation started.');
    settle(attempt);
    entry.outcome = 'applied';
    return receiptReply(attempt);
}

function fence({ params, request, entry }) {
    if (!request || request.hostId !== hostId)
        return refuse(409, 'host_mismatch', 'That change was meant for another computer.');
    const exists = attempts.has(params.id);
    if (!exists) {
        fenced.add(params.id);
        entry.outcome = 'applied';
    }
    return { json: { hostId, operationId: params.id, fenced: !exists, exists } };
}

function check({ params }) {
    const held = accounts.get(params.id);
    if (!held)
        return refuse(404, 'account_not_found', 'This computer holds no such account.');
    held.login.evidence = evidence();
    held.identity.evidence = evidence();
    return { json: { hostId, account: copy(held) } };
}

function disconnect({ params, request, entry }) {
    if (!request || typeof request.operationId !== 'string' || typeof request.hostId !== 'string')
        return refuse(400, 'invalid_request', 'operationId and hostId are required.');
    const kept = attempts.get(request.operationId);
    if (kept) {
        entry.outcome = 'replayed';
        return receiptReply(kept);
    }
    const refused = changeRefusal(request, entry);
    if (refused)
        return refused;
    const held = accounts.get(params.id);
    if (!held)
        return refuse(404, 'account_not_found', 'This computer holds no such account.');
    if (request.expectedAccountRevision !== undefined && request.expectedAccountRevision !== held.revision)
        return refuse(409, 'revision_conflict', 'That account changed since it was read.');
    const receipt = newReceipt(request, 'disconnect', params.id, held.label);
    const attempt = { receipt, plan: copy(plan), reads: 0, instruction: { kind: 'none' } };
    attempts.set(request.operationId, attempt);
    entry.outcome = 'applied';
    return receiptReply(attempt);
}

function overview() {
    return { json: { protocolVersion, hostId, capabilities: copy(capabilities),
        accounts: [...accounts.values()].map(copy),
        attempts: [...attempts.values()].map((a) => copy(a.receipt)) } };
}

function routes() {
    return {
        'GET /v1/account-setup': { auth: true, handle: routed('overview', overview) },
        'POST /v1/account-setup/attempts': { auth: true, handle: routed('begin', begin) },
        'GET /v1/account-setup/attempts/:id': { auth: true, handle: routed('receipt', receiptRead) },
        'POST /v1/account-setup/attempts/:id/cancel': { auth: true, handle: routed('cancel', cancel) },
        'POST /v1/account-setup/attempts/:id/reconcile': { auth: true, handle: routed('reconcile', reconcile) },
        'POST /v1/account-setup/attempts/:id/fence': { auth: true, handle: routed('fence', fence) },
        'POST /v1/account-setup/accounts/:id/check': { auth: true, handle: routed('check', check) },
        'POST /v1/account-setup/accounts/:id/disconnect': { auth: true, handle: routed('disconnect', disconnect) },
    };
}

const controls = {
    'POST /account-setup/state': (body) => {
        if (typeof body.hostId === 'string') {
            // The accounts the double starts with belong to whichever computer it is named.
            for (const kept of accounts.values())
                if (kept.hostId === hostId)
                    kept.hostId = body.hostId;
            hostId = body.hostId;
        }
        if (body.protocolVersion !== undefined)
            protocolVersion = body.protocolVersion;
        if (body.capabilities)
            capabilities = copy(body.capabilities);
        if (Array.isArray(body.accounts))
            accounts = new Map(body.accounts.map((a) => [a.accountId, copy(a)]));
        for (const [accountId, label] of Object.entries(body.labels || {}))
            if (accounts.has(accountId))
                accounts.get(accountId).label = String(label);
        return { ok: true };
    },
    'POST /account-setup/plan': (body) => {
        plan = { reads: body.reads ?? 2, state: body.state || 'succeeded' };
        if (body.unresolved)
            plan.unresolved = copy(body.unresolved);
        if (typeof body.reason === 'string')
            plan.reason = body.reason;
        return { ok: true };
    },
    'POST /account-setup/attempt': (body) => {
        if (typeof body.operationId !== 'string')
            return { ok: false, error: 'operationId is required' };
        const request = { operationId: body.operationId, method: body.method ?? 'chatgpt-browser',
            allowIdentityChange: body.allowIdentityChange === true,
            expectedAccountRevision: body.expectedAccountRevision };
        const intent = body.intent || 'add';
        const receipt = { ...newReceipt(request, intent, body.accountId || 'acct-held', body.label || 'Held account'),
            ...copy(body) };
        delete receipt.settled;
        const attempt = { receipt, plan: copy(plan), reads: 0 };
        attempt.instruction = instructionFor(receipt);
        if (body.settled)
            settle(attempt);
        attempts.set(body.operationId, attempt);
        return { ok: true };
    },
    'POST /account-setup/fault': (body) => {
        faults.push({ ...body, route: body.route || '*', times: body.times === undefined ? 1 : body.times });
        return { ok: true };
    },
    'GET /account-setup/requests': () => {
        const held = {};
        for (const [id, attempt] of attempts)
            held[id] = copy(attempt.receipt);
        return { requests, posts, postsByRoute, reads, fenced: [...fenced], attempts: held };
    },
};

reset();

module.exports = { routes, controls, reset };
