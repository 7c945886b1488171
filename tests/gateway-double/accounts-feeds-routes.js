'use strict';

// The accounts feeds of a named computer, as the accounts screen reads them: its provider
// catalogue, Codex accounts, managed Zorevu options and usage snapshot, each a document made for
// the computer's host id. Kept in memory; the control channel's /reset forgets the computer.
//
// Until a test names the computer these routes stay out of the way: providers, codex/accounts and
// runtime/managed/options answer as the routes registered before them do, usage/snapshot 404.
//
// Reads (the run's bearer token required, else 401):
//   GET providers                {protocolVersion 1, hostId, launcher ("acp-launcher" of the host),
//                                catalog (Codex, Zorevu Code), accounts (one of each)}
//   GET codex/accounts           {protocolVersion 1, hostId, accounts: one connected account whose
//                                launcher is its "codex-account" session on the host}
//   GET runtime/managed/options  two Zorevu accounts, one project, two models
//   GET usage/snapshot           two lanes (a subscription with two windows, a metered balance)
//
// Control (on the control listener):
//   POST /accounts/computer   {"hostId", "now"?: ms since 1970 (default: the real time)}: names the
//                             computer the documents are made for; {} forgets it
//   POST /accounts/documents  {"<feed>": document or null, ...}: replaces a feed's document (feed as
//                             above, e.g. "usage/snapshot"); null answers 404
//   POST /accounts/fault      {"feed": "<feed>" | "*", "kind", "times": 1 (0 = every one), "port"?}:
//                             the next matching read(s) meet the fault. kinds:
//                               "protocol2"     the document with protocolVersion 2 (providers,
//                                               codex/accounts)
//                               "catalogue65"   providers with 65 catalogue entries
//                               "duplicateIds"  two entries sharing an id: provider accounts,
//                                               Codex accounts, Zorevu account names, usage lanes
//                               "lanes33"       a usage snapshot of 33 lanes
//                               "status"        {"status": 500}: a refusal with a JSON error body
//                               "slow"          {"delayMs": 2000}: the document, that much later
//                               "stall"         no answer at all
//   GET  /accounts            {"hostId", "reads": {feed: count}}

const faultKit = require('./fault-kit.js');

const feeds = ['providers', 'codex/accounts', 'runtime/managed/options', 'usage/snapshot'];

let computer;   // { hostId, now } once named
let documents;  // feed -> document or null, set by a test
let faults;
let reads;

function reset() {
    computer = null;
    documents = {};
    faults = [];
    reads = {};
}

function now() {
    return computer.now !== null ? computer.now : Date.now();
}

function catalogEntry(id, name, adapter) {
    return { id, name, route: id, adapter, officialDocs: `https://docs.example.invalid/${id}`, notes: '' };
}

function providerAccount(id, provider, label, funding) {
    const checkedAt = now() - 60000;
    return {
        id, provider, label,
        installation: { status: 'installed', version: '1.4.2' },
        login: { status: 'ready', checkedAt },
        funding,
        execution: { status: 'available', reason: '' },
        quota: { status: 'known', remaining: 58, resetAt: now() + 3600000, checkedAt, unit: 'percent' },
        capabilities: { sessions: { status: 'available', reason: '' } },
    };
}

function providers() {
    const { hostId } = computer;
    return {
        protocolVersion: 1,
        hostId,
        launcher: { hostId, provider: 'acp-launcher', nativeId: 'acp-launcher', generation: 'boot-1' },
        catalog: [catalogEntry('codex', 'Codex', 'existing'), catalogEntry('zorevu', 'Zorevu Code', 'acp-v1')],
        accounts: [providerAccount('codex-main', 'codex', 'Codex main', 'chatgpt-subscription'),
            providerAccount('zorevu-pro', 'zorevu', 'Zorevu Pro', 'subscription')],
    };
}

function codexAccount(accountId, label) {
    const { hostId } = computer;
    return {
        accountId, label, state: 'connected', connected: true,
        launcher: { hostId, provider: 'codex-account', nativeId: accountId, generation: 'session-1' },
        models: [{ id: 'gpt-5-codex', model: 'gpt-5-codex', displayName: 'GPT-5 Codex', isDefault: true,
            inputModalities: ['text'], defaultReasoningEffort: 'medium',
            supportedReasoningEfforts: [{ reasoningEffort: 'medium', description: 'Balanced' }] }],
        capabilities: { namespaceTools: true, imageGeneration: false, webSearch: true },
    };
}

function codexAccounts() {
    return { protocolVersion: 1, hostId: computer.hostId, accounts: [codexAccount('codex-main', 'Codex main')] };
}

function managedOptions() {
    return {
        accounts: [{ name: 'default', models: ['zorevu-large', 'zorevu-small'] }, { name: 'team' }],
        projects: [{ slug: 'pelorin', name: 'Pelorin' }],
        models: ['zorevu-large', 'zorevu-small'],
        modelSelection: 'account',
    };
}

function lane(id, label) {
    return { id, label, kind: 'metered', status: 'ok', balance: { amount: 12.5, currency: 'USD' }, fetched_at: now() };
}

function usageSnapshot() {
    return {
        lanes: [
            { id: 'codex-main', label: 'Codex main', kind: 'subscription', status: 'ok', utilization_pct: 42,
                windows: [{ name: '5h', pct: 42, resets_at: now() + 3600000 },
                    { name: 'weekly', pct: 18, resets_at: now() + 3 * 86400000 }],
                fetched_at: now() },
            lane('openai-api', 'OpenAI API'),
        ],
        generated_at: now(),
    };
}

const made = {
    'providers': providers,
    'codex/accounts': codexAccounts,
    'runtime/managed/options': managedOptions,
    'usage/snapshot': usageSnapshot,
};

// The feed's document as the fault changes it, or null when the fault does not apply to it.
function faulted(feed, kind, document) {
    switch (kind) {
    case 'protocol2':
        return feed === 'providers' || feed === 'codex/accounts' ? { ...document, protocolVersion: 2 } : null;
    case 'catalogue65': {
        if (feed !== 'providers')
            return null;
        const catalog = [...document.catalog];
        for (let i = catalog.length; i < 65; i += 1)
            catalog.push(catalogEntry(`provider-${i}`, `Provider ${i}`, 'catalog-only'));
        return { ...document, catalog };
    }
    case 'duplicateIds':
        switch (feed) {
        case 'providers':
            return { ...document, accounts: [...document.accounts, document.accounts[0]] };
        case 'codex/accounts':
            return { ...document, accounts: [...document.accounts, document.accounts[0]] };
        case 'runtime/managed/options':
            return { ...document, accounts: [...document.accounts, { name: document.accounts[0].name }] };
        default:
            return { ...document, lanes: [...document.lanes, document.lanes[0]] };
        }
    case 'lanes33': {
        if (feed !== 'usage/snapshot')
            return null;
        const lanes = [];
        for (let i = 0; i < 33; i += 1)
            lanes.push(lane(`lane-${i}`, `Lane ${i}`));
        return { ...document, lanes };
    }
    default:
        return null;
    }
}

function read(feed, before) {
    return (context) => {
        if (!computer) {
            if (!before)
                return { status: 404, json: { error: 'not found' } };
            if (before.auth && !context.admitted)
                return { status: 401, json: { error: 'unauthorized' } };
            return before.handle(context);
        }
        if (!context.admitted)
            return { status: 401, json: { error: 'unauthorized' } };
        reads[feed] = (reads[feed] || 0) + 1;
        const set = Object.prototype.hasOwnProperty.call(documents, feed);
        const document = set ? documents[feed] : made[feed]();
        const fault = faultKit.takeFault(faults, context.req, (f) => f.feed === '*' || f.feed === feed);
        if (fault) {
            switch (fault.kind) {
            case 'status':
                return { status: fault.status || 500, json: { error: 'The feed failed.' } };
            case 'stall':
                return { stall: 'beforeHeaders' };
            case 'slow':
                if (document === null)
                    return { status: 404, json: { error: 'not found' }, delayMs: fault.delayMs || 2000 };
                return { json: document, delayMs: fault.delayMs || 2000 };
            default: {
                const changed = document ? faulted(feed, fault.kind, document) : null;
                if (changed)
                    return { json: changed };
            }
            }
        }
        if (document === null)
            return { status: 404, json: { error: 'not found' } };
        return { json: document };
    };
}

// The table's routes joined with these; each feed goes to the route it replaces until a test
// names the computer.
function routes(existing) {
    const own = {};
    for (const feed of feeds)
        own[`GET /v1/${feed}`] = { auth: false, handle: read(feed, existing[`GET /v1/${feed}`]) };
    return own;
}

const controls = {
    'POST /accounts/computer': (body) => {
        computer = body && body.hostId ? { hostId: String(body.hostId),
            now: typeof body.now === 'number' ? body.now : null } : null;
        return { ok: true };
    },
    'POST /accounts/documents': (body) => {
        for (const [feed, document] of Object.entries(body))
            documents[feed] = document;
        return { ok: true };
    },
    'POST /accounts/fault': (body) => {
        faults.push({ ...body, feed: body.feed || '*', times: body.times === undefined ? 1 : body.times });
        return { ok: true };
    },
    'GET /accounts': () => ({ hostId: computer ? computer.hostId : null, reads }),
};

reset();

module.exports = { routes, controls, reset };
