'use strict';
// The package's screen-control program as the agent's tests need it. It notes each start in
// $HOME/hands-started (one JSON line: pid, arguments, environment names) and then does what
// $HOME/hands-fault says:
//   (no file)     runs until its standard input ends, then exits 0
//   exit <code>   exits at once with that code
//   ignore-term   ignores SIGTERM; still ends with its standard input
//   linger        ignores SIGTERM and the end of its standard input; only SIGKILL ends it
//   daemon        leaves a daemon first (a sleep that leads a session of its own and whose parent
//                 has gone, so the nearest subreaper adopts it) and notes its pid in
//                 $HOME/hands-daemon; then as with no file
const fs = require('fs');
const path = require('path');

const home = process.env.HOME || '/nonexistent';
let fault = '';
try {
  fault = fs.readFileSync(path.join(home, 'hands-fault'), 'utf8').trim();
} catch (error) {
  if (error.code !== 'ENOENT') throw error;
}

// Before the start is noted: a test that stops the program once it has started must find it deaf.
if (fault === 'ignore-term' || fault === 'linger') process.on('SIGTERM', () => {});

fs.appendFileSync(path.join(home, 'hands-started'), JSON.stringify({
  pid: process.pid,
  argv: process.argv.slice(2),
  environment: Object.keys(process.env).sort(),
}) + '\n');

if (fault === 'daemon') {
  const pid = require('child_process').execFileSync('/bin/sh',
    ['-c', 'setsid /bin/sleep 1000 </dev/null >/dev/null 2>&1 & echo $!'], {encoding: 'utf8'}).trim();
  fs.writeFileSync(path.join(home, 'hands-daemon.pending'), pid);
  fs.renameSync(path.join(home, 'hands-daemon.pending'), path.join(home, 'hands-daemon'));
}

const exit = /^exit (\d+)$/.exec(fault);
if (exit) {
  process.exit(Number(exit[1]));
} else if (fault !== '' && fault !== 'ignore-term' && fault !== 'linger' && fault !== 'daemon') {
  throw new Error(`unknown fault ${JSON.stringify(fault)}`);
}

const keepAlive = fault === 'linger' ? setInterval(() => {}, 1 << 30) : null;
process.stdin.on('data', () => {});
process.stdin.on('end', () => {
  if (!keepAlive) process.exit(0);
});
process.stdin.resume();
