'use strict';
// The tarnquill program for Node.js: inspect(path) and verify(path) run the program that the
// platform's package (@tarnquill/linux-x64, @tarnquill/linux-arm64, @tarnquill/win32-x64)
// holds, or on any other platform the WebAssembly program of @tarnquill/wasm, with no shell, and
// resolve to what it printed on standard output, or reject with its message.

const { spawn } = require('node:child_process');

const { command } = require('./program.js');

const kInspectOption = '--inspect-image=';
const kVerifyOption = '--verify-image=';
const kProgressOption = '--progress=json';
// A progress line as --progress=json writes it on standard error; any other line is a message.
const kProgressLine = /^\{"done_bytes":(\d+),"total_bytes":(\d+)\}$/;
// The name of each of the library's failures by its message: the name of its C constant without
// DISC_IMAGE_ERROR_, from the library's one list of errors (errors.json, written from it when
// the package is packed).
const kLibraryErrors = new Map(
  require('./errors.json').errors.map(({ name, message }) => [message, name]),
);
// The program's own failures: a wrong command line (status 2), and output it could not write.
const kUsage = 'USAGE';
const kProgramErrors = new Map([
  ['cannot write report', 'OUTPUT_UNWRITABLE'],
  ['cannot write to standard output', 'OUTPUT_UNWRITABLE'],
]);
const kUnknown = 'UNKNOWN';

// The name of the failure that the program's message and exit status say; null after a signal.
function failureCode(message, exitCode) {
  if (exitCode === null) {
    return null;
  }
  if (exitCode === 2) {
    return kUsage;
  }
  return kLibraryErrors.get(message) ?? kProgramErrors.get(message) ?? kUnknown;
}

// What the program said when it failed: its one message line and the name of its failure
// (`code`), its exit status (null when a signal ended it, which `signal` then names), and for a
// disc that reads to its end but is not the good dump, its verdict and the hashes from it.
class TarnquillError extends Error {
  constructor(message, exitCode, signal = null, verdict = undefined) {
    super(message);
    this.name = 'TarnquillError';
    this.code = failureCode(message, exitCode);
    this.exitCode = exitCode;
    this.signal = signal;
    if (verdict !== undefined) {
      this.verdict = verdict;
      this.crc32 = verdict.crc32;
      this.sha1 = verdict.sha1;
    }
  }
}

// Node's own shape of the error for an aborted operation: name AbortError, code ABORT_ERR, and
// the signal's reason as its cause.
function abortError(signal) {
  const error = new Error('The operation was aborted', { cause: signal.reason });
  error.name = 'AbortError';
  error.code = 'ABORT_ERR';
  return error;
}

function checkPath(imagePath) {
  if (typeof imagePath !== 'string') {
    throw new TypeError(`the image path must be a string, not ${typeof imagePath}`);
  }
}

function checkSignal(signal) {
  if (signal !== undefined && (signal === null || typeof signal.aborted !== 'boolean')) {
    throw new TypeError('options.signal must be an AbortSignal');
  }
}

// Runs the program with `args` and resolves to its status, signal, standard output and the
// lines of standard error that are not progress; each progress line goes to `onProgress`. The
// promise settles only once the process has ended, so that its file is closed by then.
function run(args, { onProgress, signal }) {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError(signal));
      return;
    }
    const [file, ...before] = command();
    const child = spawn(file, [...before, ...args], {
      shell: false,
      stdio: ['ignore', 'pipe', 'pipe'],
      windowsHide: true,
    });
    const stdout = [];
    const messages = [];
    let pending = Buffer.alloc(0);
    // The first reason to give up early: the signal, or what onProgress threw.
    let failure = null;
    const stop = (reason) => {
      if (failure === null) {
        failure = reason;
        child.kill();
      }
    };
    const onAbort = () => stop(abortError(signal));
    signal?.addEventListener('abort', onAbort, { once: true });

    // A Windows program ends its lines in CR LF.
    const takeLine = (bytes) => {
      const line = bytes.toString('utf8').replace(/\r$/, '');
      const progress = kProgressLine.exec(line);
      if (progress === null) {
        messages.push(line);
      } else if (onProgress !== undefined && failure === null) {
        try {
          onProgress({ doneBytes: Number(progress[1]), totalBytes: Number(progress[2]) });
        } catch (error) {
          stop(error);
        }
      }
    };
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.stderr.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      let end;
      while ((end = pending.indexOf(0x0a)) !== -1) {
        takeLine(pending.subarray(0, end));
        pending = pending.subarray(end + 1);
      }
    });
    // A program that could not be started (ENOENT, EACCES) never closes.
    child.on('error', (error) => {
      if (child.pid === undefined) {
        signal?.removeEventListener('abort', onAbort);
        reject(error);
      } else {
        stop(error);
      }
    });
    child.on('close', (exitCode, exitSignal) => {
      signal?.removeEventListener('abort', onAbort);
      if (failure !== null) {
        reject(failure);
        return;
      }
      if (pending.length > 0) {
        takeLine(pending);
      }
      resolve({
        exitCode,
        exitSignal,
        stdout: Buffer.concat(stdout).toString('utf8'),
        message: messages.filter((line) => line !== '').join('\n'),
      });
    });
  });
}

// The one line of JSON the program printed, or undefined when it printed none.
function parseReport(stdout) {
  const text = stdout.trim();
  return text === '' ? undefined : JSON.parse(text);
}

function failure(result, verdict) {
  if (result.exitCode === null) {
    const message = `tarnquill was ended by ${result.exitSignal}`;
    return new TarnquillError(message, null, result.exitSignal);
  }
  const message = result.message || `tarnquill exited with status ${result.exitCode}`;
  return new TarnquillError(message, result.exitCode, null, verdict);
}

// The report of a run that succeeded.
function success(result) {
  const report = parseReport(result.stdout);
  if (report === undefined) {
    throw new TarnquillError('tarnquill printed no report', result.exitCode);
  }
  return report;
}

// Resolves to the report of the image at `imagePath`: what `tarnquill --inspect-image=<path>`
// prints, parsed.
async function inspect(imagePath, { signal } = {}) {
  checkPath(imagePath);
  checkSignal(signal);
  const result = await run([kInspectOption + imagePath], { signal });
  if (result.exitCode !== 0) {
    throw failure(result);
  }
  return success(result);
}

// The program's verdict with the JS name of good_dump.
function toVerdict(printed) {
  const { good_dump: goodDump, ...fields } = printed;
  return { ...fields, goodDump };
}

// Resolves to the verdict of `tarnquill --verify-image=<path>` on the image at `imagePath`: the
// report with the disc's crc32 and sha1 and whether it is the good dump (goodDump, then true).
async function verify(imagePath, { onProgress, signal } = {}) {
  checkPath(imagePath);
  checkSignal(signal);
  if (onProgress !== undefined && typeof onProgress !== 'function') {
    throw new TypeError('options.onProgress must be a function');
  }
  const args = [kVerifyOption + imagePath];
  if (onProgress !== undefined) {
    args.push(kProgressOption);
  }
  const result = await run(args, { onProgress, signal });
  if (result.exitCode === 0) {
    return toVerdict(success(result));
  }
  // A disc that is not the good dump still has its verdict printed, with its hashes.
  let printed;
  try {
    printed = parseReport(result.stdout);
  } catch {
    printed = undefined;
  }
  throw failure(result, printed === undefined ? undefined : toVerdict(printed));
}

module.exports = { inspect, verify, TarnquillError };
