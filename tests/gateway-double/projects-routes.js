'use strict';

// The project folders a computer has registered, as the Work place reads this computer's. The
// default answer repeats a slug, as a gateway that lists a folder twice does; the control channel's
// /reset brings it back.
//
// Routes (the run's bearer token required, else 401):
//   GET  projects            {"projects": [{slug, name, path, purpose?, stack?, git?, taskCounts}]}
//
// Control (on the control listener):
//   POST /projects           {"projects": [...]}: serves that list; {"status": n, "json"?}: every
//                            read is refused with that status (and body) until the next set or reset
//   GET  /projects/reads     {"reads": n}: how many times the list was read

let projects;
let refusal;
let reads;

const counts = { todo: 0, doing: 0, done: 0, tested: 0 };

function defaults() {
    return [
        { slug: 'ledger', name: 'Ledger', path: '/work/ledger', purpose: 'The books', taskCounts: counts },
        { slug: 'atlas', name: 'Atlas', path: '/work/atlas', taskCounts: counts },
        // The same slug again: the first one listed is the folder that counts.
        { slug: 'ledger', name: 'Ledger (old copy)', path: '/work/ledger-old', taskCounts: counts },
    ];
}

function reset() {
    projects = defaults();
    refusal = null;
    reads = 0;
}

const routes = {
    'GET /v1/projects': {
        auth: true,
        handle: () => {
            reads += 1;
            if (refusal)
                return { status: refusal.status, json: refusal.json || { error: 'refused' } };
            return { json: { projects } };
        },
    },
};

const controls = {
    'POST /projects': (body) => {
        if (body && Number.isInteger(body.status)) {
            refusal = { status: body.status, json: body.json };
        } else {
            projects = Array.isArray(body && body.projects) ? body.projects : [];
            refusal = null;
        }
        return { ok: true };
    },
    'GET /projects/reads': () => ({ reads }),
};

reset();

module.exports = { routes, controls, reset };
