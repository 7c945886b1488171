'use strict';

// The work of a busy computer, beside what the scripted computer holds, for the benchmark that
// follows the desk as the owner's computers grow: more sessions in the three feeds (each one
// session of the computer, its inventory row, agent row and runtime record sharing aliases), more
// questions waiting (each proven live at every read, with a detail to answer), more cards on the
// work board (over projects of their own beside the scripted two), and a live socket that sends an
// event at a steady pace. A question can also be raised at once, as a session that just asked.
//
// The builders are plain functions of a count and "now"; the scripted computer adds what they
// make to its own control calls (POST /scripted/computer {"load": {...}}), so its project names
// apply to them as to the rest. The events and the raised questions are this module's:
//
// Control (on the control listener):
//   POST /scripted/raise   {"id"?, "expiresInMs"?}: a question waiting from now on, proven live and
//                          due to expire that long from now (ten minutes unless given; the other
//                          questions never do), joins the feed, and a "decisions.delta" event goes
//                          out on every open socket of this computer; answers {"id", "sockets": the
//                          number of sockets it went out on}

const minute = 60000;
const hour = 60 * minute;

const doubleHost = 'gw-double';

// A worker's title, so that a list of two hundred does not read as one line repeated.
const chores = ['Split the importer into stages', 'Cache the rendered invoices', 'Retry the webhook on a 502',
    'Move the nightly job to the new runner', 'Name the pricing experiments', 'Trim the log retention',
    'Check the currency rounding', 'Port the reports to the new schema', 'Clear the flaky login test',
    'Draft the release notes'];

// The two projects the scripted computer names (renamed with its seed as the rest is) and the
// projects a busy computer has beside them.
const scriptedProjects = [['ledger', 'Ledger'], ['atlas', 'Atlas site']];
function projectOf(index) {
    return index < scriptedProjects.length ? scriptedProjects[index] : [`work-${index + 1}`, `Work ${index + 1}`];
}

// `count` sessions of the computer as its three feeds report them.
function sessions(count, now, session) {
    const inventory = [];
    const agents = [];
    const runtime = [];
    for (let i = 0; i < count; i += 1) {
        const [slug] = projectOf(i % 6);
        const title = `${chores[i % chores.length]} (${i + 1})`;
        const working = i % 3 !== 2;
        const startedAt = now - (i + 2) * 7 * minute;
        const lastActivity = now - (i % 40) * 15000;
        const cli = `zorevu:busy-${i}`;
        const lane = `lane:busy-${i}`;
        inventory.push({
            id: `inv-busy-${i}`, kind: 'zorevu-cli', engine: { id: 'zorevu', label: 'Zorevu', model: 'ondrel-4' },
            title, project: { slug, path: `/work/${slug}` }, status: working ? 'working' : 'waiting',
            state: working ? 'working' : 'waiting', startedTs: startedAt, lastActivityTs: lastActivity,
            pid: 5000 + i, aliases: [cli], observation: 'live',
        });
        agents.push({
            id: `agent-busy-${i}`, kind: 'zorevu', worker: 'zorevu', model: 'ondrel-4', billing: 'subscription',
            project: { slug, path: `/work/${slug}` }, task: title, state: 'running', startedAt,
            lastActivityAt: lastActivity, aliases: [cli, lane], observation: 'live',
        });
        runtime.push(session('acp', `busy-${i}`, { kind: 'worker', title, aliases: [lane],
            actions: ['turn.send', 'turn.interrupt'] }, { createdAt: startedAt, updatedAt: lastActivity, active: working }));
    }
    return { inventory, agents, runtime };
}

// A question waiting in a session of the computer, proven live at every read.
function question(id, title, summary, project, now, extra = {}) {
    return { id, revision: 'r1', hostId: doubleHost, source: 'managed', requestId: id, kind: 'question',
        status: 'waiting', title, summary, updatedAt: now, aliases: [], replyKind: 'managed', detailAvailable: true,
        project, provenance: { scope: 'live-session', verifiedAt: 0, basis: 'owned-provider-request' }, ...extra };
}

function detail(row, now) {
    return {
        item: row,
        questions: [{ id: `${row.id}-q`, rawKey: `${row.id}-q`, prompt: row.summary, multiSelect: false,
            allowFreeText: false, isSecret: false,
            choices: ['Yes', 'No'].map((label, i) => ({ id: `choice-${i}`, rawValue: label, label })) }],
        originalDetails: {}, truncated: false, containsSecret: false, transient: true,
        reply: { kind: 'attention', action: 'attention.answer',
            target: { hostId: doubleHost, provider: 'attention', nativeId: row.id, generation: row.revision },
            revision: row.revision, transientRequired: true, expiresAt: now + 24 * hour },
    };
}

// `count` more questions, asked over the last hours.
function questions(count, now) {
    const rows = [];
    for (let i = 0; i < count; i += 1) {
        const [slug] = projectOf(i % 6);
        rows.push(question(`q-busy-${i}`, `${chores[i % chores.length]}?`,
            `Go ahead with \u201c${chores[i % chores.length].toLowerCase()}\u201d as planned (${i + 1})?`, slug,
            now - (i + 1) * 11 * minute, { createdAt: now - (i + 1) * 11 * minute }));
    }
    return { rows, details: Object.fromEntries(rows.map((row) => [row.id, detail(row, now)])) };
}

// Projects of their own holding `cards` more cards of the work board, in every lane.
function projects(cards, now) {
    const at = (ago) => new Date(now - ago).toISOString();
    const lanes = [
        ['in_progress', (i) => ({ boardState: 'working', pct: (i * 7) % 100, laneId: `lane-busy-${i}`, worker: 'zorevu',
            model: 'ondrel-4', account: 'default', heartbeatAt: at(20000), heartbeatAgeSec: 20, lastBeatAt: at(20000) })],
        ['ready', () => ({ boardState: 'queued' })],
        ['done', (i) => ({ boardState: 'done', evidence: [`PR ${100 + i} merged`], mergedAt: at((i % 20) * hour) })],
        ['blocked', () => ({ boardState: 'waiting-on-you', blocker: 'Which of the two layouts?' })],
        ['in_progress', (i) => ({ boardState: 'stalled', pct: 40, laneId: `lane-busy-${i}`, worker: 'zorevu',
            model: 'ondrel-4', account: 'default', heartbeatAt: at(50 * minute), heartbeatAgeSec: 3000,
            lastBeatAt: at(50 * minute) })],
        ['ready', () => ({ boardState: 'queued' })],
    ];
    const perProject = 50;
    const made = [];
    for (let start = 0; start < cards; start += perProject) {
        const index = made.length + scriptedProjects.length;
        const [id, name] = projectOf(index);
        const tasks = [];
        for (let i = start; i < Math.min(cards, start + perProject); i += 1) {
            const [status, card] = lanes[i % lanes.length];
            tasks.push({ id: `t-busy-${i}`, title: `${chores[i % chores.length]} (${i + 1})`,
                priority: ['P1', 'P2', 'P3'][i % 3], priorityRevision: 1, status, card: card(i) });
        }
        made.push({ id, name, enabled: true, status: 'active', weight: 1 + (index % 3), weightRevision: 1, tasks });
    }
    return made;
}

// What one call asks for: whole numbers in range, or nothing of that part.
function loadOf(body) {
    if (!body || typeof body !== 'object')
        return null;
    const whole = (value, most) => (Number.isInteger(value) && value >= 0 && value <= most ? value : 0);
    return { sessions: whole(body.sessions, 2000), questions: whole(body.questions, 500), cards: whole(body.cards, 8000),
        eventEveryMs: whole(body.eventEveryMs, 3600000), phaseMs: whole(body.phaseMs, 3600000) };
}

// The steady events of the live socket: a chunk of a session's output every `everyMs`, first
// after `phaseMs`, so that many computers do not all speak in the same millisecond.
let ticker = null;
let firstTick = null;
function startEvents(websocket, everyMs, phaseMs, sessionCount) {
    stopEvents();
    if (!everyMs)
        return;
    let n = 0;
    const tick = () => {
        const id = `busy-${n % Math.max(1, sessionCount)}`;
        const chunk = `\u001b[32m\u2713\u001b[0m step ${n + 1}: ${chores[n % chores.length].toLowerCase()}\r\n`;
        websocket.controls['POST /ws/send']({ frames: [{ json: { t: 'session.output', id, chunk } }] });
        n += 1;
    };
    firstTick = setTimeout(() => {
        firstTick = null;
        tick();
        ticker = setInterval(tick, everyMs);
        ticker.unref();
    }, phaseMs);
    firstTick.unref();
}

function stopEvents() {
    if (firstTick)
        clearTimeout(firstTick);
    if (ticker)
        clearInterval(ticker);
    firstTick = null;
    ticker = null;
}

let raised = 0;

// A question asked just now; the sooner it expires, the higher it stands in the owner's list.
function raisedQuestion(id, now, expiresInMs) {
    const [slug] = projectOf(raised % 2);
    return question(id, 'Deploy the preview now?', `Deploy the preview of build ${raised} to staging now?`, slug, now,
        { createdAt: now, expiresAt: now + expiresInMs });
}

function register(controls, websocket, addQuestion) {
    controls['POST /scripted/raise'] = (body) => {
        const now = Date.now();
        raised += 1;
        const id = body && typeof body.id === 'string' ? body.id : `q-raised-${raised}`;
        const expiresInMs = body && Number.isInteger(body.expiresInMs) && body.expiresInMs > 0 ? body.expiresInMs
            : 10 * minute;
        const row = raisedQuestion(id, now, expiresInMs);
        addQuestion(row, detail(row, now));
        const { sent } = websocket.controls['POST /ws/send']({ frames: [{ json: { t: 'decisions.delta' } }] });
        return { id, sockets: sent };
    };
}

function reset() {
    stopEvents();
    raised = 0;
}

module.exports = { sessions, questions, projects, loadOf, startEvents, stopEvents, register, reset };
