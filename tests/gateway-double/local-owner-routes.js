'use strict';

// This computer's own gateway as the desk's owner check reads it over the pinned loopback
// transport: who the caller is (devices/self), whether the runtime is ready (runtime/status) and
// which loopback endpoint it serves (setup/local-transport). The endpoint names the port the
// request came in on and the certificate that listener really served, so it agrees with what a
// companion handed over exactly when the companion described this listener.
//
// Until a test names the gateway's identity these routes stay out of the way: runtime/status then
// answers as the runtime service of the double does.
//
// Control (on the control listener):
//   POST /local-owner   {"hostId": lower-case UUID, "incarnationID": lower-case UUID} names the
//                       gateway; {} forgets it
//   GET  /local-owner   {"hostId", "incarnationID", "reads": {path: count}}

let identity;
let reads;

function reset() {
    identity = null;
    reads = {};
}

function counted(path, handle, fallback) {
    return (context) => {
        if (!identity)
            return fallback ? fallback(context) : { status: 404, json: { error: 'no local owner' } };
        reads[path] = (reads[path] || 0) + 1;
        return handle(context);
    };
}

function routes(existing) {
    const runtimeStatus = existing['GET /v1/runtime/status'];
    return {
        'GET /v1/devices/self': {
            auth: true,
            handle: counted('devices/self', () => ({ json: { hostId: identity.hostId, access: 'owner', device: null } })),
        },
        'GET /v1/runtime/status': {
            auth: true,
            handle: counted('runtime/status', () => ({ json: { ready: true, protocolVersion: 1, hostId: identity.hostId,
                capabilities: { durableOperations: true, eventReplay: true } } }), runtimeStatus && runtimeStatus.handle),
        },
        'GET /v1/setup/local-transport': {
            auth: true,
            handle: counted('setup/local-transport', ({ req }) => {
                const served = req.socket.getCertificate();
                return { json: { schema: 1, hostID: identity.hostId, incarnationID: identity.incarnationID,
                    origin: `https://127.0.0.1:${req.socket.localPort}`,
                    certificateDER: served ? served.raw.toString('base64') : '' } };
            }),
        },
    };
}

const controls = {
    'POST /local-owner': (body) => {
        identity = body && body.hostId ? { hostId: String(body.hostId), incarnationID: String(body.incarnationID) }
            : null;
        return { ok: true };
    },
    'GET /local-owner': () => ({ ...(identity || {}), reads }),
};

reset();

module.exports = { routes, controls, reset };
