'use strict';

// What the route families with queued faults share: taking the next fault that applies to a
// request, and padding a JSON reply to an exact size.

// The first fault of `faults` for this listener's port (or any port) that `matches`, used once
// unless its `times` is 0 (for good) or more than one.
function takeFault(faults, req, matches) {
    const port = req.socket.localPort;
    const index = faults.findIndex((f) => (f.port === undefined || f.port === port) && matches(f));
    if (index < 0)
        return null;
    const fault = faults[index];
    if (fault.times !== 0 && --fault.times <= 0)
        faults.splice(index, 1);
    return fault;
}

// A JSON reply filled with an extra member to exactly `size` bytes.
function padded(reply, size) {
    const document = reply.json && typeof reply.json === 'object' && !Array.isArray(reply.json) ? reply.json : {};
    const bare = JSON.stringify({ ...document, padding: '' });
    return { status: reply.status, repeat: { prefix: bare.slice(0, -2), fill: 'x',
        size: Math.max(size, Buffer.byteLength(bare)), suffix: '"}' } };
}

module.exports = { takeFault, padded };
