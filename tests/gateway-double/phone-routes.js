'use strict';

// What the phone screen asks a computer's gateway beyond the device endpoints of device-routes.js:
// how a phone reaches the computer (GET setup/phone-reachability), whether an invitation was claimed
// (POST devices/invitations/status), and phone invitations (POST devices/invitations) counted and
// given faults. The invitation status and the invitations themselves answer only once a test has
// named the computer (POST /devices); the reachability guide answers as soon as the double runs.
//
// Control (on the control listener):
//   POST /phone/reachability  replaces the reply of setup/phone-reachability: {"json": {...}} a
//                             document, {"status": n} its status (200 when absent), {"text": "..."}
//                             a body as it is, {"padTo": n} the document padded to exactly n bytes;
//                             {} restores the standard guide (ready at a made-up tailnet address,
//                             with a step naming a terminal command)
//   POST /phone/status        how devices/invitations/status answers: {"mode": "live"} the claim
//                             the double recorded, if any (the standard); "claimed" a device
//                             {"name"?} claimed every code; "revoked" the same device, revoked;
//                             "missing" 404, as a gateway without the route
//   POST /phone/faults        the next invitation replies, each used once in order: {"faults":
//                             [{"kind": "extraKey" | "otherHost" | "lifetime" | "lost",
//                             "seconds"?: n}]}: an extra member, another host id, an expiry n
//                             seconds (311 when absent) after the double's clock, or the
//                             connection reset after the code was made; [] clears them
//   GET  /phone               {"invitationPosts": n, "statusPosts": [{code, mode, status}],
//                             "reachabilityReads": n}

const crypto = require('crypto');
const devices = require('./device-routes.js');

const standardGuide = {
    state: 'ready',
    origins: ['https://studio.tailnet-example.ts.net/', 'https://second.example'],
    detail: 'Your iPhone reaches this computer through Tailscale. See https://tailscale.com/kb for help.',
    steps: [
        'Install Tailscale on your iPhone and sign in with the same account.',
        'Open Terminal on this computer and run: tailscale serve --bg 8443',
    ],
};

let reachability;   // the reply of setup/phone-reachability
let reachabilityReads;
let statusMode;
let claimedName;
let faults;
let invitationPosts;
let statusPosts;

function reset() {
    reachability = { json: standardGuide };
    reachabilityReads = 0;
    statusMode = 'live';
    claimedName = 'Owner iPhone';
    faults = [];
    invitationPosts = 0;
    statusPosts = [];
}

function padded(document, size) {
    const bare = JSON.stringify(document);
    if (Buffer.byteLength(bare) >= size)
        return { text: bare, headers: { 'Content-Type': 'application/json' } };
    // White space after the document keeps it the same document.
    return { text: bare + ' '.repeat(size - Buffer.byteLength(bare)), headers: { 'Content-Type': 'application/json' } };
}

function deviceState() {
    return devices.controls['GET /devices']();
}

function invitationStatus(context) {
    let request = {};
    try {
        request = JSON.parse(context.body.toString('utf8'));
    } catch {
        request = {};
    }
    const entry = { code: request.code, mode: statusMode };
    statusPosts.push(entry);
    const answer = (reply) => {
        entry.status = reply.status || 200;
        return reply;
    };
    const state = deviceState();
    if (statusMode === 'missing' || !state.hostId)
        return answer({ status: 404, json: { error: 'not found' } });
    const invitation = state.invitations.find((each) => each.code === request.code);
    if (!invitation)
        return answer({ status: 410, json: { code: 'invitation_expired' } });
    const reply = { hostId: state.hostId, expiresAt: invitation.expiresAt };
    if (statusMode === 'claimed' || statusMode === 'revoked') {
        reply.claimedDevice = { id: crypto.randomUUID(), name: claimedName, createdAt: new Date().toISOString() };
        if (statusMode === 'revoked')
            reply.claimedDevice.revokedAt = new Date().toISOString();
    } else if (invitation.claimedBy) {
        const device = state.devices.find((each) => each.id === invitation.claimedBy);
        if (device) {
            const { token, capabilities, ...record } = device;
            reply.claimedDevice = record;
        }
    }
    return answer({ json: reply });
}

function routes(existing) {
    const madeBefore = existing['POST /v1/devices/invitations'];
    return {
        'GET /v1/setup/phone-reachability': {
            auth: true,
            handle: () => {
                reachabilityReads += 1;
                const { status = 200, json, text, padTo } = reachability;
                if (text !== undefined)
                    return { status, text, headers: { 'Content-Type': 'application/json' } };
                if (padTo !== undefined)
                    return { status, ...padded(json, padTo) };
                return { status, json };
            },
        },
        'POST /v1/devices/invitations/status': {
            auth: true,
            handle: invitationStatus,
        },
        'POST /v1/devices/invitations': {
            auth: true,
            handle: (context) => {
                invitationPosts += 1;
                const reply = madeBefore.handle(context);
                const fault = faults.shift();
                if (!fault || !reply.json)
                    return reply;
                const made = { ...reply.json };
                if (fault.kind === 'extraKey')
                    made.note = 'extra';
                else if (fault.kind === 'otherHost')
                    made.hostId = crypto.randomUUID();
                else if (fault.kind === 'lifetime') {
                    const seconds = fault.seconds === undefined ? 311 : Number(fault.seconds);
                    const state = deviceState();
                    const base = state.invitations.find((each) => each.code === made.code);
                    // The code keeps the lifetime it was made with; only the reply is off.
                    made.expiresAt = new Date(new Date(base.expiresAt).getTime() - 300000 + seconds * 1000)
                        .toISOString();
                } else if (fault.kind === 'lost')
                    return { reset: true };
                return { json: made };
            },
        },
    };
}

const controls = {
    'POST /phone/reachability': (body) => {
        const given = body || {};
        reachability = { status: given.status === undefined ? 200 : Number(given.status),
            json: given.json === undefined ? standardGuide : given.json, text: given.text, padTo: given.padTo };
        if (given.json === undefined && given.text === undefined && given.status === undefined && given.padTo === undefined)
            reachability = { json: standardGuide };
        return { ok: true };
    },
    'POST /phone/status': (body) => {
        statusMode = (body && body.mode) || 'live';
        claimedName = (body && body.name) || 'Owner iPhone';
        return { ok: true };
    },
    'POST /phone/faults': (body) => {
        faults = ((body && body.faults) || []).map((fault) => ({ ...fault }));
        return { ok: true };
    },
    'GET /phone': () => ({ invitationPosts, statusPosts, reachabilityReads }),
};

reset();

// Joins the double's table; after device-routes.js, whose invitations these wrap.
function register(table, routeTable) {
    Object.assign(routeTable, routes(routeTable));
    Object.assign(table.controls, controls);
    table.resets.push(reset);
}

module.exports = { routes, controls, reset, register };
