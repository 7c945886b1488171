'use strict';

// What the conversation's passes over owner requests meet beyond chat-routes.js: requests captured
// elsewhere in the queue, decisions that move a request on (or answer for another one), a queue
// page that repeats the cursor it was asked for. The driver's recovery-after-restarts switch
// (PUT driver/config, POST /driver/recovery) is driver-routes.js's.
// Reads of the chat/requests family are counted; the routes then answer as chat-routes.js does.
//
// Control (on the control listener):
//   GET  /owner-requests            {"decisions": {id: n}, "decisionOrder": [id...], "reads": {id: n},
//                                   "pages": [after_seq...], "configPuts": [body...]}
//   POST /owner-requests/captured   {"id", "text", "tracking", "origin", "projectId", "attachmentPaths"}:
//                                   a request in the queue under exactly that id (tracking
//                                   "pending-classification" and origin "capture" unless given)
//   POST /owner-requests/decision   {"id", "tracking", "taskId", "taskTitle", "projectId", "reason"} or {"id",
//                                   "foreign": true}: what the next decision call for the id does:
//                                   moves the request on (a later updatedAt), or answers with a
//                                   receipt of another id and changes nothing
//   POST /owner-requests/repeat     {"after": n}: the next page read after n says it has more and
//                                   gives n back as its cursor

const crypto = require('node:crypto');
const chat = require('./chat-routes.js');
const driver = require('./driver-routes.js');

let decisions;
let decisionOrder;
let reads;
let pages;
let decisionScripts;  // id -> [script]
let repeats;          // after_seq values

function reset() {
    decisions = new Map();
    decisionOrder = [];
    reads = new Map();
    pages = [];
    decisionScripts = new Map();
    repeats = new Set();
}

function counted(map, id) {
    map.set(id, (map.get(id) || 0) + 1);
}

const base = chat.routes;

const routes = {
    'GET /v1/chat/requests': {
        auth: true,
        handle: (context) => {
            const after = Number(context.url.searchParams.get('after_seq') || '0');
            pages.push(after);
            const reply = base['GET /v1/chat/requests'].handle(context);
            if (reply.json && repeats.has(after)) {
                repeats.delete(after);
                reply.json.hasMore = true;
                reply.json.nextCursor = after;
            }
            return reply;
        },
    },
    'GET /v1/chat/requests/:id': {
        auth: true,
        handle: (context) => {
            counted(reads, context.params.id);
            return base['GET /v1/chat/requests/:id'].handle(context);
        },
    },
    'POST /v1/chat/requests/:id/decision': {
        auth: true,
        handle: (context) => {
            const { id } = context.params;
            counted(decisions, id);
            decisionOrder.push(id);
            const script = (decisionScripts.get(id) || []).shift();
            const receipt = chat.receipt(id);
            if (script && receipt) {
                if (script.foreign)
                    return { json: { request: { ...receipt, id: crypto.randomUUID() } } };
                for (const key of ['tracking', 'taskId', 'taskTitle', 'projectId', 'reason'])
                    if (key in script)
                        receipt[key] = script[key];
                receipt.updatedAt = (receipt.updatedAt || 0) + 1000;
            }
            return base['POST /v1/chat/requests/:id/decision'].handle(context);
        },
    },
};

const controls = {
    'GET /owner-requests': () => ({ decisions: Object.fromEntries(decisions), decisionOrder,
        reads: Object.fromEntries(reads), pages, configPuts: driver.configPuts() }),
    'POST /owner-requests/captured': (body) => {
        const now = Date.now();
        const receipt = chat.keep({
            id: body.id,
            clientRequestId: crypto.randomUUID().toUpperCase(),
            origin: body.origin || 'capture',
            tracking: body.tracking || 'pending-classification',
            updatedAt: now,
            message: { role: 'owner', text: body.text || '', createdAt: now,
                ...(body.attachmentPaths ? { attachmentPaths: body.attachmentPaths } : {}) },
            ...(body.projectId ? { projectId: body.projectId } : {}),
        });
        return { ok: true, receipt };
    },
    'POST /owner-requests/decision': (body) => {
        const list = decisionScripts.get(body.id) || [];
        list.push(body);
        decisionScripts.set(body.id, list);
        return { ok: true };
    },
    'POST /owner-requests/repeat': (body) => {
        repeats.add(Number(body.after));
        return { ok: true };
    },
};

reset();

module.exports = { routes, controls, reset };
