'use strict';

// Launchers that say whether the assistant can start on this computer, and if not, what it lacks,
// served beside the sessions already set. Each launcher is a "ravlin-lead-launcher" session (or the
// provider given) whose metadata carries what a test names: a "setup" object (missing, checked,
// ready, homebrew), a refusal code with its detail, start actions and a state.
//
// Control (on the control listener):
//   POST /assistant/launchers  {"launchers": [{"provider", "nativeId", "setup", "refusal", "detail",
//                              "actions", "state"}]}: replaces the launchers set earlier through this
//                              call with these (an empty list removes them). Answers {"sessions": [...]}
//                              as served.

const runtime = require('./runtime-routes.js');

const tag = 'readiness-launcher';
const fields = ['setup', 'refusal', 'detail', 'actions', 'state'];

function launcher(spec, index) {
    const metadata = { title: 'Lead', checklistDouble: tag };
    for (const key of fields) {
        if (spec[key] !== undefined)
            metadata[key] = spec[key];
    }
    return runtime.session(spec.provider || 'ravlin-lead-launcher', spec.nativeId || `launcher-${index + 1}`, metadata);
}

function ours(session) {
    return session.metadata && session.metadata.checklistDouble === tag;
}

const controls = {
    'POST /assistant/launchers': (body) => {
        const specs = Array.isArray(body.launchers) ? body.launchers : [];
        const sessions = [...runtime.servedSessions().filter((s) => !ours(s)), ...specs.map(launcher)];
        runtime.setSessions(sessions);
        return { sessions };
    },
};

module.exports = { routes: {}, controls, reset: () => {} };
