'use strict';

// The lead's activity feed (GET lead/activity), paged forwards by cursor, kept in memory; the
// control channel's /reset clears it.
//
// Control (on the control listener):
//   POST /lead/activity        {"threadId", "account", "source", "events": [...], "pageSize": n,
//                              "gaps": [...], "gapsTruncated": false, "partial": false}: the feed
//                              the route reads (defaults: "lead-thread", "lead-account",
//                              "local-rollout", no events, 100 per page, no gaps)
//   POST /lead/activity-fault  {"kind": "cursorReset" | "otherThread" | "refuse" | "size",
//                              "status": 503, "size": n, "times": 1 (0 = every one)}: the next reads
//                              start over with "cursorReset", answer another thread's page, are
//                              refused with that status and {"code"}, or answer the page padded
//                              with an unknown key to exactly n bytes of JSON
//   GET  /lead/activity-reads  {"reads": [{"query": raw query text, "limit", "after"}]}: each read,
//                              oldest first; "after" is null when the read sent none
//
// A read without "after" starts at the first event; each page's cursor is "a<offset>", the offset
// of the event after it, and "hasMore" says whether any event lies past it. A cursor the feed never
// handed out is refused (400 "lead_activity_cursor_invalid"), as is a limit outside 1 to 100
// ("lead_activity_limit_invalid").

let feed;
let faults;
let reads;

function reset() {
    feed = { threadId: 'lead-thread', account: 'lead-account', source: 'local-rollout', events: [], pageSize: 100,
        gaps: [], gapsTruncated: false, partial: false };
    faults = [];
    reads = [];
}

function refusal(status, code) {
    return { status, json: { code } };
}

function takeFault() {
    const fault = faults[0];
    if (!fault)
        return null;
    if (fault.times !== 0 && --fault.times <= 0)
        faults.shift();
    return fault;
}

function read({ url }) {
    const after = url.searchParams.has('after') ? url.searchParams.get('after') : null;
    const limitText = url.searchParams.get('limit');
    reads.push({ query: url.search.replace(/^\?/, ''), limit: limitText, after });
    const fault = takeFault();
    if (fault && fault.kind === 'refuse')
        return refusal(fault.status || 503, 'lead_activity_unavailable');

    const limit = /^[0-9]+$/.test(limitText || '') ? Number(limitText) : null;
    if (limit === null || limit < 1 || limit > 100)
        return refusal(400, 'lead_activity_limit_invalid');
    let start = 0;
    let cursorReset = false;
    if (fault && fault.kind === 'cursorReset') {
        cursorReset = true;
    } else if (after !== null) {
        const match = /^a([0-9]+)$/.exec(after);
        start = match ? Number(match[1]) : -1;
        if (start < 0 || start > feed.events.length)
            return refusal(400, 'lead_activity_cursor_invalid');
    }
    const size = Math.min(limit, feed.pageSize);
    const events = feed.events.slice(start, start + size);
    const next = start + events.length;
    const page = {
        source: feed.source,
        threadId: fault && fault.kind === 'otherThread' ? 'another-thread' : feed.threadId,
        account: feed.account,
        events,
        cursor: `a${next}`,
        cursorReset,
        partial: feed.partial,
        hasMore: next < feed.events.length,
        gapsTruncated: feed.gapsTruncated,
        gaps: feed.gaps,
    };
    if (fault && fault.kind === 'size') {
        // The page with an unknown key whose text fills it to exactly `size` bytes.
        const bare = JSON.stringify({ ...page, padding: '' });
        return { repeat: { prefix: bare.slice(0, -2), fill: 'x', size: Math.max(fault.size, Buffer.byteLength(bare)),
            suffix: '"}' } };
    }
    return { json: page };
}

const routes = {
    'GET /v1/lead/activity': { auth: true, handle: read },
};

const controls = {
    'POST /lead/activity': (body) => {
        feed = { ...feed, ...body };
        return { ok: true };
    },
    'POST /lead/activity-fault': (body) => {
        faults.push({ ...body, times: body.times === undefined ? 1 : body.times });
        return { ok: true };
    },
    'GET /lead/activity-reads': () => ({ reads }),
};

reset();

module.exports = { routes, controls, reset };
