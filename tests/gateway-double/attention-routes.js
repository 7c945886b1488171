'use strict';

// The attention feed of the double and its recommendations: the rows a test sets, paged by cursor,
// one item's detail at a revision, and recommendation requests taken once per request id. Kept in
// memory; the control channel's /reset clears it.
//
// Control (on the control listener):
//   POST /attention/feed    {"items": [...], "hostId", "pageSize", "completeSources", "sourceErrors",
//                           "partial", "provenAgo"}: the feed served (rows carry their own
//                           verifiedAt, aliases, revisions and directions; "provenAgo" {id: ms}
//                           instead gives each named row's proof a verifiedAt that many milliseconds
//                           before each read, as a gateway that keeps proving its questions does);
//                           absent keys take the defaults
//   POST /attention/fault   {"fault": one of "missing" (404 for the feed), "repeatCursor" (the second
//                           page names the first page's cursor again), "foreignRow" (a row of another
//                           hostId on the last page), "pages33" (33 pages of one row), "items6401"
//                           (6,401 rows on 32 pages), "stall" (the page after the first never answers),
//                           "higherRevision" (details come one revision ahead), "adviceBusy" (the next
//                           recommendation post is refused with 409 advice_busy), "readBack404" (reads
//                           of a recommendation answer 404), "otherRevision" (receipts name another
//                           revision), or null; with "port", only requests to that listener's port
//                           meet it, so two computers on two listeners can fail apart}
//   POST /attention/details {"details": {id: AttentionDetail}}: the detail of each item
//   POST /attention/prepared {"requestId": ..., "receipt": {...}}: a recommendation the gateway
//                           prepared by itself, read back under that id and never posted
//   GET  /attention/advice  {"posts": {requestId: count}, "receipts": {requestId: receipt}}

const defaultHost = 'gw-double';

let feed;
let fault;
let portFaults;
let details;
let advice;

function reset() {
    feed = { hostId: defaultHost, items: [], pageSize: 200, completeSources: ['managed', 'codex', 'owner'],
        sourceErrors: [], partial: false, provenAgo: {} };
    fault = null;
    portFaults = new Map();
    details = new Map();
    advice = new Map();  // requestId -> { receipt, posts }
}

function row(id, hostId) {
    return { id, revision: 'r1', hostId, source: 'managed', requestId: id, kind: 'question', status: 'waiting',
        title: 'A question', summary: 'Which one?', updatedAt: Date.now(), aliases: [], replyKind: 'managed',
        detailAvailable: true };
}

// The fault a request meets: its listener's own, else the one for every listener.
function faultFor(req) {
    const port = req.socket.localPort;
    return portFaults.has(port) ? portFaults.get(port) : fault;
}

function clearFault(req) {
    const port = req.socket.localPort;
    if (portFaults.has(port))
        portFaults.set(port, null);
    else
        fault = null;
}

// The pages of the feed as they stand, each with its own cursor ("p<n>").
function pages(fault) {
    let items = feed.items;
    let size = feed.pageSize;
    if (fault === 'pages33') {
        items = Array.from({ length: 33 }, (_, i) => row(`p${i}`, feed.hostId));
        size = 1;
    } else if (fault === 'items6401') {
        // Pages a little over the asked size, so the item cap trips before the page cap.
        items = Array.from({ length: 6401 }, (_, i) => row(`i${i}`, feed.hostId));
        size = 201;
    }
    const list = [];
    for (let start = 0; start < items.length || list.length === 0; start += size)
        list.push(items.slice(start, start + size));
    if (fault === 'foreignRow')
        list[list.length - 1] = [...list[list.length - 1], row('foreign', 'gw-elsewhere')];
    return list;
}

// The rows of one page as read now: a row named in provenAgo carries a proof made just before.
function asRead(items) {
    return items.map((item) => (Object.hasOwn(feed.provenAgo, item.id) && item.provenance
        ? { ...item, provenance: { ...item.provenance, verifiedAt: Date.now() - feed.provenAgo[item.id] } }
        : item));
}

function badRequest(message) {
    return { status: 400, json: { error: 'bad_request', message } };
}

const routes = {
    'GET /v1/attention': {
        auth: true,
        handle: ({ req, url }) => {
            const fault = faultFor(req);
            if (fault === 'missing')
                return { status: 404, json: { error: 'not_found' } };
            if (url.searchParams.get('limit') !== '200')
                return badRequest('limit');
            const list = pages(fault);
            const cursor = url.searchParams.get('cursor');
            const index = cursor === null ? 0 : Number((/^p(\d+)$/.exec(cursor) || [])[1]);
            if (!Number.isInteger(index) || index >= list.length)
                return badRequest('cursor');
            if (fault === 'stall' && index > 0)
                return { stall: 'beforeHeaders' };
            const hasMore = index + 1 < list.length;
            let nextCursor = hasMore ? `p${index + 1}` : null;
            if (fault === 'repeatCursor' && index === 1)
                nextCursor = 'p1';
            return { json: { protocolVersion: 1, hostId: feed.hostId, fetchedAt: Date.now(),
                items: asRead(list[index]), hasMore: hasMore || (fault === 'repeatCursor' && index === 1), nextCursor,
                completeSources: feed.completeSources, sourceErrors: feed.sourceErrors, partial: feed.partial } };
        },
    },
    'GET /v1/attention/:id': {
        auth: true,
        handle: ({ req, params, url }) => {
            const fault = faultFor(req);
            const detail = details.get(params.id);
            if (!detail)
                return { status: 404, json: { error: 'not_found' } };
            const revision = url.searchParams.get('revision');
            if (revision === null)
                return badRequest('revision');
            const item = { ...detail.item, revision: fault === 'higherRevision' ? `${revision}-next` : revision };
            return { json: { ...detail, item } };
        },
    },
    'POST /v1/attention/:id/recommendation': {
        auth: true,
        handle: ({ req, params, body }) => {
            let request;
            try {
                request = JSON.parse(body.toString('utf8'));
            } catch {
                return badRequest('body is not JSON');
            }
            if (typeof request.requestId !== 'string' || typeof request.revision !== 'string'
                || typeof request.questionId !== 'string')
                return badRequest('not a recommendation request');
            const entry = advice.get(request.requestId) || { posts: 0, receipt: null };
            entry.posts += 1;
            advice.set(request.requestId, entry);
            if (faultFor(req) === 'adviceBusy') {
                clearFault(req);
                return { status: 409, json: { error: 'advice_busy' } };
            }
            // Idempotent by request id: a second post answers the receipt already made.
            if (!entry.receipt) {
                const question = (details.get(params.id) || { questions: [] }).questions
                    .find((q) => q.id === request.questionId);
                const choiceId = question && question.choices.length ? question.choices[0].id : 'choice-0';
                entry.receipt = { requestId: request.requestId, itemId: params.id, revision: request.revision,
                    questionId: request.questionId, state: 'completed',
                    recommendation: { choiceId, reason: 'It is the smaller change.', source: 'velka' },
                    createdAt: 1775000000000, updatedAt: 1775000000000 };
            }
            return { json: receiptAsServed(entry.receipt, faultFor(req)) };
        },
    },
    'GET /v1/attention/:id/recommendation': {
        auth: true,
        handle: ({ req, url }) => {
            const requestId = url.searchParams.get('requestId');
            const entry = advice.get(requestId);
            if (faultFor(req) === 'readBack404' || !entry || !entry.receipt)
                return { status: 404, json: { error: 'not_found' } };
            return { json: receiptAsServed(entry.receipt, faultFor(req)) };
        },
    },
};

function receiptAsServed(receipt, fault) {
    return fault === 'otherRevision' ? { ...receipt, revision: `${receipt.revision}-other` } : receipt;
}

const controls = {
    'POST /attention/feed': (body) => {
        feed = { ...feed, ...body, items: Array.isArray(body.items) ? body.items : feed.items };
        return { ok: true };
    },
    'POST /attention/fault': (body) => {
        if (typeof body.port === 'number')
            portFaults.set(body.port, body.fault || null);
        else
            fault = body.fault || null;
        return { ok: true };
    },
    'POST /attention/details': (body) => {
        for (const [id, detail] of Object.entries(body.details || {}))
            details.set(id, detail);
        return { ok: true };
    },
    'POST /attention/prepared': (body) => {
        advice.set(body.requestId, { posts: 0, receipt: body.receipt });
        return { ok: true };
    },
    'GET /attention/advice': () => {
        const posts = {};
        const receipts = {};
        for (const [id, entry] of advice) {
            posts[id] = entry.posts;
            receipts[id] = entry.receipt;
        }
        return { posts, receipts };
    },
};

reset();

module.exports = { routes, controls, reset };
