'use strict';

// Launchers that start a main conversation, served beside the sessions already set (for example by
// /lead/sessions). Receipts of their start operations, with "threadKept" results or refusal reasons,
// are scripted through /lead/receipts as for any other action.
//
// Control (on the control listener):
//   POST /lead/launchers     {"kinds": ["ondrel", "velka", "lead"], "metadata": {kind: {key: value or
//                            null}}}: adds one launcher of each kind (provider "ondrel-lead-launcher",
//                            "velka-main-control" or "ravlin-lead-launcher", native id "launcher")
//                            to the runtime sessions, replacing an earlier launcher of that kind; a
//                            metadata value given as null is removed. Answers {"sessions": [...]} as
//                            served.

const runtime = require('./runtime-routes.js');

const launchers = {
    ondrel: { provider: 'ondrel-lead-launcher', metadata: { actions: ['ondrel.start'], title: 'Ondrel', capabilities: ['effort'],
        accounts: ['ondrel-account'],
        models: [{ id: 'ondrel-pro', name: 'Ondrel Pro',
            efforts: { 'ondrel-account': ['low', 'medium', 'high', 'xhigh'] } }] } },
    velka: { provider: 'velka-main-control', metadata: { actions: ['velka.start'], title: 'Velka',
        accounts: [{ id: 'velka-account' }],
        choices: [{ account: 'velka-account', model: 'velka-large', effort: 'high', verified: false }] } },
    lead: { provider: 'ravlin-lead-launcher', metadata: { actions: ['lead.start'], title: 'Lead',
        account: 'lead-account', seats: [{ name: 'lead-account', eligible: true }, { name: 'spare-seat', eligible: true }] } },
};

function launcher(kind, metadata = {}) {
    const { provider, metadata: defaults } = launchers[kind];
    const merged = { ...defaults, ...metadata };
    for (const key of Object.keys(merged)) {
        if (merged[key] === null)
            delete merged[key];
    }
    return runtime.session(provider, 'launcher', merged);
}

const controls = {
    'POST /lead/launchers': (body) => {
        const kinds = (Array.isArray(body.kinds) ? body.kinds : Object.keys(launchers)).filter((k) => launchers[k]);
        const added = kinds.map((kind) => launcher(kind, (body.metadata || {})[kind]));
        const providers = new Set(added.map((s) => s.identity.provider));
        const sessions = [...runtime.servedSessions().filter((s) => !providers.has(s.identity.provider)), ...added];
        runtime.setSessions(sessions);
        return { sessions };
    },
};

module.exports = { routes: {}, controls, reset: () => {} };
