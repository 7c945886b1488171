'use strict';

// A computer's project ledger as the portfolio reads and changes it, and each project's memory,
// kept in memory; the control channel's /reset clears them.
//
// Routes (the run's bearer token required, else 401):
//   GET  work                  the board built from the ledger's projects and tasks (or the "work"
//                              document set); until a ledger is set, as the routes before this file
//   GET  brackwell/summary     the summary built from the ledger (or the "summary" document set)
//   GET  brackwell/decisions   {"decisions": [...]}
//   GET  brackwell/desk/control?projectId=…[&taskId=…]  {control, capabilities}; 404
//                              "project_not_found" / "task_not_found"
//   POST brackwell/desk/execute  a command body; applied once per operationId: the same body again is
//                              answered "replayed" with the first receipt, another body under a used
//                              operationId 409 "operation_conflict"; a stale expectation 409
//                              "stale_control"; a command the ledger does not offer 409
//                              "capability_disabled"; a malformed body or value 400 "invalid_command".
//                              A weight or priority applied shows in later reads (revision + 1).
//                              Reply {result: {operationId, digest, receipt, replayed}}; the digest is
//                              the SHA-256 of the body bytes, in lower-case hexadecimal.
//   POST brackwell/desk/receipt  the same body; {result: {operationId, present, digest?, receipt?}}
//   GET  projects/:id/memory[?before=n | ?goalBefore=n]  {memory} (null until written); history and
//                              goals newest first, `pageSize` to a page, cursors are revisions
//   POST projects/:id/memory   a write: 409 "revision_conflict" unless expectedRevision is the
//                              memory's revision (0 before the first write); a requestId already
//                              applied to the project answers the memory as it stands, unchanged;
//                              every applied write raises the revision by one
//
// Control (on the control listener):
//   POST /portfolio/ledger   {"projects": [{id, name, enabled, status, weight, weightRevision,
//                            notes: [{noteId, text, addedAt}], tasks: [{id, title, priority,
//                            priorityRevision, status ("ready", "doing", "blocked", "done"), stale,
//                            card: {more card members}}]}], "decisions": [...], "capabilities":
//                            {priority, weight}, "work": document, "summary": document,
//                            "generatedAt": ms}: replaces the ledger (and forgets its receipts)
//   POST /portfolio/memory   {"projectId", "memory": document or null}: sets a project's memory as
//                            served (its revision is what writes are checked against); "pageSize": n
//   POST /portfolio/fault    {"route", "kind", "times": 1 (0 = every one), "port"?}: the next matching
//                            request(s) meet the fault. route: "work", "brackwell/summary",
//                            "brackwell/decisions", "brackwell/desk/control", "brackwell/desk/execute",
//                            "brackwell/desk/receipt", "memory" (GET and POST), "memory/read",
//                            "memory/write" or "*". kinds:
//                              "unconfigured"    503 {"error": "desk_unconfigured"}
//                              "notInstalled"    404 {"error": "brackwell_not_installed"}
//                              "status"          {"status", "json"? | "text"?}: that refusal
//                              "replyLost"       an execute or memory write applied, then the
//                                                connection reset before any reply
//                              "forgetReceipt"   an execute applied and answered, its receipt then
//                                                forgotten (receipt: present false; execute again:
//                                                checked afresh); on receipt: forgets before answering
//                              "otherOperation"  an execute or receipt reply naming another operationId
//                              "shortDigest"     an execute or receipt reply whose digests have 63
//                                                hexadecimal digits
//                              "otherProject"    a control or memory reply for project "other-project"
//                              "size"            {"size", "status"?}: the reply padded to exactly that
//                                                many bytes (with that status)
//                              "slow"            {"delayMs"}: the reply after that long
//                              "stall"           no answer at all
//   GET  /portfolio/requests {"requests": [{method, route, path, query, body, operationId,
//                            requestId, outcome}], "executes": {operationId: posts},
//                            "receipts": {operationId: posts}, "applied": {operationId: times
//                            applied}, "memoryWrites": {requestId: posts}, "memoryApplied":
//                            {requestId: times applied}}

const crypto = require('crypto');
const faultKit = require('./fault-kit');
const { padded } = faultKit;

let ledger;        // null until a test sets one
let receipts;      // operationId -> { body, digest, receipt }
let memories;      // projectId -> memory state
let pageSize;
let faults;
let requests;
let counts;

function reset() {
    ledger = null;
    receipts = new Map();
    memories = new Map();
    pageSize = 20;
    faults = [];
    requests = [];
    counts = { executes: {}, receipts: {}, applied: {}, memoryWrites: {}, memoryApplied: {} };
}

function bump(table, key) {
    table[key] = (table[key] || 0) + 1;
}

function takeFault(route, method, req) {
    return faultKit.takeFault(faults, req, (f) => f.route === '*' || f.route === route
        || (f.route === 'memory' && route.startsWith('memory')));
}

// What a fault does to a reply the route made; the faults that stop a route early are handled there.
function shaped(fault, reply) {
    if (!fault)
        return reply;
    switch (fault.kind) {
    case 'size':
        return padded({ ...reply, status: fault.status || reply.status }, fault.size || 0);
    case 'slow':
        return { ...reply, delayMs: fault.delayMs || 2000 };
    default:
        return reply;
    }
}

// The faults that answer in place of the route.
function refusal(fault) {
    if (!fault)
        return null;
    switch (fault.kind) {
    case 'unconfigured':
        return { status: 503, json: { error: 'desk_unconfigured' } };
    case 'notInstalled':
        return { status: 404, json: { error: 'brackwell_not_installed' } };
    case 'status':
        if (fault.text !== undefined)
            return { status: fault.status || 500, text: fault.text };
        return { status: fault.status || 500, json: fault.json || { error: 'refused' } };
    case 'stall':
        return { stall: 'beforeHeaders' };
    default:
        return null;
    }
}

function log(entry) {
    requests.push(entry);
    return entry;
}

function queryOf(url) {
    const query = {};
    for (const [key, value] of url.searchParams)
        query[key] = value;
    return query;
}

function parsed(body) {
    try {
        const value = JSON.parse(body.toString('utf8'));
        return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch {
        return null;
    }
}

// ---- the ledger -----------------------------------------------------------------------------

const laneOfStatus = { ready: 'ready', doing: 'inFlight', in_progress: 'inFlight', blocked: 'blocked',
    done: 'doneToday' };

function project(id) {
    return ledger && (ledger.projects || []).find((p) => p.id === id);
}

function task(p, id) {
    return p && (p.tasks || []).find((t) => t.id === id);
}

function generatedAt() {
    return ledger.generatedAt ?? Date.now();
}

function workBoard() {
    if (ledger.work)
        return ledger.work;
    return {
        generatedAt: generatedAt(),
        projects: (ledger.projects || []).map((p) => {
            const lanes = { inFlight: [], blocked: [], ready: [], doneToday: [] };
            for (const t of p.tasks || []) {
                const lane = t.lane || laneOfStatus[t.status || 'ready'] || 'ready';
                lanes[lane].push({ taskId: t.id, title: t.title ?? t.id, priority: t.priority ?? 'P2',
                    taskStatus: t.status || 'ready', ...(t.card || {}) });
            }
            return { id: p.id, name: p.name ?? p.id, weight: p.weight ?? 3, enabled: p.enabled ?? true, lanes };
        }),
    };
}

function summary() {
    if (ledger.summary)
        return ledger.summary;
    const projects = (ledger.projects || []).map((p) => {
        const taskCounts = {};
        for (const t of p.tasks || [])
            taskCounts[t.status || 'ready'] = (taskCounts[t.status || 'ready'] || 0) + 1;
        return {
            id: p.id, name: p.name ?? p.id, status: p.status ?? 'active', enabled: p.enabled ?? true,
            weight: p.weight ?? 3, openOwnerNotes: p.notes || [], taskCounts,
            topReadyTasks: (p.tasks || []).filter((t) => (t.status || 'ready') === 'ready')
                .map((t) => ({ id: t.id, title: t.title ?? t.id, priority: t.priority ?? 'P2', stale: !!t.stale })),
        };
    });
    return { generatedAt: generatedAt(), projects,
        ravlin: { projects: projects.length, enabled: projects.filter((p) => p.enabled).length,
            openOwnerNotes: projects.reduce((n, p) => n + p.openOwnerNotes.length, 0), taskCounts: {} } };
}

function capabilities() {
    return { priority: true, weight: true, ...((ledger && ledger.capabilities) || {}) };
}

function controlOf(p, t) {
    const control = { projectId: p.id, enabled: p.enabled ?? true, status: p.status ?? 'active',
        weight: p.weight ?? 3, weightRevision: p.weightRevision ?? 0 };
    if (t) {
        control.taskId = t.id;
        control.priority = t.priority ?? 'P2';
        control.priorityRevision = t.priorityRevision ?? 0;
        control.taskStatus = t.status || 'ready';
    }
    return control;
}

function sha256(bytes) {
    return crypto.createHash('sha256').update(bytes).digest('hex');
}

const priorities = ['P0', 'P1', 'P2', 'P3'];
const lowerUuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

// Applies a well-formed command to the ledger, or answers why not.
function apply(command) {
    const p = project(command.projectId);
    if (!p)
        return { status: 404, json: { error: 'project_not_found' } };
    if (command.operation === 'weight') {
        if (!capabilities().weight)
            return { status: 409, json: { error: 'capability_disabled' } };
        if (!Number.isInteger(command.weight) || command.weight < 1 || command.weight > 5)
            return { status: 400, json: { error: 'invalid_command' } };
        if (command.expectedWeight !== (p.weight ?? 3) || command.expectedRevision !== (p.weightRevision ?? 0))
            return { status: 409, json: { error: 'stale_control' } };
        p.weight = command.weight;
        p.weightRevision = (p.weightRevision ?? 0) + 1;
        return { applied: { value: p.weight, revision: p.weightRevision } };
    }
    const t = task(p, command.taskId);
    if (!t)
        return { status: 404, json: { error: 'task_not_found' } };
    if (!capabilities().priority)
        return { status: 409, json: { error: 'capability_disabled' } };
    if (!priorities.includes(command.priority))
        return { status: 400, json: { error: 'invalid_command' } };
    if (command.expectedPriority !== (t.priority ?? 'P2') || command.expectedRevision !== (t.priorityRevision ?? 0))
        return { status: 409, json: { error: 'stale_control' } };
    t.priority = command.priority;
    t.priorityRevision = (t.priorityRevision ?? 0) + 1;
    return { applied: { value: t.priority, revision: t.priorityRevision } };
}

function wellFormed(command) {
    if (!command || !lowerUuid.test(command.operationId || '') || typeof command.projectId !== 'string'
        || !Number.isInteger(command.expectedRevision))
        return false;
    if (command.operation === 'weight')
        return Number.isInteger(command.expectedWeight) && command.weight !== undefined;
    if (command.operation === 'priority')
        return typeof command.taskId === 'string' && typeof command.expectedPriority === 'string';
    return false;
}

// The reply's result as a fault bends it.
function resultFor(fault, result) {
    if (fault && fault.kind === 'otherOperation')
        return { ...result, operationId: crypto.randomUUID() };
    if (fault && fault.kind === 'shortDigest') {
        const short = (result.digest || '').slice(0, 63);
        return { ...result, digest: short, receipt: result.receipt && { ...result.receipt, digest: short } };
    }
    return result;
}

function execute({ req, body, url }) {
    const entry = log({ method: 'POST', route: 'brackwell/desk/execute', path: req.url, query: queryOf(url),
        body: body.toString('utf8') });
    const fault = takeFault('brackwell/desk/execute', 'POST', req);
    const refused = refusal(fault);
    const command = parsed(body);
    entry.operationId = command && typeof command.operationId === 'string' ? command.operationId : null;
    if (entry.operationId)
        bump(counts.executes, entry.operationId);
    if (refused) {
        entry.outcome = 'fault';
        return refused;
    }
    if (!ledger)
        return { status: 404, json: { error: 'brackwell_not_installed' } };
    if (!wellFormed(command)) {
        entry.outcome = 'invalid';
        return { status: 400, json: { error: 'invalid_command' } };
    }
    const digest = sha256(body);
    const kept = receipts.get(command.operationId);
    if (kept) {
        if (kept.digest !== digest) {
            entry.outcome = 'conflict';
            return { status: 409, json: { error: 'operation_conflict' } };
        }
        entry.outcome = 'replayed';
        return shaped(fault, { json: { result: resultFor(fault, { operationId: command.operationId, digest,
            receipt: kept.receipt, replayed: true }) } });
    }
    const outcome = apply(command);
    if (!outcome.applied) {
        entry.outcome = `refused ${outcome.json.error}`;
        return outcome;
    }
    bump(counts.applied, command.operationId);
    const receipt = { digest, operation: command.operation, projectId: command.projectId,
        eventId: crypto.randomUUID(), revision: outcome.applied.revision, value: outcome.applied.value };
    if (command.operation === 'priority')
        receipt.taskId = command.taskId;
    if (!(fault && fault.kind === 'forgetReceipt'))
        receipts.set(command.operationId, { digest, receipt });
    entry.outcome = 'applied';
    if (fault && fault.kind === 'replyLost') {
        entry.outcome = 'applied, reply lost';
        return { reset: true };
    }
    return shaped(fault, { json: { result: resultFor(fault, { operationId: command.operationId, digest, receipt,
        replayed: false }) } });
}

function receiptRead({ req, body, url }) {
    const entry = log({ method: 'POST', route: 'brackwell/desk/receipt', path: req.url, query: queryOf(url),
        body: body.toString('utf8') });
    const fault = takeFault('brackwell/desk/receipt', 'POST', req);
    const refused = refusal(fault);
    const command = parsed(body);
    entry.operationId = command && typeof command.operationId === 'string' ? command.operationId : null;
    if (entry.operationId)
        bump(counts.receipts, entry.operationId);
    if (refused) {
        entry.outcome = 'fault';
        return refused;
    }
    if (!ledger)
        return { status: 404, json: { error: 'brackwell_not_installed' } };
    if (!command || !lowerUuid.test(entry.operationId || '')) {
        entry.outcome = 'invalid';
        return { status: 400, json: { error: 'invalid_command' } };
    }
    if (fault && fault.kind === 'forgetReceipt')
        receipts.delete(command.operationId);
    const kept = receipts.get(command.operationId);
    entry.outcome = kept ? 'present' : 'absent';
    const result = kept ? { operationId: command.operationId, present: true, digest: kept.digest,
        receipt: kept.receipt } : { operationId: command.operationId, present: false };
    return shaped(fault, { json: { result: resultFor(fault, result) } });
}

function control({ req, url }) {
    const query = queryOf(url);
    const entry = log({ method: 'GET', route: 'brackwell/desk/control', path: req.url, query });
    const fault = takeFault('brackwell/desk/control', 'GET', req);
    const refused = refusal(fault);
    if (refused) {
        entry.outcome = 'fault';
        return refused;
    }
    if (!ledger)
        return { status: 404, json: { error: 'brackwell_not_installed' } };
    const p = project(query.projectId);
    if (!p)
        return { status: 404, json: { error: 'project_not_found' } };
    const t = query.taskId === undefined ? null : task(p, query.taskId);
    if (query.taskId !== undefined && !t)
        return { status: 404, json: { error: 'task_not_found' } };
    const answer = controlOf(p, t);
    if (fault && fault.kind === 'otherProject')
        answer.projectId = 'other-project';
    entry.outcome = 'answered';
    return shaped(fault, { json: { control: answer, capabilities: capabilities() } });
}

function ledgerRead(route, document, before) {
    return (context) => {
        const { req, url } = context;
        const entry = log({ method: 'GET', route, path: req.url, query: queryOf(url) });
        const fault = takeFault(route, 'GET', req);
        const refused = refusal(fault);
        if (refused) {
            entry.outcome = 'fault';
            return refused;
        }
        if (!ledger) {
            entry.outcome = 'no ledger';
            if (before) {
                if (before.auth && !context.admitted)
                    return { status: 401, json: { error: 'unauthorized' } };
                return shaped(fault, before.handle(context));
            }
            return { status: 404, json: { error: 'brackwell_not_installed' } };
        }
        entry.outcome = 'answered';
        return shaped(fault, { json: document() });
    };
}

// ---- project memory ---------------------------------------------------------------------------

function entryOf(write, revision) {
    const entry = { revision, requestId: write.requestId, kind: write.kind, text: write.text, source: write.source,
        evidence: Array.isArray(write.evidence) ? write.evidence : [], at: new Date().toISOString() };
    for (const key of ['taskId', 'goalId', 'status', 'commitSha'])
        if (typeof write[key] === 'string')
            entry[key] = write[key];
    return entry;
}

function freshMemory(projectId) {
    return { projectId, revision: 0, enforce: false,
        original: { revision: 0, requestId: '', kind: 'original', text: '', source: '', evidence: [],
            at: new Date(0).toISOString() },
        guardrails: [], entries: [], goals: [], applied: new Set() };
}

// A set document becomes state: its lists are the whole history, newest first.
function memoryFromDocument(document) {
    return { ...freshMemory(document.projectId), ...document, guardrails: [...(document.guardrails || [])],
        entries: [...(document.entries || [])], goals: [...(document.goals || [])], applied: new Set() };
}

// One page, newest first, of items older than `before` (by revision).
function page(items, before) {
    const older = items.filter((item) => before === undefined || item.revision < before)
        .sort((a, b) => b.revision - a.revision);
    const shown = older.slice(0, pageSize);
    const hasMore = older.length > shown.length;
    return { shown, hasMore, next: hasMore ? shown[shown.length - 1].revision : null };
}

function served(memory, before, goalBefore) {
    const history = page(memory.entries, before);
    const goals = page(memory.goals, goalBefore);
    const document = { projectId: memory.projectId, revision: memory.revision, enforce: memory.enforce,
        original: memory.original, guardrails: memory.guardrails, entries: history.shown, hasMore: history.hasMore,
        nextBefore: history.next, goals: goals.shown, goalsHasMore: goals.hasMore, nextGoalBefore: goals.next };
    document.digest = sha256(Buffer.from(JSON.stringify(document)));
    return document;
}

function whole(text) {
    if (text === undefined)
        return undefined;
    return /^-?\d+$/.test(text) ? Number(text) : NaN;
}

function memoryRead({ req, url, params }) {
    const query = queryOf(url);
    const entry = log({ method: 'GET', route: 'memory/read', path: req.url, query, projectId: params.id });
    const fault = takeFault('memory/read', 'GET', req);
    const refused = refusal(fault);
    if (refused) {
        entry.outcome = 'fault';
        return refused;
    }
    const before = whole(query.before);
    const goalBefore = whole(query.goalBefore);
    if (Number.isNaN(before) || Number.isNaN(goalBefore))
        return { status: 400, json: { error: 'invalid_cursor' } };
    const memory = memories.get(params.id);
    entry.outcome = memory ? 'answered' : 'none';
    if (!memory)
        return shaped(fault, { json: { memory: null } });
    const document = served(memory, before, goalBefore);
    if (fault && fault.kind === 'otherProject')
        document.projectId = 'other-project';
    return shaped(fault, { json: { memory: document } });
}

function memoryWrite({ req, body, url, params }) {
    const entry = log({ method: 'POST', route: 'memory/write', path: req.url, query: queryOf(url),
        projectId: params.id, body: body.toString('utf8') });
    const fault = takeFault('memory/write', 'POST', req);
    const refused = refusal(fault);
    const write = parsed(body);
    entry.requestId = write && typeof write.requestId === 'string' ? write.requestId : null;
    if (entry.requestId)
        bump(counts.memoryWrites, entry.requestId);
    if (refused) {
        entry.outcome = 'fault';
        return refused;
    }
    const texts = ['requestId', 'kind', 'text', 'source'];
    if (!write || texts.some((key) => typeof write[key] !== 'string') || !Number.isInteger(write.expectedRevision)) {
        entry.outcome = 'invalid';
        return { status: 400, json: { error: 'invalid_write' } };
    }
    let memory = memories.get(params.id);
    if (memory && memory.applied.has(write.requestId)) {
        entry.outcome = 'duplicate';
        return shaped(fault, { json: { memory: served(memory) } });
    }
    if (write.expectedRevision !== (memory ? memory.revision : 0)) {
        entry.outcome = 'conflict';
        return { status: 409, json: { error: 'revision_conflict' } };
    }
    if (!memory) {
        memory = freshMemory(params.id);
        memories.set(params.id, memory);
    }
    memory.revision += 1;
    const added = entryOf(write, memory.revision);
    if (write.kind === 'original') {
        memory.original = added;
        if (typeof write.enforce === 'boolean')
            memory.enforce = write.enforce;
    } else if (write.kind === 'guardrail') {
        memory.guardrails.push(added);
    } else if (write.kind === 'goal') {
        memory.goals.push({ id: `goal-${memory.revision}`, text: write.text, status: write.status || 'outstanding',
            revision: memory.revision });
    } else if (write.kind === 'goal_status') {
        const goal = memory.goals.find((g) => g.id === write.goalId);
        if (goal) {
            goal.status = write.status || goal.status;
            goal.revision = memory.revision;
        }
    }
    memory.entries.push(added);
    memory.applied.add(write.requestId);
    bump(counts.memoryApplied, write.requestId);
    entry.outcome = 'applied';
    if (fault && fault.kind === 'replyLost') {
        entry.outcome = 'applied, reply lost';
        return { reset: true };
    }
    const document = served(memory);
    if (fault && fault.kind === 'otherProject')
        document.projectId = 'other-project';
    return shaped(fault, { json: { memory: document } });
}

// The table's routes joined with these; work keeps the routes before this file until a test sets
// a ledger.
function routes(existing) {
    const workBefore = existing['GET /v1/work'];
    return {
        'GET /v1/work': { auth: true, handle: ledgerRead('work', workBoard, workBefore) },
        'GET /v1/brackwell/summary': { auth: true, handle: ledgerRead('brackwell/summary', summary) },
        'GET /v1/brackwell/decisions': { auth: true,
            handle: ledgerRead('brackwell/decisions', () => ({ decisions: ledger.decisions || [] })) },
        'GET /v1/brackwell/desk/control': { auth: true, handle: control },
        'POST /v1/brackwell/desk/execute': { auth: true, handle: execute },
        'POST /v1/brackwell/desk/receipt': { auth: true, handle: receiptRead },
        'GET /v1/projects/:id/memory': { auth: true, handle: memoryRead },
        'POST /v1/projects/:id/memory': { auth: true, handle: memoryWrite },
    };
}

const controls = {
    'POST /portfolio/ledger': (body) => {
        ledger = JSON.parse(JSON.stringify(body));
        receipts = new Map();
        return { ok: true };
    },
    'POST /portfolio/memory': (body) => {
        if (Number.isInteger(body.pageSize))
            pageSize = body.pageSize;
        if (typeof body.projectId === 'string') {
            if (body.memory)
                memories.set(body.projectId, memoryFromDocument({ ...body.memory, projectId: body.projectId }));
            else
                memories.delete(body.projectId);
        }
        return { ok: true };
    },
    'POST /portfolio/fault': (body) => {
        faults.push({ ...body, route: body.route || '*', times: body.times === undefined ? 1 : body.times });
        return { ok: true };
    },
    'GET /portfolio/requests': () => ({ requests, ...counts }),
};

reset();

module.exports = { routes, controls, reset };
