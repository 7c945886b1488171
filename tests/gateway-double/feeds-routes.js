'use strict';

// The session feeds of the double: the session inventory and the agent list, each served as the
// test set it (the runtime sessions are the runtime service's, in runtime-routes.js). The control
// channel's /reset brings back the defaults.
//
// Control (on the control listener):
//   POST /feeds/inventory  replaces the inventory: {"sessions": [...], "coverage": [...]}; coverage
//                          is kept as it was when absent
//   POST /feeds/agents     replaces the agent list: {"agents": [...]}
//   POST /feeds/mixed      sets the inventory, the agents and the runtime sessions to the mixed
//                          set below and answers it: {"inventory", "agents", "runtimeSessions"};
//                          with {"runningLead": true, "messages": 3} its lead runs and takes
//                          messages, over a stored conversation of that many messages; "texts":
//                          [...] gives the conversation those messages instead, the owner's first,
//                          and "startedAt", "stepMs" their times (as POST /lead/conversation)
//   GET  /feeds            {"inventory", "agents"} as served now

const runtime = require('./runtime-routes.js');
const lead = require('./lead-routes.js');

const defaultCoverage = [{ source: 'workers', status: 'partial', reason: 'double' }];

let inventory;
let agents;

function reset() {
    inventory = { sessions: [], coverage: defaultCoverage };
    agents = [];
}

// One computer's sessions as its three feeds report them:
// - an alias chain across the feeds: the inventory row and the agent row share "zorevu:chain-a",
//   the agent row and the runtime session share "lane:chain-b";
// - a Codex process the computer only detected, named by its process key in both the inventory
//   and the agent list;
// - a launcher and a "ravlin-lead" session among the runtime sessions; when `runningLead` is set it
//   runs, takes messages ("sendEnabled", "lead.send") and has a conversation of `messages` messages,
//   on the thread and account the activity feed serves by default.
const leadRunning = { state: 'running', sendEnabled: true, account: 'lead-account', threadId: 'lead-thread',
    title: 'Lead' };

function mixed({ runningLead = false, messages = 3, texts = null, startedAt, stepMs } = {}) {
    const start = 1775000000000;
    const processKey = `process:codex:7788:${start + 100}`;
    const inventorySessions = [
        {
            id: 'inv-chain', kind: 'zorevu-cli', engine: { id: 'zorevu', label: 'Zorevu', model: 'ondrel-4' },
            title: 'Refactor the ledger', project: { slug: 'ledger', path: '/work/ledger' }, status: 'working',
            state: 'working', startedTs: start, lastActivityTs: start + 60000, pid: 4101,
            aliases: ['zorevu:chain-a'], observation: 'live',
        },
        {
            id: 'proc-7788', kind: 'detected-process', engine: { id: 'codex', label: 'Codex' }, title: 'codex',
            status: 'working', state: 'working', startedTs: start + 100, pid: 7788, aliases: [processKey],
            observation: 'unresolved',
        },
    ];
    const agentRows = [
        {
            id: 'agent-chain', kind: 'zorevu', worker: 'zorevu', model: 'ondrel-4', billing: 'subscription',
            project: { slug: 'ledger', path: '/work/ledger' }, task: 'Refactor the ledger', state: 'running',
            startedAt: start, lastActivityAt: start + 61000, aliases: ['zorevu:chain-a', 'lane:chain-b'],
            observation: 'live',
        },
        {
            id: 'agent-proc-7788', kind: 'codex', billing: 'subscription', project: {}, state: 'unknown',
            startedAt: start + 100, pid: 7788, aliases: [processKey], observation: 'unresolved',
        },
    ];
    const runtimeSessions = [
        runtime.session('managed-zorevu', 'chain', { kind: 'worker', aliases: ['lane:chain-b'],
            actions: ['turn.send', 'turn.interrupt'], generationVerified: true }, { createdAt: start,
            updatedAt: start + 62000, active: true }),
        runtime.session('managed-zorevu-launcher', 'launcher-1', { kind: 'launcher' }, { createdAt: start + 5,
            updatedAt: start + 5, active: true }),
        runtime.session('ravlin-lead', 'lead-main', { kind: 'lead', aliases: ['lead:main'],
            actions: ['lead.send', 'stop'], ...(runningLead ? leadRunning : {}) },
        { createdAt: start + 10, updatedAt: start + 63000, active: true }),
    ];
    if (runningLead) {
        lead.takeMessages({ provider: 'ravlin-lead', nativeId: 'lead-main', threadId: leadRunning.threadId,
            account: leadRunning.account, count: texts ? texts.length : messages, texts, startedAt, stepMs });
    }
    return { inventory: { sessions: inventorySessions, coverage: defaultCoverage }, agents: agentRows,
        runtimeSessions };
}

const routes = {
    'GET /v1/sessions/inventory': {
        auth: true,
        handle: () => ({ json: inventory }),
    },
    'GET /v1/agents': {
        auth: true,
        handle: () => ({ json: { agents } }),
    },
};

const controls = {
    'POST /feeds/inventory': (body) => {
        inventory = { sessions: Array.isArray(body.sessions) ? body.sessions : [],
            coverage: Array.isArray(body.coverage) ? body.coverage : inventory.coverage };
        return { ok: true };
    },
    'POST /feeds/agents': (body) => {
        agents = Array.isArray(body.agents) ? body.agents : [];
        return { ok: true };
    },
    'POST /feeds/mixed': (body) => {
        const set = mixed({ runningLead: Boolean(body && body.runningLead),
            messages: body && Number.isInteger(body.messages) ? body.messages : 3,
            texts: body && Array.isArray(body.texts) ? body.texts.map(String) : null,
            startedAt: body && body.startedAt, stepMs: body && body.stepMs });
        inventory = set.inventory;
        agents = set.agents;
        runtime.setSessions(set.runtimeSessions);
        return set;
    },
    'GET /feeds': () => ({ inventory, agents }),
};

reset();

module.exports = { routes, controls, reset };
