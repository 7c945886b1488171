'use strict';

// The gateway's own routes, as far as tests need them. One table: each key is "METHOD /path",
// where a path segment written ":name" matches any one segment and is handed to the handler in
// `params`. A handler gets { req, body, params, url, token (the run's bearer token) } and returns a
// reply (see README.md for the reply fields). `auth: true` answers 401 unless the request carries
// the double's bearer token, or a paired device's on a route of `servedToDevices` (a device's
// token elsewhere is answered 403).
//
// Later work adds its routes here; scripted replies from the control channel come first.

const routes = {
    'GET /v1/healthz': {
        auth: false,
        handle: () => ({ json: { ok: true, service: 'gateway-double' } }),
    },
    'POST /v1/echo': {
        auth: true,
        handle: ({ body, req }) => ({
            json: { received: body.toString('utf8'), contentType: req.headers['content-type'] || null },
        }),
    },
};

// The runtime service keeps state of its own, with its own control calls and reset.
const runtime = require('./runtime-routes.js');
Object.assign(routes, runtime.routes);

// The session inventory and the agent list, as a test sets them.
const feeds = require('./feeds-routes.js');
Object.assign(routes, feeds.routes);

// This computer's own gateway, as the desk's owner check reads it; it stands in for runtime/status
// only once a test names the gateway.
const localOwner = require('./local-owner-routes.js');
Object.assign(routes, localOwner.routes(routes));

// The device endpoints of pairing; once a test names the computer they also answer devices/self
// and runtime/status, for its owner and its paired devices.
const devices = require('./device-routes.js');
Object.assign(routes, devices.routes(routes));

// Owner requests, with receipts a test can change and faults it can arm.
const chat = require('./chat-routes.js');
Object.assign(routes, chat.routes);

// Each computer's automation driver: its readings, the recovery switch and the operations sent to it.
const driver = require('./driver-routes.js');
Object.assign(routes, driver.routes);

// What the conversation's passes over owner requests meet beyond chat-routes.js (it wraps those routes).
const ownerRequests = require('./owner-request-routes.js');
Object.assign(routes, ownerRequests.routes);

// The attention feed, item details and recommendations, as a test sets them.
const attention = require('./attention-routes.js');
Object.assign(routes, attention.routes);

// The conversation with a lead or main agent: its sessions, scripted receipts and history reads.
const lead = require('./lead-routes.js');
Object.assign(routes, lead.routes);

// The lead's activity feed, paged by cursor, with faults a test can arm.
const leadActivity = require('./lead-activity-routes.js');
Object.assign(routes, leadActivity.routes);

// A chunked body that never ends, for the body cap; its control call reports what each stream wrote.
const endlessBody = require('./endless-body-routes.js');
Object.assign(routes, endlessBody.routes);

// The dashboard's reads and the work board's task changes, with the faults a test can arm.
const dashboard = require('./dashboard-routes.js');
Object.assign(routes, dashboard.routes(routes));

// Launchers that start a main conversation, added beside the served sessions.
const mainStart = require('./main-start-routes.js');

// Launchers that report what the assistant lacks on this computer, for the checklist.
const readiness = require('./readiness-routes.js');

// The managed Zorevu runtime: launch options, launchers and managed sessions (served as runtime
// sessions), transcripts, approval details and the operations sent to them.
const managed = require('./managed-routes.js');
Object.assign(routes, managed.routes(routes));

// A computer's project ledger (board, summary, decisions, owner controls and their receipts) and
// each project's memory, with the faults a test can arm.
const portfolio = require('./portfolio-routes.js');
Object.assign(routes, portfolio.routes(routes));

// A computer's routing policy: its overview, saves, reset, previews and recent decisions, with the
// faults a test can arm.
const routing = require('./routing-routes.js');
Object.assign(routes, routing.routes());

// The project folders a computer has registered, with one repeated slug by default.
const projectFolders = require('./projects-routes.js');
Object.assign(routes, projectFolders.routes);

// Each Codex account's identity binding, and the three reads beside it wrapped for their faults;
// last, so that it wraps those reads as the routes above left them.
const codexIdentity = require('./codex-identity-routes.js');
Object.assign(routes, codexIdentity.routes(routes));

// The live event socket answers upgrades of "/v1/ws" (gateway-double.js hands them over).
const websocket = require('./websocket.js');

// What a restart of the gateway forgets: its live sockets and its runtime event log.
function restart() {
    websocket.dropAll();
    runtime.restart();
}

// What a computer serves to a device it paired: the reads of every place and the owner's own
// everyday writes (messages, answers, operations). Managing the computer (devices, invitations,
// routing, accounts, identities, the driver's settings, the portfolio's owner commands, this
// computer's own setup) stays with the owner's token.
const servedToDevices = new Set([
    'GET /v1/runtime/status', 'GET /v1/runtime/sessions', 'GET /v1/runtime/events', 'POST /v1/runtime/operations',
    'GET /v1/runtime/operations/:id',
    'GET /v1/sessions/inventory', 'GET /v1/agents', 'GET /v1/projects',
    'GET /v1/attention', 'GET /v1/attention/:id', 'POST /v1/attention/:id/answer',
    'GET /v1/attention/:id/recommendation', 'POST /v1/attention/:id/recommendation',
    'POST /v1/chat/requests', 'GET /v1/chat/requests', 'GET /v1/chat/requests/:id', 'POST /v1/chat/requests/:id/decision',
    'GET /v1/lead/history', 'GET /v1/lead/provider-history', 'GET /v1/lead/approval-input', 'GET /v1/lead/activity',
    'GET /v1/runtime/managed/history', 'GET /v1/runtime/managed/approvals/:aid',
    'GET /v1/dashboard/overview', 'GET /v1/driver/account-capacity', 'GET /v1/providers', 'GET /v1/codex/accounts',
    'GET /v1/work', 'GET /v1/work/unfinished', 'GET /v1/runtime/managed/options', 'GET /v1/usage/snapshot',
    'GET /v1/brackwell/summary', 'GET /v1/brackwell/decisions', 'GET /v1/projects/:id/memory',
    'GET /v1/routing', 'GET /v1/routing/decisions', 'POST /v1/routing/preview',
    'GET /v1/compute/hosts', 'GET /v1/account-setup', 'GET /v1/account-setup/attempts/:id',
    'GET /v1/driver', 'GET /v1/driver/runtime/options', 'GET /v1/driver/runtime/runs',
    'GET /v1/driver/runtime/runs/:id/output', 'GET /v1/driver/runtime/watchdog', 'GET /v1/driver/capacity',
    'GET /v1/driver/cloud-runs', 'GET /v1/driver/codex-identity/:account',
]);

module.exports = { routes, servedToDevices, websocket, heldByDevice: devices.heldByDevice, controls: { ...runtime.controls, ...feeds.controls, ...websocket.controls,
    ...localOwner.controls, ...devices.controls, ...chat.controls, ...attention.controls, ...lead.controls,
    ...endlessBody.controls, ...mainStart.controls, ...ownerRequests.controls, ...leadActivity.controls,
    ...readiness.controls, ...dashboard.controls, ...driver.controls, ...managed.controls, ...portfolio.controls,
    ...routing.controls, ...projectFolders.controls, ...codexIdentity.controls },
resets: [runtime.reset, feeds.reset, websocket.reset, localOwner.reset, devices.reset, chat.reset, attention.reset,
    lead.reset, endlessBody.reset, mainStart.reset, ownerRequests.reset, leadActivity.reset, dashboard.reset,
    driver.reset, managed.reset, portfolio.reset, routing.reset, projectFolders.reset, codexIdentity.reset],
restart };

// A computer's account setup: the overview, attempts begun, read, cancelled, reconciled and closed
// off by operation id, account checks and disconnections, with the faults a test can arm.
const accountSetup = require('./account-setup-routes.js');
Object.assign(routes, accountSetup.routes());
Object.assign(module.exports.controls, accountSetup.controls);
module.exports.resets.push(accountSetup.reset);

// The accounts feeds of a named computer (catalogue, Codex accounts, managed options, usage), with
// the faults a test can arm; last, so that until then each feed answers as the routes above do.
const accountsFeeds = require('./accounts-feeds-routes.js');
Object.assign(routes, accountsFeeds.routes(routes));
Object.assign(module.exports.controls, accountsFeeds.controls);
module.exports.resets.push(accountsFeeds.reset);

// The remote build machines a computer's gateway reports, with the faults a test can arm.
require('./compute-routes.js').install(routes, module.exports);

// The registry of remote build computers: registrations, enrollment changes and the two checks;
// after the list above, whose answers it joins.
const computeWrites = require('./compute-write-routes.js');
Object.assign(routes, computeWrites.routes(routes));
Object.assign(module.exports.controls, computeWrites.controls);
module.exports.resets.push(computeWrites.reset);

// How a phone reaches the computer, invitation status and invitation faults, for the phone screen.
require('./phone-routes.js').register(module.exports, routes);

// This computer's screen-control permission report, keep-awake setting and health switches.
require('./hands-routes.js').register(module.exports, routes);

// A computer with something in every place, in one control call over the controls above; last, so
// that every control it calls is there.
require('./scripted-computer.js').register(module.exports, routes);
