'use strict';

// The live event socket of the gateway double: an RFC 6455 server of its own on the upgrade of
// "/v1/ws", built-in modules only. It checks the bearer token, and each upgrade takes the next
// connection script (or the default one), which says whether to refuse the upgrade, what to send
// once it is open, how to answer pings and how the connection ends. A log records every upgrade:
// when it came (for the times of reconnect attempts), its Authorization and Sec-WebSocket-Key, the status
// answered, the pings seen, the payloads of the client's pongs and the close codes the client sent
// (the last one, and every one in order: a client closes once).
//
// A connection script (every field optional):
//   refuse: HTTP status answered instead of the upgrade (401 is also what a wrong token gets)
//   accept: "wrong" | "missing" to answer 101 with a Sec-WebSocket-Accept that does not match the
//     key, or without one
//   hello: false to leave out the {"t":"hello"} frame sent first
//   frames: frames sent after the hello, see frameBytes()
//   pong: "onTime" (default) | "never" | {"delayMs": n}
//   then: "hold" (default) | "close" (close frame with closeCode, 1000 unless given) |
//         "end" (TCP end without a close frame) | "reset" (the socket destroyed at once)
//   closeCode: the code of a "close"
//   times: how many upgrades the script serves (1 unless given)

const crypto = require('node:crypto');
const devices = require('./device-routes.js');

const acceptGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const opcodes = { continuation: 0x0, text: 0x1, binary: 0x2, close: 0x8, ping: 0x9, pong: 0xa };

let scripts = [];
let defaultScript = {};
let log = [];
const live = new Map();  // id -> connection
let nextId = 1;

// ---- frames -----------------------------------------------------------------------------------

function header(opcode, length, fin = true) {
    const first = (fin ? 0x80 : 0) | opcode;
    if (length < 126)
        return Buffer.from([first, length]);
    if (length < 0x10000) {
        const bytes = Buffer.alloc(4);
        bytes[0] = first;
        bytes[1] = 126;
        bytes.writeUInt16BE(length, 2);
        return bytes;
    }
    const bytes = Buffer.alloc(10);
    bytes[0] = first;
    bytes[1] = 127;
    bytes.writeBigUInt64BE(BigInt(length), 2);
    return bytes;
}

function frame(opcode, payload, fin = true) {
    return Buffer.concat([header(opcode, payload.length, fin), payload]);
}

// One text message in several frames: the first a text frame, the rest continuations, the last
// one final; `sizes` are the payload bytes of each.
function fragmented(payload, sizes) {
    const frames = [];
    let offset = 0;
    sizes.forEach((size, i) => {
        const opcode = i === 0 ? opcodes.text : opcodes.continuation;
        frames.push(frame(opcode, payload.subarray(offset, offset + size), i === sizes.length - 1));
        offset += size;
    });
    return Buffer.concat(frames);
}

// A text frame whose UTF-8 payload is exactly `size` bytes: a session output event padded with "x".
function sizedEvent(size, type) {
    const prefix = Buffer.from(`{"t":"${type || 'session.output'}","id":"sized","chunk":"`);
    const suffix = Buffer.from('"}');
    const fill = Math.max(0, size - prefix.length - suffix.length);
    return Buffer.concat([prefix, Buffer.alloc(fill, 'x'), suffix]);
}

// One message cut at the given byte offsets of its payload, wherever they fall (inside a
// character too): a text (or binary) frame, then continuations, the last one final, with a ping
// carrying `ping` between each two when it is given.
function split(payload, at, binary, ping) {
    const cuts = [0, ...at, payload.length];
    const frames = [];
    for (let i = 0; i + 1 < cuts.length; i += 1) {
        if (i > 0 && ping !== undefined)
            frames.push(frame(opcodes.ping, Buffer.from(ping)));
        const opcode = i > 0 ? opcodes.continuation : (binary ? opcodes.binary : opcodes.text);
        frames.push(frame(opcode, payload.subarray(cuts[i], cuts[i + 1]), i + 2 === cuts.length));
    }
    return Buffer.concat(frames);
}

// One frame spec as bytes on the wire:
//   {json: value} | {text: "..."} | {binary: base64} | {sized: bytes, t: type} (a text event of
//   exactly that size) | {fragments: [bytes, ...], t: type} (a text event of their total size,
//   sent as one frame of each size) | {burst: count, t: type} (count small numbered events in
//   one write) | {split: "..." or {base64}, at: [offsets], binary, ping} (see split()) |
//   {raw: base64} (the bytes as they are, frames or not)
function frameBytes(spec) {
    if (spec.json !== undefined)
        return frame(opcodes.text, Buffer.from(JSON.stringify(spec.json)));
    if (spec.text !== undefined)
        return frame(opcodes.text, Buffer.from(spec.text));
    if (spec.binary !== undefined)
        return frame(opcodes.binary, Buffer.from(spec.binary, 'base64'));
    if (spec.sized !== undefined)
        return frame(opcodes.text, sizedEvent(spec.sized, spec.t));
    if (spec.fragments !== undefined)
        return fragmented(sizedEvent(spec.fragments.reduce((a, b) => a + b, 0), spec.t), spec.fragments);
    if (spec.split !== undefined) {
        const payload = typeof spec.split === 'string'
            ? Buffer.from(spec.split) : Buffer.from(spec.split.base64, 'base64');
        return split(payload, spec.at || [], spec.binary, spec.ping);
    }
    if (spec.raw !== undefined)
        return Buffer.from(spec.raw, 'base64');
    if (spec.burst !== undefined) {
        const frames = [];
        for (let i = 0; i < spec.burst; i += 1) {
            const event = { t: spec.t || 'session.output', id: 'burst', chunk: String(i) };
            frames.push(frame(opcodes.text, Buffer.from(JSON.stringify(event))));
        }
        return Buffer.concat(frames);
    }
    return Buffer.alloc(0);
}

// ---- connections ------------------------------------------------------------------------------

function takeScript() {
    if (scripts.length === 0)
        return defaultScript;
    const script = scripts[0];
    script.remaining = (script.remaining ?? script.times ?? 1) - 1;
    if (script.remaining <= 0)
        scripts.shift();
    return script;
}

function refuse(socket, status) {
    const body = Buffer.from(JSON.stringify({ error: status === 401 ? 'unauthorized' : 'refused' }));
    socket.end(`HTTP/1.1 ${status} Refused\r\nContent-Type: application/json\r\n`
        + `Content-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`);
}

function send(connection, bytes) {
    if (!connection.socket.destroyed && connection.socket.writable)
        connection.socket.write(bytes);
}

function closeFrame(code) {
    const payload = Buffer.alloc(2);
    payload.writeUInt16BE(code, 0);
    return frame(opcodes.close, payload);
}

function finish(connection, how, code) {
    const { socket, record } = connection;
    if (how === 'close') {
        record.serverCloseCode = code || 1000;
        connection.closeSent = true;
        send(connection, closeFrame(record.serverCloseCode));
        // The client answers with its own close frame; the end follows that, or this.
        setTimeout(() => socket.end(), 2000).unref();
    } else if (how === 'end') {
        record.closedBy = record.closedBy || 'server-end';
        socket.end();
    } else if (how === 'reset') {
        // A TLS socket cannot send a TCP reset from Node; destroying it is just as abrupt.
        record.closedBy = record.closedBy || 'server-reset';
        socket.destroy();
    }
}

function answerPing(connection, payload) {
    const mode = connection.pong;
    if (mode === 'never')
        return;
    const reply = () => {
        connection.record.pongs += 1;
        send(connection, frame(opcodes.pong, payload));
    };
    if (mode && typeof mode === 'object' && mode.delayMs)
        setTimeout(reply, mode.delayMs).unref();
    else
        reply();
}

// Reads the client's frames (always masked). Only control frames mean anything here.
function receive(connection, chunk) {
    connection.buffer = Buffer.concat([connection.buffer, chunk]);
    for (;;) {
        const bytes = connection.buffer;
        if (bytes.length < 2)
            return;
        const opcode = bytes[0] & 0x0f;
        const masked = (bytes[1] & 0x80) !== 0;
        let length = bytes[1] & 0x7f;
        let offset = 2;
        if (length === 126) {
            if (bytes.length < 4)
                return;
            length = bytes.readUInt16BE(2);
            offset = 4;
        } else if (length === 127) {
            if (bytes.length < 10)
                return;
            length = Number(bytes.readBigUInt64BE(2));
            offset = 10;
        }
        const maskBytes = masked ? 4 : 0;
        if (bytes.length < offset + maskBytes + length)
            return;
        const payload = Buffer.from(bytes.subarray(offset + maskBytes, offset + maskBytes + length));
        if (masked) {
            const mask = bytes.subarray(offset, offset + 4);
            for (let i = 0; i < payload.length; i += 1)
                payload[i] ^= mask[i % 4];
        } else {
            connection.record.unmaskedFrames += 1;
        }
        connection.buffer = bytes.subarray(offset + maskBytes + length);

        if (opcode === opcodes.ping) {
            connection.record.pings.push(Date.now());
            answerPing(connection, payload);
        } else if (opcode === opcodes.pong) {
            connection.record.clientPongs.push(payload.toString('latin1'));
        } else if (opcode === opcodes.close) {
            const code = payload.length >= 2 ? payload.readUInt16BE(0) : 1005;
            connection.record.clientCloseCode = code;
            connection.record.clientCloseCodes.push(code);
            connection.record.closedBy = connection.record.closedBy || 'client';
            if (!connection.closeSent) {
                connection.closeSent = true;
                send(connection, closeFrame(code));
            }
            connection.socket.end();
        } else if (opcode === opcodes.text || opcode === opcodes.binary || opcode === opcodes.continuation) {
            connection.record.messages += 1;
        }
    }
}

// Handles one upgrade request of a listener. False when the request is not for "/v1/ws", so the
// caller ends the socket as it does for any other upgrade.
function upgrade({ listener, req, socket, head, token }) {
    const url = new URL(req.url, 'https://127.0.0.1');
    if (url.pathname !== '/v1/ws')
        return false;
    const record = {
        id: nextId,
        listener,
        url: req.url,
        at: Date.now(),
        authorization: req.headers.authorization ?? null,
        key: req.headers['sec-websocket-key'] ?? null,
        status: null,
        pings: [],
        pongs: 0,
        clientPongs: [],
        messages: 0,
        unmaskedFrames: 0,
        clientCloseCode: null,
        clientCloseCodes: [],
        serverCloseCode: null,
        closedBy: null,
        closedAt: null,
    };
    nextId += 1;
    log.push(record);
    socket.on('error', () => {});

    const script = takeScript();
    if (script.refuse) {
        record.status = script.refuse;
        refuse(socket, script.refuse);
        return true;
    }
    if (req.headers.authorization !== `Bearer ${token}` && !devices.heldByDevice(req.headers.authorization)) {
        record.status = 401;
        refuse(socket, 401);
        return true;
    }
    const key = req.headers['sec-websocket-key'];
    if ((req.headers.upgrade || '').toLowerCase() !== 'websocket' || !key
        || req.headers['sec-websocket-version'] !== '13') {
        record.status = 400;
        refuse(socket, 400);
        return true;
    }
    const accept = crypto.createHash('sha1').update(key + (script.accept === 'wrong' ? 'x' : '') + acceptGuid)
        .digest('base64');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
        + (script.accept === 'missing' ? '' : `Sec-WebSocket-Accept: ${accept}\r\n`) + '\r\n');
    record.status = 101;
    socket.setNoDelay(true);

    const connection = { id: record.id, socket, record, buffer: Buffer.alloc(0), pong: script.pong || 'onTime',
        closeSent: false };
    live.set(record.id, connection);
    socket.on('data', (chunk) => receive(connection, chunk));
    socket.on('close', () => {
        record.closedAt = Date.now();
        record.closedBy = record.closedBy || 'client-drop';
        live.delete(record.id);
    });
    if (head && head.length)
        receive(connection, head);

    const frames = [];
    if (script.hello !== false)
        frames.push(frameBytes({ json: { t: 'hello' } }));
    for (const spec of script.frames || [])
        frames.push(frameBytes(spec));
    if (frames.length)
        send(connection, Buffer.concat(frames));
    if (script.then && script.then !== 'hold')
        finish(connection, script.then, script.closeCode);
    return true;
}

// ---- control ----------------------------------------------------------------------------------

function targets(body) {
    if (body && body.connection !== undefined)
        return live.has(body.connection) ? [live.get(body.connection)] : [];
    return [...live.values()];
}

// The control channel's "/ws/…" calls, each answered with status 200 and what it returns.
const controls = {
    'GET /ws/log': () => ({ connections: log, open: [...live.keys()] }),
    'POST /ws/script': (body) => {
        scripts.push({ ...body });
        return { ok: true };
    },
    'POST /ws/default': (body) => {
        defaultScript = { ...body };
        return { ok: true };
    },
    'POST /ws/send': (body) => {
        const bytes = Buffer.concat((body.frames || []).map(frameBytes));
        const to = targets(body);
        for (const connection of to)
            send(connection, bytes);
        return { sent: to.length };
    },
    'POST /ws/end': (body) => {
        const to = targets(body);
        for (const connection of to)
            finish(connection, body.how || 'end', body.code);
        return { ended: to.length };
    },
    'POST /ws/pong': (body) => {
        for (const connection of targets(body))
            connection.pong = body.mode;
        return { ok: true };
    },
};

// Every open connection torn down at once, as when the gateway goes away.
function dropAll() {
    for (const connection of live.values()) {
        connection.record.closedBy = connection.record.closedBy || 'server-gone';
        connection.socket.destroy();
    }
    live.clear();
}

function reset() {
    scripts = [];
    defaultScript = {};
    log = [];
    for (const connection of live.values())
        connection.socket.destroy();
    live.clear();
}

module.exports = { upgrade, controls, reset, dropAll };
