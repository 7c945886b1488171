'use strict';

// A computer with something in every place of the desk, for a person trying the desk against the
// double and for the start-up benchmark: one control call fills the feeds through the other
// modules' own control calls, with times taken from now.
//
// Control (on the control listener):
//   POST /scripted/computer  {"hostId": the paired computer's id (UUID text), "seed"?: a whole
//                            number that gives its two projects other names (of the names below),
//                            as another machine's would be}: sessions in the
//                            three feeds (two projects' workers and a detected Codex process), the
//                            lead running with a conversation that takes messages, two managed
//                            Zorevu sessions (one working, one waiting on an approval) with their
//                            transcripts, three questions waiting (two proven live, each with a
//                            detail to answer), the dashboard (overview, the owner's access,
//                            unfinished work), a project ledger with tasks in every lane and a
//                            project's memory, the project folders, the accounts feeds, account
//                            setup, a paired phone and a remote build machine. Answers to its
//                            questions complete at once, and an answered question leaves the feed.
//                            Answers {"ok": true} or the first control call that failed, {"ok":
//                            false, "control", "answer"}. With {"load": {"sessions", "questions",
//                            "cards", "eventEveryMs", "phaseMs"}} it is a busy computer
//                            (computer-load.js): that many more sessions in the three feeds (runtime
//                            pages of up to 500), questions and work board cards, and a session's
//                            output on the live socket every eventEveryMs, the first after phaseMs.
//   POST /scripted/raise     a question raised at once (computer-load.js)
//
// The scripted computer is one computer throughout: inside the double its feeds name it
// "gw-double", as every module of the double does, and on the wire it is the paired computer's id,
// in the requests the routes read and in the replies they give (until the next /reset).

// The host id every module of the double gives its computer.
const doubleHost = 'gw-double';

const busy = require('./computer-load.js');
const runtime = require('./runtime-routes.js');
const websocket = require('./websocket.js');

const minute = 60000;
const hour = 60 * minute;

function leadConversation() {
    return [
        'Where do we stand on the ledger import?',
        'The importer now reads both CSV layouts. Two tests still fail on rounding: the old layout '
            + 'keeps three decimals. I asked the ledger worker to round half to even, as the bank does.',
        'Good. And the pricing page?',
        'The Atlas worker has the new layout in review. It is waiting for your answer on the currency '
            + 'switch before it deploys the preview.',
        'Keep the preview off the main domain until I have looked at it.',
        'Understood. The preview goes to the staging address only; I will tell you when it is up.',
    ];
}

function inventory(now) {
    return [
        {
            id: 'inv-ledger', kind: 'zorevu-cli', engine: { id: 'zorevu', label: 'Zorevu', model: 'ondrel-4' },
            title: 'Round the ledger import half to even', project: { slug: 'ledger', path: '/work/ledger' },
            status: 'working', state: 'working', startedTs: now - 50 * minute, lastActivityTs: now - 20000,
            pid: 4101, aliases: ['zorevu:ledger-a'], observation: 'live',
        },
        {
            id: 'inv-atlas', kind: 'zorevu-cli', engine: { id: 'zorevu', label: 'Zorevu', model: 'ondrel-4' },
            title: 'New pricing page layout', project: { slug: 'atlas', path: '/work/atlas' },
            status: 'waiting', state: 'waiting', startedTs: now - 2 * hour, lastActivityTs: now - 4 * minute,
            pid: 4177, aliases: ['zorevu:atlas-a'], observation: 'live',
        },
        {
            id: 'proc-7788', kind: 'detected-process', engine: { id: 'codex', label: 'Codex' }, title: 'codex',
            status: 'working', state: 'working', startedTs: now - 15 * minute, pid: 7788,
            aliases: [`process:codex:7788:${now - 15 * minute}`], observation: 'unresolved',
        },
    ];
}

function agents(now) {
    return [
        {
            id: 'agent-ledger', kind: 'zorevu', worker: 'zorevu', model: 'ondrel-4', billing: 'subscription',
            project: { slug: 'ledger', path: '/work/ledger' }, task: 'Round the ledger import half to even',
            state: 'running', startedAt: now - 50 * minute, lastActivityAt: now - 20000,
            aliases: ['zorevu:ledger-a', 'managed:m-ledger'], observation: 'live',
        },
        {
            id: 'agent-atlas', kind: 'zorevu', worker: 'zorevu', model: 'ondrel-4', billing: 'subscription',
            project: { slug: 'atlas', path: '/work/atlas' }, task: 'New pricing page layout', state: 'running',
            startedAt: now - 2 * hour, lastActivityAt: now - 4 * minute,
            aliases: ['zorevu:atlas-a', 'managed:m-atlas'], observation: 'live',
        },
    ];
}

function transcript(nativeId, texts, now) {
    return texts.map((text, i) => ({ seq: i + 1, id: `${nativeId}-m${i + 1}`, role: i % 2 === 0 ? 'user' : 'assistant',
        text, turnId: `turn-${Math.floor(i / 2) + 1}`, at: now - (texts.length - i) * 3 * minute }));
}

// A question waiting in a managed session; a proven one's live proof is stamped at every read.
function question(id, title, summary, project, proven, now) {
    return { id, revision: 'r1', hostId: doubleHost, source: 'managed', requestId: id, kind: 'question',
        status: 'waiting', title, summary, updatedAt: now - 5 * minute, aliases: [], replyKind: 'managed',
        detailAvailable: true, project,
        ...(proven ? { provenance: { scope: 'live-session', verifiedAt: 0, basis: 'owned-provider-request' } } : {}) };
}

function detail(row, prompt, choices, now) {
    return {
        item: row,
        questions: [{ id: `${row.id}-q`, rawKey: `${row.id}-q`, prompt, multiSelect: false, allowFreeText: false,
            isSecret: false, choices: choices.map((label, i) => ({ id: `choice-${i}`, rawValue: label, label })) }],
        originalDetails: {}, truncated: false, containsSecret: false, transient: true,
        reply: { kind: 'attention', action: 'attention.answer',
            target: { hostId: doubleHost, provider: 'attention', nativeId: row.id, generation: row.revision },
            revision: row.revision, transientRequired: true, expiresAt: now + 24 * hour },
    };
}

function task(id, title, priority, status, extra = {}) {
    return { id, title, priority, priorityRevision: 1, status, ...extra };
}

function ledger(now) {
    const at = (ago) => new Date(now - ago).toISOString();
    const working = (ago, laneId) => ({ laneId, worker: 'zorevu', model: 'ondrel-4', account: 'default', heartbeatAt: at(ago),
        heartbeatAgeSec: Math.round(ago / 1000), lastBeatAt: at(ago) });
    return {
        projects: [
            {
                id: 'ledger', name: 'Ledger', enabled: true, status: 'active', weight: 3, weightRevision: 1,
                notes: [{ noteId: 'n1', text: 'The bank rounds half to even; so do we.', addedAt: 'yesterday' }],
                tasks: [
                    task('t-import', 'Round the ledger import half to even', 'P1', 'in_progress',
                        { card: { boardState: 'working', pct: 60, ...working(20000, 'lane-ledger') } }),
                    task('t-old-layout', 'Read the old CSV layout', 'P2', 'done',
                        { card: { boardState: 'done', evidence: ['PR 41 merged', 'import suite green'],
                            mergedAt: at(3 * hour) } }),
                    task('t-reconcile', 'Reconcile March against the bank', 'P2', 'ready',
                        { card: { boardState: 'queued' } }),
                    task('t-export', 'Export for the accountant', 'P3', 'blocked',
                        { card: { boardState: 'waiting-on-you', blocker: 'Which file name does the accountant want?' } }),
                ],
            },
            {
                id: 'atlas', name: 'Atlas site', enabled: true, status: 'active', weight: 2, weightRevision: 1,
                tasks: [
                    task('t-pricing', 'New pricing page layout', 'P1', 'in_progress',
                        { card: { boardState: 'stalled', pct: 80, prUrl: 'https://git.example.invalid/atlas/pull/87',
                            ...working(40 * minute, 'lane-atlas') } }),
                    task('t-currency', 'Currency switch on the pricing page', 'P2', 'blocked',
                        { card: { boardState: 'waiting-on-you', blocker: 'Waiting for your answer on the currency' } }),
                    task('t-footer', 'Footer links to the new legal pages', 'P3', 'ready',
                        { card: { boardState: 'queued' } }),
                ],
            },
        ],
        decisions: [],
        capabilities: { priority: true, weight: true },
        generatedAt: now,
    };
}

function memory(now) {
    const original = { revision: 1, requestId: '0b8a3c3e-0000-4000-8000-000000000001', kind: 'original',
        text: 'Relaunch the pricing page with a currency switch, keeping every public URL.',
        source: 'owner:desk', evidence: [], at: new Date(now - 3 * 24 * hour).toISOString() };
    return { projectId: 'atlas', revision: 1, digest: 'a'.repeat(64), enforce: false, original, guardrails: [],
        entries: [original], goals: [], goalsHasMore: false, hasMore: false };
}

function buildRunner(now) {
    return { id: '7c1e2d3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f', revision: 3, label: 'Build runner', platform: 'linux',
        machineClass: 'vps', disposition: { kind: 'available' }, capacity: {},
        observations: { sshAt: new Date(now - 2 * hour).toISOString() }, readiness: { eligible: true, reasons: [] } };
}

function overview(now) {
    const spend = { schemaVersion: 1, status: 'available', window: { start: now - 7 * 24 * hour, end: now },
        currency: 'USD', source: 'usage-log', byProvider: {}, byAccount: {} };
    return { schemaVersion: 1, generatedAt: now, spend,
        computers: { status: 'available', rows: [buildRunner(now)] },
        work: { status: 'available', rows: [{ id: 'run-1', kind: 'native-run', status: 'running', sourceAt: now - minute,
            executionHost: { id: doubleHost, label: 'This computer' }, evidenceCurrent: true }] } };
}

// Project names a seeded computer gives its two projects in place of the ledger and the site.
const projectNames = [['harbor', 'Harbor'], ['orchard', 'Orchard'], ['beacon', 'Beacon'], ['quarry', 'Quarry'],
    ['lumen', 'Lumen'], ['tidewater', 'Tidewater'], ['cobalt', 'Cobalt'], ['meridian', 'Meridian'],
    ['juniper', 'Juniper'], ['saffron', 'Saffron'], ['kestrel', 'Kestrel'], ['fieldnotes', 'Field notes']];

// The two projects of a seed, different from each other.
function projectsOf(seed) {
    const first = seed % projectNames.length;
    const second = (first + 1 + Math.floor(seed / projectNames.length) % (projectNames.length - 1)) % projectNames.length;
    return [projectNames[first], projectNames[second]];
}

// A control call's argument with the ledger and the site under the seed's project names.
function renamed(argument, seed) {
    const [[ledgerSlug, ledgerName], [siteSlug, siteName]] = projectsOf(seed);
    const text = JSON.stringify(argument)
        .replace(/Atlas site/g, siteName).replace(/\bAtlas\b/g, siteName).replace(/\batlas\b/g, siteSlug)
        .replace(/\bLedger\b/g, ledgerName).replace(/\bledger\b/g, ledgerSlug);
    return JSON.parse(text);
}

// While a computer is scripted: its id on the wire, its seed, and the questions its feed serves.
const scripted = { hostId: null, seed: null, questions: null, provenAgo: {} };

function scriptedComputer(controls, body) {
    const now = Date.now();
    if (typeof body.hostId !== 'string' || !/^[0-9a-f]{8}-([0-9a-f]{4}-){3}[0-9a-f]{12}$/i.test(body.hostId))
        return { ok: false, control: 'POST /scripted/computer', answer: 'hostId must be UUID text' };
    const calls = [];
    const call = (control, argument) => calls.push([control, argument]);
    const load = busy.loadOf(body.load);
    const busySessions = busy.sessions(load ? load.sessions : 0, now, runtime.session);
    const busyQuestions = busy.questions(load ? load.questions : 0, now);

    // The sessions: the running lead first (its conversation takes the owner's messages, three
    // minutes apart, the next one due now), then the richer feeds over the mixed set it came with,
    // then the managed Zorevu sessions beside it.
    const said = leadConversation();
    call('POST /feeds/mixed', { runningLead: true, texts: said, startedAt: now - (said.length + 1) * 3 * minute,
        stepMs: 3 * minute });
    // The runtime's event log without the gap the double keeps by default.
    call('POST /runtime/log', { events: [1, 2, 3, 4, 5, 6], gaps: [], highWatermark: 6, oldestSeq: 1 });
    if (load)
        call('POST /runtime/sessions/add', { sessions: busySessions.runtime, pageSize: 500 });
    call('POST /feeds/inventory', { sessions: [...inventory(now), ...busySessions.inventory],
        coverage: [{ source: 'zorevu', status: 'complete' }, { source: 'codex-processes', status: 'complete' }] });
    call('POST /feeds/agents', { agents: [...agents(now), ...busySessions.agents] });
    call('POST /managed/sessions', { sessions: [
        { nativeId: 'm-ledger', state: 'working', kind: 'worker', project: 'ledger', turnId: 'turn-3',
            createdAt: now - 50 * minute, updatedAt: now - 20000,
            metadata: { title: 'Round the ledger import half to even', aliases: ['managed:m-ledger'] } },
        { nativeId: 'm-atlas', state: 'idle', kind: 'worker', project: 'atlas', turnId: 'turn-2',
            createdAt: now - 2 * hour, updatedAt: now - 4 * minute,
            metadata: { title: 'New pricing page layout', aliases: ['managed:m-atlas'] } },
    ] });
    call('POST /managed/transcript', { nativeId: 'm-ledger', messages: transcript('m-ledger', [
        'Make the importer round half to even, as the bank does.',
        'Done in parse_amount(); two fixtures used half-up, so I regenerated them from the bank export.',
        'Run the whole import suite against March.',
        'Running it now: 212 of 214 pass so far.',
        'Tell me when March reconciles.',
        'Working on the last two: both are refunds booked a day late.',
    ], now) });
    call('POST /managed/transcript', { nativeId: 'm-atlas', messages: transcript('m-atlas', [
        'Build the new pricing page from the sketch in docs/pricing.',
        'The layout is in place, with three plans and a comparison table. Deploy a preview?',
        'Yes, to staging only.',
        'I need to run the preview build first.',
    ], now) });
    call('POST /managed/approval', { nativeId: 'm-atlas', approval: { tool: 'Bash' },
        input: { command: 'npm run build:preview -- --target staging' } });

    // Three questions waiting: two proven live by their sessions, one not yet.
    const currency = question('q-currency', 'Pricing page currency',
        'Show prices in the visitor\u2019s own currency?', 'atlas', true, now);
    const refunds = question('q-refunds', 'Late refunds in March',
        'Book the two late March refunds on the bank\u2019s date?', 'ledger', true, now);
    const naming = question('q-naming', 'Export file name', 'Rename the accountant\u2019s export to accountant.csv?',
        'ledger', false, now);
    scripted.questions = [currency, refunds, naming, ...busyQuestions.rows];
    scripted.provenAgo = { 'q-currency': 0, 'q-refunds': 0,
        ...Object.fromEntries(busyQuestions.rows.map((row) => [row.id, 0])) };
    call('POST /attention/feed', { items: scripted.questions, provenAgo: scripted.provenAgo });
    // Answers complete at once; the answered question then leaves the feed (the route below).
    call('POST /runtime/answer-state', { state: 'completed' });
    call('POST /attention/details', { details: {
        'q-currency': detail(currency, 'Which currency should the pricing page show?',
            ['The visitor\u2019s, by country', 'Always US dollars'], now),
        'q-refunds': detail(refunds, 'Which date is a late refund booked on?', ['The bank\u2019s date', 'The day it arrives'],
            now),
        'q-naming': detail(naming, 'Rename the export?', ['Yes, accountant.csv', 'Keep the dated name'], now),
        ...busyQuestions.details,
    } });

    // Today's reads and the work board, as the owner's.
    call('POST /dashboard/access', { receipt: { hostId: doubleHost, access: 'owner' } });
    call('POST /dashboard/documents', {
        'dashboard/overview': overview(now),
        'driver/account-capacity': { schemaVersion: 1, generatedAt: now, accounts: [] },
        'work/unfinished': { generatedAt: now, stallAfterSeconds: 1800, source: 'board', tasks: [] },
    });
    const books = ledger(now);
    if (load)
        books.projects.push(...busy.projects(load.cards, now));
    call('POST /portfolio/ledger', books);
    call('POST /portfolio/memory', { projectId: 'atlas', memory: memory(now) });
    call('POST /projects', { projects: [
        { slug: 'ledger', name: 'Ledger', path: '/work/ledger', purpose: 'The books',
            taskCounts: { todo: 1, doing: 1, done: 1, tested: 0 } },
        { slug: 'atlas', name: 'Atlas site', path: '/work/atlas', purpose: 'The public site',
            taskCounts: { todo: 1, doing: 1, done: 0, tested: 0 } },
    ] });

    // Settings: the accounts and their setup, a paired phone and a build machine; the automation
    // driver keeps the double's own profiles, accounts and runs.
    call('POST /devices', { hostId: doubleHost });
    call('POST /accounts/computer', { hostId: doubleHost });
    call('POST /account-setup/state', { hostId: doubleHost });
    call('POST /devices/paired', { devices: [{ name: 'Owner\u2019s phone', createdAt: new Date(now - 9 * 24 * hour).toISOString() }] });
    call('POST /compute/hosts', { hosts: [buildRunner(now)] });

    const seeded = Number.isInteger(body.seed) && body.seed >= 0;
    if (seeded)
        scripted.questions = scripted.questions.map((row) => renamed(row, body.seed));
    for (const [control, given] of calls) {
        if (!controls[control])
            return { ok: false, control, answer: 'no such control' };
        const argument = seeded ? renamed(given, body.seed) : given;
        const answer = controls[control](argument);
        if (answer && answer.ok === false)
            return { ok: false, control, answer };
    }
    scripted.hostId = body.hostId;
    scripted.seed = seeded ? body.seed : null;
    if (load)
        busy.startEvents(websocket, load.eventEveryMs, load.phaseMs, load.sessions);
    return { ok: true };
}

// A question that joins the feed as the scripted ones do, under the seed's names.
function addQuestion(controls, row, detailOf) {
    const named = scripted.seed === null ? [row, detailOf] : renamed([row, detailOf], scripted.seed);
    scripted.questions = [...(scripted.questions || []), named[0]];
    scripted.provenAgo = { ...scripted.provenAgo, [row.id]: 0 };
    controls['POST /attention/feed']({ items: scripted.questions, provenAgo: scripted.provenAgo });
    controls['POST /attention/details']({ details: { [row.id]: named[1] } });
}

// A route that meets the scripted computer under the paired computer's id on the wire.
function onTheWire(route) {
    return {
        ...route,
        handle: (context) => {
            if (!scripted.hostId)
                return route.handle(context);
            const wire = new RegExp(scripted.hostId, 'gi');  // hexadecimal digits and hyphens only
            const inside = { ...context, body: Buffer.from(context.body.toString('utf8').replace(wire, doubleHost)),
                url: new URL(context.url.href.replace(wire, doubleHost)) };
            const reply = route.handle(inside);
            if (!reply || reply.json === undefined)
                return reply;
            const json = JSON.parse(JSON.stringify(reply.json).replaceAll(JSON.stringify(doubleHost),
                JSON.stringify(scripted.hostId)));
            return { ...reply, json };
        },
    };
}

function register(exported, routes) {
    const { controls } = exported;
    controls['POST /scripted/computer'] = (body) => scriptedComputer(controls, body || {});
    busy.register(controls, websocket, (row, detailOf) => addQuestion(controls, row, detailOf));
    exported.resets.push(() => {
        scripted.hostId = null;
        scripted.seed = null;
        scripted.questions = null;
        scripted.provenAgo = {};
        busy.reset();
    });
    // As the computer's own gateway does, an answered question is no longer waiting.
    const answer = routes['POST /v1/attention/:id/answer'];
    routes['POST /v1/attention/:id/answer'] = {
        ...answer,
        handle: (context) => {
            const reply = answer.handle(context);
            const receipt = reply && reply.json && reply.json.receipt;
            if (scripted.questions && receipt && receipt.state === 'completed') {
                scripted.questions = scripted.questions.filter((row) => row.id !== context.params.id);
                controls['POST /attention/feed']({ items: scripted.questions, provenAgo: scripted.provenAgo });
            }
            return reply;
        },
    };
    for (const key of Object.keys(routes))
        routes[key] = onTheWire(routes[key]);
}

module.exports = { register };
