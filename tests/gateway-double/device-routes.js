'use strict';

// The device endpoints of a computer's gateway, as pairing reads them: who a bearer token is
// (devices/self), claims of one-time pairing codes (devices/claim, no bearer token), phone
// invitations made with the owner's token (devices/invitations), the list of paired devices with
// the revoked ones (GET devices, the owner's token only), each device's capabilities (GET
// devices/capabilities), revoking a device (DELETE devices/:id) and granting or removing
// "lead.start" (PUT and DELETE devices/:id/capabilities/lead.start), all three for the owner's
// token only, and the runtime status that a paired device may read. The owner's token is the
// double's bearer token; a device's token is the one it sent in its claim.
//
// Until a test names the computer these routes stay out of the way: devices/self and
// runtime/status then answer as the routes registered before them do.
//
// Control (on the control listener):
//   POST /devices            names the computer: {"hostId": UUID text, "now": ISO date (the clock
//                            invitations are made by; default: the real time), "runtime": {...}
//                            members that replace those of the runtime status}; {} forgets it
//   POST /devices/invitation adds a pairing code: {"code"?, "expiresAt"?} (a fresh code, and now +
//                            300 s, when absent); answers {"code", "hostId", "expiresAt"}
//   POST /devices/paired     adds device records as they are: {"devices": [{id?, name?, createdAt?,
//                            revokedAt?, capabilities?}]} (a fresh id, "Phone" and now when absent;
//                            no capabilities; no token); equal createdAt texts stay in this order
//   POST /devices/faults     replaces the faults: {"claimGone": n} answers the next n claims 410;
//                            {"identityAfter": {"reads": n, "hostId": text}} reports another host id
//                            from the (n+1)-th identity read after this call on (devices/self and
//                            runtime/status both count); {"access": text} is the access level
//                            devices/self reports for the owner's token ("owner" when absent);
//                            {"duplicateCapabilities": true} lists the first device's capability
//                            entry twice; {"revokeStatus": n} answers every revoke with that status
//                            (a JSON object body) and revokes nothing; {} clears them
//   GET  /devices            {"hostId", "claims": [{code, hostId, deviceToken, name, status}],
//                            "devices": [{id, name, createdAt, revokedAt?, token, capabilities}],
//                            "reads": {path: count}, "invitations": [{code, expiresAt, claimedBy}],
//                            "changes": [{method, id, capability?, status}] (revokes and capability
//                            changes in arrival order)}

const crypto = require('crypto');

let computer;     // { hostId, now, runtime } once named
let invitations;  // code -> { expiresAt, claimedBy (device id) }
let devices;      // [{ id, name, createdAt, revokedAt, token }]
let claims;
let reads;
let faults;
let changes;      // revokes and capability changes: [{ method, id, capability?, status }]

function reset() {
    computer = null;
    invitations = new Map();
    devices = [];
    claims = [];
    reads = {};
    changes = [];
    faults = { claimGone: 0, identityAfter: null, readsBefore: 0, access: null, duplicateCapabilities: false,
        revokeStatus: null };
}

function now() {
    return computer && computer.now ? new Date(computer.now) : new Date();
}

function freshCode() {
    return `vt_pair_${crypto.randomBytes(32).toString('base64url')}`;
}

function addInvitation(code, expiresAt) {
    const entry = { code: code || freshCode(), expiresAt: expiresAt || new Date(now().getTime() + 300000).toISOString(),
        claimedBy: null };
    invitations.set(entry.code, entry);
    return entry;
}

function totalReads() {
    return Object.values(reads).reduce((sum, count) => sum + count, 0);
}

// The host id an identity read reports: the named one, or after the scripted number of reads
// another one.
function identityRead(path) {
    reads[path] = (reads[path] || 0) + 1;
    const change = faults.identityAfter;
    return change && totalReads() - faults.readsBefore > change.reads ? change.hostId : computer.hostId;
}

// 'owner', a device record, or null for a bearer token nobody holds.
function caller(req, ownerToken) {
    const header = req.headers.authorization || '';
    if (!header.startsWith('Bearer '))
        return null;
    const presented = header.slice('Bearer '.length);
    if (presented === ownerToken)
        return 'owner';
    return devices.find((device) => device.token === presented && !device.revokedAt) || null;
}

// Whether a bearer token is a paired device's that is not revoked: a computer answers such a device's
// reads as it answers the owner's.
function heldByDevice(header) {
    if (!header || !header.startsWith('Bearer '))
        return false;
    const presented = header.slice('Bearer '.length);
    return devices.some((device) => device.token === presented && !device.revokedAt);
}

function publicDevice(device) {
    const { token, capabilities, ...record } = device;
    return record;
}

// The owner's token alone manages devices: 401 for a token nobody holds, 403 for a device's.
function ownerOnly(context) {
    const who = caller(context.req, context.token);
    if (!who)
        return unauthorized();
    if (who !== 'owner')
        return { status: 403, json: { error: 'owner only' } };
    return null;
}

function capabilityEntries() {
    const entries = devices.map((device) => ({ deviceId: device.id, capabilities: [...(device.capabilities || [])] }));
    if (faults.duplicateCapabilities && entries.length > 0)
        entries.push({ deviceId: entries[0].deviceId, capabilities: [] });
    return { devices: entries };
}

// A revoke or a capability change of one device, recorded with the status it was answered.
function change(context, method, capability, apply) {
    const entry = { method, id: context.params.id };
    if (capability !== undefined)
        entry.capability = capability;
    changes.push(entry);
    const answer = (reply) => {
        entry.status = reply.status || 200;
        return reply;
    };
    if (!computer)
        return answer({ status: 404, json: { error: 'not found' } });
    const refused = ownerOnly(context);
    if (refused)
        return answer(refused);
    const device = devices.find((each) => each.id === context.params.id);
    if (!device)
        return answer({ status: 404, json: { error: 'no such device' } });
    return answer(apply(device));
}

function changeCapability(context, method) {
    const capability = context.params.capability;
    return change(context, method, capability, (device) => {
        if (capability !== 'lead.start')
            return { status: 400, json: { error: 'unknown capability' } };
        if (device.revokedAt)
            return { status: 409, json: { code: 'device_revoked' } };
        const held = new Set(device.capabilities || []);
        if (method === 'PUT')
            held.add(capability);
        else
            held.delete(capability);
        device.capabilities = [...held];
        return { json: { ok: true } };
    });
}

function unauthorized() {
    return { status: 401, json: { error: 'unauthorized' } };
}

function claim(body) {
    let request;
    try {
        request = JSON.parse(body.toString('utf8'));
    } catch {
        return { status: 400, json: { error: 'body is not JSON' } };
    }
    const entry = { code: request.code, hostId: request.hostId, deviceToken: request.deviceToken, name: request.name };
    claims.push(entry);
    const answer = (reply) => {
        entry.status = reply.status || 200;
        return reply;
    };
    if (faults.claimGone > 0) {
        faults.claimGone -= 1;
        return answer({ status: 410, json: { code: 'invitation_expired' } });
    }
    const invitation = invitations.get(request.code);
    if (!invitation || request.hostId !== computer.hostId || new Date(invitation.expiresAt) <= now())
        return answer({ status: 410, json: { code: 'invitation_expired' } });
    if (typeof request.deviceToken !== 'string' || !request.deviceToken || typeof request.name !== 'string')
        return answer({ status: 400, json: { error: 'deviceToken and name' } });
    if (invitation.claimedBy) {
        // The same device asking again gets its record; anyone else finds the code spent.
        const earlier = devices.find((device) => device.id === invitation.claimedBy);
        if (earlier && earlier.token === request.deviceToken)
            return answer({ json: { hostId: computer.hostId, device: publicDevice(earlier) } });
        return answer({ status: 409, json: { code: 'invitation_already_used' } });
    }
    const device = { id: crypto.randomUUID(), name: request.name, createdAt: now().toISOString(),
        token: request.deviceToken };
    devices.push(device);
    invitation.claimedBy = device.id;
    return answer({ json: { hostId: computer.hostId, device: publicDevice(device) } });
}

function routes(existing) {
    // Taken now: the table is the one these routes are about to join.
    const fallback = (key) => {
        const route = existing[key];
        return (context) => answerAs(route, context);
    };
    const answerAs = (route, context) => {
        if (!route)
            return { status: 404, json: { error: 'not found' } };
        if (route.auth && !context.admitted)
            return unauthorized();
        return route.handle(context);
    };
    const selfBefore = fallback('GET /v1/devices/self');
    const statusBefore = fallback('GET /v1/runtime/status');
    return {
        'GET /v1/devices/self': {
            auth: false,
            handle: (context) => {
                if (!computer)
                    return selfBefore(context);
                const who = caller(context.req, context.token);
                if (!who)
                    return unauthorized();
                const hostId = identityRead('devices/self');
                return who === 'owner' ? { json: { hostId, access: faults.access || 'owner' } }
                    : { json: { hostId, access: 'device', device: publicDevice(who) } };
            },
        },
        'GET /v1/runtime/status': {
            auth: false,
            handle: (context) => {
                if (!computer)
                    return statusBefore(context);
                if (!caller(context.req, context.token))
                    return unauthorized();
                const hostId = identityRead('runtime/status');
                return { json: { ready: true, protocolVersion: 1, hostId,
                    capabilities: { durableOperations: true, eventReplay: true }, ...computer.runtime } };
            },
        },
        'GET /v1/devices': {
            auth: false,
            handle: (context) => {
                if (!computer)
                    return { status: 404, json: { error: 'not found' } };
                const who = caller(context.req, context.token);
                if (!who)
                    return unauthorized();
                if (who !== 'owner')
                    return { status: 403, json: { error: 'owner only' } };
                return { json: { hostId: computer.hostId, devices: devices.map(publicDevice) } };
            },
        },
        'GET /v1/devices/capabilities': {
            auth: false,
            handle: (context) => {
                if (!computer)
                    return { status: 404, json: { error: 'not found' } };
                return ownerOnly(context) || { json: capabilityEntries() };
            },
        },
        'DELETE /v1/devices/:id': {
            auth: false,
            handle: (context) => change(context, 'DELETE', undefined, (device) => {
                if (faults.revokeStatus)
                    return { status: faults.revokeStatus, json: { error: 'revoke failed' } };
                if (!device.revokedAt)
                    device.revokedAt = now().toISOString();
                return { json: { revoked: true } };
            }),
        },
        'PUT /v1/devices/:id/capabilities/:capability': {
            auth: false,
            handle: (context) => changeCapability(context, 'PUT'),
        },
        'DELETE /v1/devices/:id/capabilities/:capability': {
            auth: false,
            handle: (context) => changeCapability(context, 'DELETE'),
        },
        'POST /v1/devices/claim': {
            auth: false,
            handle: ({ body }) => (computer ? claim(body) : { status: 404, json: { error: 'not found' } }),
        },
        'POST /v1/devices/invitations': {
            auth: true,
            handle: () => {
                if (!computer)
                    return { status: 404, json: { error: 'not found' } };
                const { code, expiresAt } = addInvitation();
                return { json: { code, hostId: computer.hostId, expiresAt } };
            },
        },
    };
}

const controls = {
    'POST /devices': (body) => {
        computer = body && body.hostId ? { hostId: String(body.hostId), now: body.now || null, runtime: body.runtime || {} }
            : null;
        return { ok: true };
    },
    'POST /devices/invitation': (body) => {
        if (!computer)
            return { error: 'name the computer first' };
        const { code, expiresAt } = addInvitation(body.code, body.expiresAt);
        return { code, hostId: computer.hostId, expiresAt };
    },
    'POST /devices/paired': (body) => {
        if (!computer)
            return { error: 'name the computer first' };
        for (const record of (body && body.devices) || []) {
            const device = { id: record.id || crypto.randomUUID(), name: record.name || 'Phone',
                createdAt: record.createdAt || now().toISOString() };
            if (record.revokedAt)
                device.revokedAt = record.revokedAt;
            if (Array.isArray(record.capabilities))
                device.capabilities = record.capabilities.map(String);
            devices.push(device);
        }
        return { ok: true, count: devices.length };
    },
    'POST /devices/faults': (body) => {
        faults = { claimGone: Number(body.claimGone || 0), identityAfter: body.identityAfter || null,
            readsBefore: totalReads(), access: typeof body.access === 'string' ? body.access : null,
            duplicateCapabilities: Boolean(body.duplicateCapabilities),
            revokeStatus: Number(body.revokeStatus || 0) || null };
        return { ok: true };
    },
    'GET /devices': () => ({
        hostId: computer ? computer.hostId : null,
        claims,
        devices,
        reads,
        invitations: [...invitations.values()],
        changes,
    }),
};

reset();

module.exports = { routes, controls, reset, heldByDevice };
