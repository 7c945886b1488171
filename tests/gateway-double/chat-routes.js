'use strict';

// Owner requests: chat/requests with receipts kept in memory; the control channel's /reset clears
// them. A repeated client_request_id gets its first receipt back.
//
// Control (on the control listener):
//   GET  /chat/requests   {"posts": {client_request_id: count}, "receipts": {id: receipt}}
//   POST /chat/receipt    {"id": …, "tracking", "reason", "recovery", "updatedAt", "taskId", "taskTitle",
//                         "projectId"}: changes a stored receipt; a key given as null is removed, and
//                         updatedAt may go back
//   POST /chat/fault      {"kind": "notFound" | "foreignReceipt" | "reset" | "hold", "delayMs": n,
//                         "times": n (0 = every one)}: faults of the next chat/requests calls; a 404
//                         answers the whole route family; "reset" drops the connection after the
//                         request was taken; "hold" answers after delayMs

const crypto = require('node:crypto');

let receipts;  // id -> receipt
let byClient;  // client_request_id -> id
let posts;     // client_request_id -> count
let faults;    // [{kind, delayMs, times}]
let seq;

function reset() {
    receipts = new Map();
    byClient = new Map();
    posts = new Map();
    faults = [];
    seq = 0;
}

function takeFault() {
    const fault = faults[0];
    if (!fault)
        return null;
    if (fault.times !== 0 && --fault.times <= 0)
        faults.shift();
    return fault;
}

function badRequest(message) {
    return { status: 400, json: { error: message } };
}

const uuidPattern = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

// The snake_case body of a new request, or a reason why not.
function checked(body) {
    let request;
    try {
        request = JSON.parse(body.toString('utf8'));
    } catch {
        return { error: 'body is not JSON' };
    }
    if (request === null || typeof request !== 'object' || Array.isArray(request))
        return { error: 'not an object' };
    const allowed = ['client_request_id', 'text', 'attachment_upload_ids', 'project_id'];
    if (Object.keys(request).some((key) => !allowed.includes(key)))
        return { error: 'unknown key' };
    if (typeof request.client_request_id !== 'string' || !uuidPattern.test(request.client_request_id))
        return { error: 'client_request_id' };
    if (typeof request.text !== 'string')
        return { error: 'text' };
    if (request.attachment_upload_ids !== undefined && (!Array.isArray(request.attachment_upload_ids)
        || request.attachment_upload_ids.length === 0
        || request.attachment_upload_ids.some((id) => typeof id !== 'string')))
        return { error: 'attachment_upload_ids' };
    if (request.project_id !== undefined && typeof request.project_id !== 'string')
        return { error: 'project_id' };
    return { request };
}

function receiptFor(request) {
    seq += 1;
    const now = Date.now();
    const ids = request.attachment_upload_ids || [];
    const receipt = {
        id: crypto.randomUUID(),
        clientRequestId: request.client_request_id,
        origin: 'capture',
        tracking: 'pending-classification',
        updatedAt: now,
        message: { seq, role: 'owner', text: request.text, createdAt: now,
            attachmentPaths: ids.map((id) => `/uploads/${id}`) },
    };
    if (ids.length > 0)
        receipt.attachmentUploadIds = ids;
    if (request.project_id !== undefined)
        receipt.projectId = request.project_id;
    return receipt;
}

const notFound = { status: 404, json: { error: 'not found' } };

const routes = {
    'POST /v1/chat/requests': {
        auth: true,
        handle: ({ body }) => {
            const fault = takeFault();
            if (fault && fault.kind === 'notFound')
                return notFound;
            const { request, error } = checked(body);
            if (error)
                return badRequest(error);
            const clientId = request.client_request_id;
            posts.set(clientId, (posts.get(clientId) || 0) + 1);
            let id = byClient.get(clientId);
            if (!id) {
                const receipt = receiptFor(request);
                id = receipt.id;
                receipts.set(id, receipt);
                byClient.set(clientId, id);
            }
            if (fault && fault.kind === 'reset')
                return { reset: true };
            let receipt = receipts.get(id);
            if (fault && fault.kind === 'foreignReceipt')
                receipt = { ...receipt, clientRequestId: crypto.randomUUID().toUpperCase() };
            const reply = { json: { request: receipt } };
            if (fault && fault.kind === 'hold')
                reply.delayMs = fault.delayMs || 0;
            return reply;
        },
    },
    'GET /v1/chat/requests': {
        auth: true,
        handle: ({ url }) => {
            if (takeFault()?.kind === 'notFound')
                return notFound;
            const after = Number(url.searchParams.get('after_seq') || '0');
            const limit = Number(url.searchParams.get('limit') || '50');
            if (!Number.isInteger(after) || !Number.isInteger(limit) || limit < 1)
                return badRequest('after_seq and limit');
            const all = [...receipts.values()].filter((r) => r.message.seq > after)
                .sort((a, b) => a.message.seq - b.message.seq);
            const page = all.slice(0, limit).map((r) => ({ id: r.id, origin: r.origin, tracking: r.tracking,
                projectId: r.projectId, reason: r.reason,
                message: { seq: r.message.seq, text: r.message.text, attachmentPaths: r.message.attachmentPaths } }));
            const nextCursor = page.length > 0 ? page[page.length - 1].message.seq : after;
            return { json: { requests: page, nextCursor, hasMore: all.length > page.length } };
        },
    },
    'GET /v1/chat/requests/:id': {
        auth: true,
        handle: ({ params }) => {
            if (takeFault()?.kind === 'notFound')
                return notFound;
            const receipt = receipts.get(params.id);
            return receipt ? { json: { request: receipt } } : notFound;
        },
    },
    'POST /v1/chat/requests/:id/decision': {
        auth: true,
        handle: ({ params }) => {
            if (takeFault()?.kind === 'notFound')
                return notFound;
            const receipt = receipts.get(params.id);
            return receipt ? { json: { request: receipt } } : notFound;
        },
    },
};

const controls = {
    'GET /chat/requests': () => ({ posts: Object.fromEntries(posts), receipts: Object.fromEntries(receipts) }),
    'POST /chat/receipt': (body) => {
        const receipt = receipts.get(body.id);
        if (!receipt)
            return { ok: false };
        for (const key of ['tracking', 'reason', 'recovery', 'updatedAt', 'taskId', 'taskTitle', 'projectId']) {
            if (!(key in body))
                continue;
            if (body[key] === null)
                delete receipt[key];
            else
                receipt[key] = body[key];
        }
        return { ok: true, receipt };
    },
    'POST /chat/fault': (body) => {
        faults.push({ kind: body.kind, delayMs: body.delayMs, times: body.times ?? 1 });
        return { ok: true };
    },
};

// A request that reached the queue from elsewhere (owner-request-routes.js): kept under its own id,
// as the next in the queue.
function keep(receipt) {
    seq += 1;
    const kept = { ...receipt, message: { ...receipt.message, seq } };
    receipts.set(kept.id, kept);
    return kept;
}

reset();

module.exports = { routes, controls, reset, keep, receipt: (id) => receipts.get(id) };
