'use strict';

// How a computer of the double answers a request: its scripted replies first, then its route
// table under its bearer token, every request logged. The double's own computer and each of the
// computers beside it (computer-worker.js) serve through this, each with its own state.

function bodyOf(reply) {
    if (reply.json !== undefined)
        return { bytes: Buffer.from(JSON.stringify(reply.json)), type: 'application/json' };
    if (reply.html !== undefined)
        return { bytes: Buffer.from(reply.html), type: 'text/html; charset=utf-8' };
    if (reply.text !== undefined)
        return { bytes: Buffer.from(reply.text), type: 'text/plain; charset=utf-8' };
    if (reply.base64 !== undefined)
        return { bytes: Buffer.from(reply.base64, 'base64'), type: 'application/octet-stream' };
    if (reply.repeat !== undefined) {
        // {"repeat": {"prefix": "{\"a\":\"", "fill": "x", "size": 20000000, "suffix": "\"}"}}
        const { prefix = '', fill = 'x', size = 0, suffix = '' } = reply.repeat;
        const middle = Buffer.alloc(Math.max(0, size - prefix.length - suffix.length), fill);
        return { bytes: Buffer.concat([Buffer.from(prefix), middle, Buffer.from(suffix)]), type: 'application/json' };
    }
    return { bytes: Buffer.alloc(0), type: null };
}

function matchRoute(routes, method, pathname) {
    const parts = pathname.split('/');
    for (const [key, route] of Object.entries(routes)) {
        const [routeMethod, routePath] = key.split(' ');
        if (routeMethod !== method)
            continue;
        const routeParts = routePath.split('/');
        if (routeParts.length !== parts.length)
            continue;
        const params = {};
        const same = routeParts.every((part, i) => {
            if (part.startsWith(':')) {
                params[part.slice(1)] = decodeURIComponent(parts[i]);
                return parts[i] !== '';
            }
            return part === parts[i];
        });
        if (same)
            return { key, route, params };
    }
    return null;
}

function takeScript(scripts, listener, method, pathname) {
    const index = scripts.findIndex((s) => (s.listener || 'gateway') === listener
        && (!s.method || s.method === method) && (s.path === '*' || s.path === pathname));
    if (index < 0)
        return null;
    const script = scripts[index];
    if (script.times !== 0) {  // 0 keeps the script for every request
        script.remaining = (script.remaining ?? script.times ?? 1) - 1;
        if (script.remaining <= 0)
            scripts.splice(index, 1);
    }
    return script.reply || {};
}

// `serve(listener, req, res, computer)` for a double on `host`, whose redirects name the listeners
// in `ports`; the sockets of its stalled or dripping replies are held until `releaseHeld()`.
function makeServe({ host, ports }) {
    const held = new Set();
    function hold(socket) {
        held.add(socket);
        socket.on('close', () => held.delete(socket));
    }
    function releaseHeld() {
        for (const socket of held)
            socket.destroy();
        held.clear();
    }

    function redirectTarget(redirect) {
        if (typeof redirect.to === 'string' && /^[a-z]+:/.test(redirect.to))
            return redirect.to;
        const listener = redirect.to || 'foreign';
        return `https://${host}:${ports[listener]}${redirect.path || '/v1/healthz'}`;
    }

    function send(req, res, reply) {
        if (reply.reset) {
            // A TLS socket cannot send a TCP reset itself; its transport underneath can.
            const tcp = req.socket._parent || req.socket;
            try {
                tcp.resetAndDestroy();
            } catch {
                req.socket.destroy();
            }
            return;
        }
        if (reply.stall === 'beforeHeaders') {
            hold(req.socket);
            return;
        }
        const status = reply.status ?? (reply.redirect ? 307 : 200);
        const headers = { ...(reply.headers || {}) };
        const body = bodyOf(reply);
        if (body.type && !Object.keys(headers).some((h) => h.toLowerCase() === 'content-type'))
            headers['Content-Type'] = body.type;
        if (reply.redirect)
            headers.Location = redirectTarget(reply.redirect);
        if (reply.stall === 'afterHeaders') {
            hold(req.socket);
            res.writeHead(status, headers);
            res.flushHeaders();
            return;
        }
        if (reply.drip) {
            // A slow body: one chunk every intervalMs, `count` times (forever when absent).
            const { intervalMs = 50, chunk = ' ', count } = reply.drip;
            hold(req.socket);
            res.writeHead(status, headers);
            res.write(body.bytes);
            let sent = 0;
            const timer = setInterval(() => {
                if (count !== undefined && sent >= count) {
                    clearInterval(timer);
                    res.end();
                    return;
                }
                sent += 1;
                res.write(chunk);
            }, intervalMs);
            req.socket.on('close', () => clearInterval(timer));
            return;
        }
        headers['Content-Length'] = body.bytes.length;
        res.writeHead(status, headers);
        res.end(body.bytes);
    }

    function serve(listener, req, res, computer) {
        const { table, token } = computer;
        const chunks = [];
        req.on('data', (chunk) => chunks.push(chunk));
        req.on('end', () => {
            const body = Buffer.concat(chunks);
            computer.requestLog.push({
                listener,
                connection: req.socket.connectionId,
                at: Date.now(),
                method: req.method,
                url: req.url,
                httpVersion: req.httpVersion,
                headers: req.rawHeaders,
                body: body.toString('utf8'),
                bodyBytes: body.length,
            });
            if (listener === 'foreign') {
                send(req, res, { json: { foreign: true } });
                return;
            }
            const url = new URL(req.url, `https://${host}`);
            const scripted = takeScript(computer.scripts, listener, req.method, url.pathname);
            if (scripted) {
                setTimeout(() => send(req, res, scripted), scripted.delayMs || 0);
                return;
            }
            const found = matchRoute(table.routes, req.method, url.pathname);
            if (!found) {
                send(req, res, { status: 404, json: { error: 'not found' } });
                return;
            }
            // The owner's token, or a paired device's on a route the computer serves to its devices; a
            // route that hands the request on to one it wraps asks `admitted` for that one.
            const owner = req.headers.authorization === `Bearer ${token}`;
            const device = !owner && table.heldByDevice(req.headers.authorization);
            const admitted = owner || (device && table.servedToDevices.has(found.key));
            if (found.route.auth && !admitted) {
                send(req, res, device ? { status: 403, json: { code: 'owner_connection_required',
                    error: 'Only the owner connection can do this.' } } : { status: 401, json: { error: 'unauthorized' } });
                return;
            }
            const reply = found.route.handle({ req, body, params: found.params, url, token, admitted });
            if (reply.delayMs)
                setTimeout(() => send(req, res, reply), reply.delayMs);
            else
                send(req, res, reply);
        });
    }

    return { serve, releaseHeld };
}

module.exports = { makeServe };
