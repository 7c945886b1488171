'use strict';

// A reply whose chunked body never ends, for a client's body cap: each request gets a 200 without
// Content-Length and then 64 KiB chunks as fast as the client takes them (the socket's own back-
// pressure is respected, so what a client stops reading stays in its kernel buffers). The control
// channel's /reset forgets the streams.
//
// Route:
//   GET /fault/endless-body?limit=n&held=1   n body bytes at most (64 MiB when absent); at the limit
//                                            the stream pauses, connection held, body never ended.
//                                            With held=1 nothing is sent until the release call.
// Control (on the control listener):
//   GET  /endless-body           {"streams": [{"written", "closed", "paused", "held", "waitingMs"}]},
//                                oldest first: body bytes handed to the socket, whether the client
//                                went away, whether the limit was reached, whether it still waits
//                                for the release, and how long the socket has refused more (0 when
//                                not)
//   POST /endless-body/release   starts every held stream at once

const piece = 64 * 1024;
const defaultLimit = 64 * 1024 * 1024;

let streams;

function reset() {
    streams = [];
}

function stream(socket, limit, held) {
    const record = { written: 0, closed: false, paused: false, held, waitingSince: null, start: null };
    streams.push(record);
    const fill = Buffer.alloc(piece, 'x');
    const frame = Buffer.concat([Buffer.from(`${piece.toString(16)}\r\n`), fill, Buffer.from('\r\n')]);
    const pump = () => {
        record.waitingSince = null;
        while (!record.closed) {
            if (record.written + piece > limit) {
                record.paused = true;
                return;
            }
            record.written += piece;
            if (!socket.write(frame)) {
                record.waitingSince = Date.now();
                socket.once('drain', pump);
                return;
            }
        }
    };
    socket.on('close', () => {
        record.closed = true;
        record.waitingSince = null;
    });
    record.start = () => {
        record.held = false;
        if (record.closed)
            return;
        socket.write('HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n');
        pump();
    };
    if (!held)
        record.start();
}

const routes = {
    'GET /fault/endless-body': {
        auth: false,
        handle: ({ req, url }) => {
            const asked = Number(url.searchParams.get('limit'));
            const limit = Number.isSafeInteger(asked) && asked > 0 ? asked : defaultLimit;
            // The double holds the socket and sends nothing itself; the status line and the chunks
            // are written here, on the socket, once it is held.
            const held = url.searchParams.get('held') === '1';
            setImmediate(() => {
                if (!req.socket.destroyed)
                    stream(req.socket, limit, held);
            });
            return { stall: 'beforeHeaders' };
        },
    },
};

const controls = {
    'GET /endless-body': () => ({
        streams: streams.map(({ written, closed, paused, held, waitingSince }) => ({
            written, closed, paused, held, waitingMs: waitingSince === null ? 0 : Date.now() - waitingSince,
        })),
    }),
    'POST /endless-body/release': () => {
        for (const record of streams.filter((s) => s.held))
            record.start();
        return { ok: true };
    },
};

reset();

module.exports = { routes, controls, reset };
