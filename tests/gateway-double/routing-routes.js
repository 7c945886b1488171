'use strict';

// A computer's routing policy as the desk's routing settings read and change it, kept in memory;
// the control channel's /reset brings back the default overview.
//
// Routes (the run's bearer token required, else 401):
//   GET  routing               the overview: {source, policyVersion, revision, etag, overridesValid,
//                              error?, effective, defaults, lanes, steps}
//   PUT  routing               {etag, revision, patch, laneEnabled?}: 409 {"error": "revision_conflict",
//                              "revision"} unless etag and revision are the overview's; a patch holds at
//                              most "effort" ({class: {risk: level}}) and "thresholds" ({key: number}),
//                              laneEnabled {lane id: flag}; anything else is refused 400 {"field",
//                              "error"}. Applied: revision + 1, a new etag, answers {overview}
//   POST routing/reset         effective back to defaults and every lane on, revision + 1, a new etag;
//                              answers {overview}
//   POST routing/preview       {class, risk, urgent}: {picks, candidates} from the enabled lanes rated
//                              for the class at least the risk's minimum, best rating first
//   GET  routing/decisions?limit=n   {decisions}: the newest n (every preview adds one, newest first)
//
// Control (on the control listener):
//   POST /routing/overview   {"overview": document}: serves that overview (its defaults are what a
//                            reset brings back); {"decisions": [...]} replaces the decisions
//   POST /routing/fault      {"route", "kind", "times": 1 (0 = every one), "port"?}: the next matching
//                            request(s) meet the fault. route: "overview" (GET routing), "save" (PUT
//                            routing), "reset", "preview", "decisions" or "*". kinds:
//                              "conflict"     409 {"error": "revision_conflict", "revision": the current}
//                              "ownerOnly"    403 {"code": "owner_connection_required", "error"}
//                              "busy"         503 {"code": "routing_busy", "error"}
//                              "older"        404 "Cannot <METHOD> <path>" as plain text, as a service
//                                             without routing answers (times 0: for good)
//                              "status"       {"status", "json"? | "text"?}: that refusal; without
//                                             either, an empty body
//                              "size"         {"size", "status"?}: the reply padded to exactly that
//                                             many bytes (with that status)
//                              "slow"         {"delayMs"}: the reply after that long
//                              "stall"        no answer at all
//   GET  /routing/requests   {"requests": [{method, route, path, query, body, outcome}]}: every
//                            routing request, oldest first; body is the text of each PUT and POST

const crypto = require('crypto');
const faultKit = require('./fault-kit');
const { padded } = faultKit;

const classes = ['hard', 'implementation', 'mechanical', 'review', 'long-context', 'ios', 'ui', 'research'];
const risks = ['low', 'medium', 'high'];
const levels = ['low', 'medium', 'high', 'xhigh', 'max', 'ultra'];
// Each threshold with the range a computer accepts.
const thresholdRanges = {
    minWeeklyRemainingPct: [0, 100],
    maxPerSeat: [1, 20],
    fiveHourFloorPct: [0, 100],
    staleProbeHours: [0.5, 168],
    chatgptReservePct: [0, 100],
};

let overview;
let decisions;
let faults;
let requests;

function defaultPolicy() {
    const grid = {
        hard: ['high', 'xhigh', 'max'],
        implementation: ['medium', 'high', 'xhigh'],
        mechanical: ['low', 'low', 'medium'],
        review: ['medium', 'high', 'high'],
        'long-context': ['medium', 'high', 'xhigh'],
        ios: ['medium', 'high', 'xhigh'],
        ui: ['medium', 'medium', 'high'],
        research: ['high', 'high', 'xhigh'],
    };
    const effort = {};
    for (const klass of classes)
        effort[klass] = { low: grid[klass][0], medium: grid[klass][1], high: grid[klass][2] };
    return {
        schema: 'ravlin.routing/2',
        revision: 1,
        effort,
        fixedEffort: { haiku: 'low' },
        thresholds: { minWeeklyRemainingPct: 15, maxPerSeat: 3, fiveHourFloorPct: 10, staleProbeHours: 6,
            chatgptReservePct: 20 },
        minRatingByRisk: { low: 1, medium: 1.5, high: 2 },
        classPins: { ios: 'zorevu-opus' },
        zorevuLeadOnly: ['zorevu-opus'],
    };
}

function defaultOverview() {
    const ratings = (values) => {
        const rated = {};
        classes.forEach((klass, i) => {
            if (values[i] !== null)
                rated[klass] = values[i];
        });
        return rated;
    };
    return {
        source: 'ravlin-fuel',
        policyVersion: '2026.11',
        revision: 12,
        etag: '"routing-12"',
        overridesValid: true,
        effective: { ...defaultPolicy(), revision: 12 },
        defaults: defaultPolicy(),
        lanes: [
            { id: 'zorevu-opus', model: 'zorevu-opus-4', billing: 'subscription', enabled: true,
                ratings: ratings([3, 3, 2, 3, 3, 3, 2.5, 3]), effortLevels: ['low', 'medium', 'high', 'max'] },
            { id: 'zorevu-sonnet', model: 'zorevu-sonnet-4', billing: 'subscription', enabled: true,
                ratings: ratings([2, 2.5, 3, 2, 2.5, 2, 2.5, 2]), effortLevels: ['low', 'medium', 'high'] },
            { id: 'codex', model: 'gpt-5-codex', billing: 'subscription', enabled: true,
                ratings: ratings([2.5, 3, 3, 2.5, 2, 1.5, 2, 2]),
                effortLevels: ['low', 'medium', 'high', 'xhigh'] },
            { id: 'haiku', model: 'zorevu-haiku-4', billing: 'metered', enabled: false,
                ratings: ratings([0.5, 1, 2.5, 1, null, null, 1, 1]), effortLevels: ['low'] },
        ],
        steps: [
            'Classify the task: job class, risk and urgency.',
            'Drop lanes that are switched off or rated below the risk\'s minimum.',
            'Drop accounts under the weekly or five-hour floors, at their seat limit, or with a stale probe.',
            'Score what is left by rating and remaining capacity; urgent work prefers the fastest lane.',
            'Pick the best lane and set its effort from the grid.',
        ],
    };
}

function defaultDecisions() {
    return [
        { ts: '2026-12-17T09:41:07Z', class: 'implementation', risk: 'medium', urgent: false,
            picks: [{ lane: 'codex', model: 'gpt-5-codex', effort: 'high', seat: 'work' }],
            reasons: ['rating 3 for implementation', 'weekly 64% left'] },
        { ts: '2026-12-17T09:12:55Z', class: 'review', risk: 'high', urgent: true,
            picks: [{ lane: 'zorevu-opus', model: 'zorevu-opus-4', effort: 'high' }],
            reasons: ['urgent: fastest lane', 'rating 3 for review'] },
        { ts: '2026-12-17T08:30:00Z', class: 'long-context', risk: 'low', urgent: false,
            picks: [{ lane: 'zorevu-sonnet', model: 'zorevu-sonnet-4', effort: 'medium', seat: 'personal' }],
            reasons: ['rating 2.5 for long-context'] },
    ];
}

function copy(value) {
    return JSON.parse(JSON.stringify(value));
}

function reset() {
    overview = defaultOverview();
    decisions = defaultDecisions();
    faults = [];
    requests = [];
}

function takeFault(route, req) {
    return faultKit.takeFault(faults, req, (f) => f.route === '*' || f.route === route);
}

// The faults that answer in place of the route.
function refusal(fault, req) {
    if (!fault)
        return null;
    switch (fault.kind) {
    case 'conflict':
        return { status: 409, json: { error: 'revision_conflict', revision: overview.revision } };
    case 'ownerOnly':
        return { status: 403, json: { code: 'owner_connection_required',
            error: 'Only the owner connection can change routing.' } };
    case 'busy':
        return { status: 503, json: { code: 'routing_busy', error: 'Another routing change is being saved.' } };
    case 'older':
        return { status: 404, text: `Cannot ${req.method} ${new URL(req.url, 'https://x').pathname}` };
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
    if (!fault)
        return reply;
    switch (fault.kind) {
    case 'size':
        return padded({ ...reply, status: fault.status || reply.status || 200 }, fault.size || 0);
    case 'slow':
        return { ...reply, delayMs: fault.delayMs || 2000 };
    default:
        return reply;
    }
}

function parsed(body) {
    try {
        const value = JSON.parse(body.toString('utf8'));
        return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch {
        return null;
    }
}

function queryOf(url) {
    const query = {};
    for (const [key, value] of url.searchParams)
        query[key] = value;
    return query;
}

// Logs the request, then answers a fault or the route's reply as the fault shapes it.
function routed(route, answer) {
    return ({ req, body, url }) => {
        const entry = { method: req.method, route, path: req.url, query: queryOf(url) };
        if (req.method !== 'GET')
            entry.body = body.toString('utf8');
        requests.push(entry);
        const fault = takeFault(route, req);
        const refused = refusal(fault, req);
        if (refused) {
            entry.outcome = `fault ${fault.kind}`;
            return refused;
        }
        const reply = answer({ body, url, entry });
        if (!entry.outcome)
            entry.outcome = reply.status && reply.status !== 200 ? `refused ${reply.status}` : 'answered';
        return shaped(fault, reply);
    };
}

function invalid(field, error) {
    return { status: 400, json: { field, error } };
}

function written() {
    overview.revision += 1;
    overview.effective.revision = overview.revision;
    overview.etag = `"routing-${overview.revision}-${crypto.randomBytes(4).toString('hex')}"`;
    return { json: { overview: copy(overview) } };
}

// Checks the whole patch before anything of it is applied.
function patchRefusal(patch, laneEnabled) {
    if (!patch || typeof patch !== 'object' || Array.isArray(patch))
        return invalid('patch', 'must be an object');
    for (const key of Object.keys(patch)) {
        if (key !== 'effort' && key !== 'thresholds')
            return invalid(key, 'is not a routing setting');
    }
    for (const [klass, row] of Object.entries(patch.effort || {})) {
        if (!classes.includes(klass))
            return invalid(`effort.${klass}`, 'is not a job class');
        for (const [risk, level] of Object.entries(row || {})) {
            if (!risks.includes(risk))
                return invalid(`effort.${klass}.${risk}`, 'is not a risk');
            if (!levels.includes(level))
                return invalid(`effort.${klass}.${risk}`, 'must be one of low, medium, high, xhigh, max, ultra');
        }
    }
    for (const [key, value] of Object.entries(patch.thresholds || {})) {
        const range = thresholdRanges[key];
        if (!range)
            return invalid(key, 'is not a threshold');
        if (typeof value !== 'number' || value < range[0] || value > range[1])
            return invalid(key, `must be between ${range[0]} and ${range[1]}`);
    }
    if (laneEnabled !== undefined) {
        if (!laneEnabled || typeof laneEnabled !== 'object' || Array.isArray(laneEnabled))
            return invalid('laneEnabled', 'must be an object');
        for (const [id, enabled] of Object.entries(laneEnabled)) {
            if (!overview.lanes.some((lane) => lane.id === id))
                return invalid(`laneEnabled.${id}`, 'is not a lane of this computer');
            if (typeof enabled !== 'boolean')
                return invalid(`laneEnabled.${id}`, 'must be true or false');
        }
    }
    return null;
}

function save({ body, entry }) {
    const request = parsed(body);
    if (!request || typeof request.etag !== 'string' || typeof request.revision !== 'number')
        return invalid('etag', 'etag and revision are required');
    if (request.etag !== overview.etag || request.revision !== overview.revision) {
        entry.outcome = 'conflict';
        return { status: 409, json: { error: 'revision_conflict', revision: overview.revision } };
    }
    const refused = patchRefusal(request.patch, request.laneEnabled);
    if (refused)
        return refused;
    for (const [klass, row] of Object.entries(request.patch.effort || {}))
        Object.assign(overview.effective.effort[klass], row);
    Object.assign(overview.effective.thresholds, request.patch.thresholds || {});
    for (const [id, enabled] of Object.entries(request.laneEnabled || {}))
        overview.lanes.find((lane) => lane.id === id).enabled = enabled;
    entry.outcome = 'applied';
    return written();
}

function resetPolicy({ entry }) {
    overview.effective = { ...copy(overview.defaults), revision: overview.revision };
    for (const lane of overview.lanes)
        lane.enabled = true;
    entry.outcome = 'applied';
    return written();
}

function preview({ body }) {
    const request = parsed(body);
    if (!request || !classes.includes(request.class))
        return invalid('class', 'is not a job class');
    if (!risks.includes(request.risk))
        return invalid('risk', 'is not a risk');
    const minimum = overview.effective.minRatingByRisk[request.risk];
    const candidates = overview.lanes.map((lane) => {
        const rating = lane.ratings[request.class];
        const candidate = { lane: lane.id, score: rating === undefined ? 0 : rating / 3 };
        if (rating !== undefined)
            candidate.rating = rating;
        if (!lane.enabled)
            candidate.excludedBy = 'lane_disabled';
        else if (rating === undefined || rating < minimum)
            candidate.excludedBy = 'rating_below_minimum';
        return candidate;
    });
    const chosen = candidates.filter((c) => !c.excludedBy).sort((a, b) => b.score - a.score).slice(0, 1);
    const effort = overview.effective.effort[request.class][request.risk];
    const picks = chosen.map((c) => {
        const lane = overview.lanes.find((l) => l.id === c.lane);
        return { lane: c.lane, poolId: `${c.lane}-pool`, score: c.score, why: request.urgent ? 'urgent: best rated'
            : 'best rated', model: lane.model, effort, rating: c.rating, metered: lane.billing === 'metered',
        reasons: [`rating ${c.rating} for ${request.class}`] };
    });
    decisions.unshift({ ts: new Date().toISOString(), class: request.class, risk: request.risk,
        urgent: request.urgent === true,
        picks: picks.map((p) => ({ lane: p.lane, model: p.model, effort: p.effort })), reasons: ['preview'] });
    return { json: { picks, candidates } };
}

function decisionsRead({ url }) {
    const limit = Number(url.searchParams.get('limit') ?? '50');
    if (!Number.isInteger(limit) || limit < 1 || limit > 500)
        return invalid('limit', 'must be a whole number from 1 to 500');
    return { json: { decisions: decisions.slice(0, limit) } };
}

function routes() {
    return {
        'GET /v1/routing': { auth: true, handle: routed('overview', () => ({ json: copy(overview) })) },
        'PUT /v1/routing': { auth: true, handle: routed('save', save) },
        'POST /v1/routing/reset': { auth: true, handle: routed('reset', resetPolicy) },
        'POST /v1/routing/preview': { auth: true, handle: routed('preview', preview) },
        'GET /v1/routing/decisions': { auth: true, handle: routed('decisions', decisionsRead) },
    };
}

const controls = {
    'POST /routing/overview': (body) => {
        if (body.overview)
            overview = copy(body.overview);
        if (Array.isArray(body.decisions))
            decisions = copy(body.decisions);
        return { ok: true };
    },
    'POST /routing/fault': (body) => {
        faults.push({ ...body, route: body.route || '*', times: body.times === undefined ? 1 : body.times });
        return { ok: true };
    },
    'GET /routing/requests': () => ({ requests }),
};

reset();

module.exports = { routes, controls, reset };
