'use strict';
// Where the tarnquill program of this platform is: in the platform's package
// (@tarnquill/linux-x64, @tarnquill/linux-arm64, @tarnquill/win32-x64), an optional dependency
// of this one, or, on any other platform or where that package is missing, the WebAssembly
// program of @tarnquill/wasm, which Node.js runs. Used by
// index.js and by the `tarnquill` launcher (bin/tarnquill.js).

const fs = require('node:fs');
const path = require('node:path');

const { version } = require('./package.json');

// The program inside each platform's package.
const kPrograms = {
  'linux-arm64': 'bin/tarnquill',
  'linux-x64': 'bin/tarnquill',
  'win32-x64': 'bin/tarnquill.exe',
};

// For tests only: the platform whose package to run in place of this machine's, and a program
// that runs it (Wine for win32-x64 on Linux).
const kPlatformVariable = 'TARNQUILL_NPM_TEST_PLATFORM';
const kRunnerVariable = 'TARNQUILL_NPM_TEST_RUNNER';

// The WebAssembly program, from @tarnquill/wasm where it is installed; undefined where it is not.
const kWasmProgram = 'wasm/tarnquill.js';
function wasmCommand() {
  try {
    const manifest = require.resolve('@tarnquill/wasm/package.json');
    return [process.execPath, path.join(path.dirname(manifest), kWasmProgram)];
  } catch {
    return undefined;
  }
}

function noProgram(message) {
  const error = new Error(message);
  error.code = 'TARNQUILL_NO_PROGRAM';
  return error;
}

// The command that runs the program of this platform's package: [file, ...arguments before
// the program's own].
function command() {
  // In @tarnquill/wasm itself, which holds this file too, its own program.
  const own = path.join(__dirname, kWasmProgram);
  if (fs.existsSync(own)) {
    return [process.execPath, own];
  }
  const platform = process.env[kPlatformVariable] || `${process.platform}-${process.arch}`;
  const program = kPrograms[platform];
  if (program === undefined) {
    const wasm = wasmCommand();
    if (wasm !== undefined) {
      return wasm;
    }
    const platforms = Object.keys(kPrograms);
    const known = `${platforms.slice(0, -1).join(', ')} and ${platforms[platforms.length - 1]}`;
    throw noProgram(`tarnquill has no program for ${platform}; it has one for ${known}`);
  }
  const packageName = `@tarnquill/${platform}`;
  let manifest;
  try {
    manifest = require.resolve(`${packageName}/package.json`);
  } catch {
    const wasm = wasmCommand();
    if (wasm !== undefined) {
      return wasm;
    }
    // The packages are release files, not in the registry: the missing one is the tarball of the
    // same release, named as npm pack names it.
    const tarball = `tarnquill-${platform}-${version}.tgz`;
    throw noProgram(
      `the package ${packageName}, which holds tarnquill's program for ${platform}, is not ` +
        `installed: install it from ${tarball}, a file of the same release as tarnquill ` +
        `(npm install --offline ./${tarball})`,
    );
  }
  const file = path.join(path.dirname(manifest), program);
  const runner = process.env[kRunnerVariable];
  return runner ? [runner, file] : [file];
}

module.exports = { command };
