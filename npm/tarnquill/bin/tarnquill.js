#!/usr/bin/env node
'use strict';
// `tarnquill` on a Node.js project's path (npx tarnquill, npm exec tarnquill): runs the program
// of this platform's package with the arguments it was given and its own standard streams, and
// ends as the program ended: with its exit status, or by the signal that ended it.

const { spawn } = require('node:child_process');

const { command } = require('../program.js');

let file;
let before;
try {
  [file, ...before] = command();
} catch (error) {
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
}
const child = spawn(file, [...before, ...process.argv.slice(2)], {
  shell: false,
  stdio: 'inherit',
});
// A signal sent to the launcher alone (kill, a supervisor's stop) is the program's too; a
// terminal's Ctrl-C reaches both already.
const forwarded = ['SIGINT', 'SIGTERM', 'SIGHUP'];
const forward = (name) => child.kill(name);
for (const name of forwarded) {
  process.on(name, forward);
}
child.on('error', (error) => {
  process.stderr.write(`cannot run ${file}: ${error.message}\n`);
  process.exit(1);
});
child.on('exit', (exitCode, signal) => {
  if (signal === null) {
    process.exit(exitCode);
  }
  // Ended by a signal: the launcher ends by the same one, with its default action.
  for (const name of forwarded) {
    process.removeListener(name, forward);
  }
  process.kill(process.pid, signal);
});
