'use strict';

// The remote build machines a computer's gateway reports, kept in memory; the control channel's
// /reset takes them away.
//
// Read (bearer token required):
//   GET compute/hosts -> the document a test set ({"hosts": [...]} by default: no machines)
//
// Control (on the control listener):
//   POST /compute/hosts  {"hosts": [...]} (served as {"hosts": [...]}), or {"document": any JSON
//                        value} served as it is; {"document": null} answers 404
//   POST /compute/fault  {"kind", "times": 1 (0 = every one), "port"?}; kinds:
//                        "status" {"status"}: the document with that status (201, 204 without a body);
//                        "redirect": 307 to the same path on the foreign listener;
//                        "size" {"size"}: the document padded to exactly that many bytes
//   GET  /compute/reads  {"reads": n}: how many inventory requests arrived

const { takeFault, padded } = require('./fault-kit.js');

let document;
let faults;
let reads;

function reset() {
    document = { hosts: [] };
    faults = [];
    reads = 0;
}

function inventory({ req, url }) {
    reads += 1;
    const fault = takeFault(faults, req, () => true);
    if (document === null)
        return { status: 404, json: { error: 'not found' } };
    if (!fault)
        return { json: document };
    switch (fault.kind) {
    case 'status':
        return fault.status === 204 ? { status: 204, text: '' } : { status: fault.status, json: document };
    case 'redirect':
        return { redirect: { status: 307, to: 'foreign', path: url.pathname } };
    case 'size':
        return padded({ json: document }, fault.size || 0);
    default:
        return { json: document };
    }
}

const routes = {
    'GET /v1/compute/hosts': { auth: true, handle: inventory },
};

const controls = {
    'POST /compute/hosts': (body) => {
        document = Object.prototype.hasOwnProperty.call(body, 'document') ? body.document : { hosts: body.hosts || [] };
        return { ok: true };
    },
    'POST /compute/fault': (body) => {
        faults.push({ ...body, times: body.times === undefined ? 1 : body.times });
        return { ok: true };
    },
    'GET /compute/reads': () => ({ reads }),
};

// Joins the route table, its control calls and its resets.
function install(table, exported) {
    Object.assign(table, routes);
    Object.assign(exported.controls, controls);
    exported.resets.push(reset);
}

reset();

module.exports = { routes, controls, reset, install };
