'use strict';
// @tarnquill/wasm as a project that installed tarnquill, @tarnquill/linux-x64 and @tarnquill/wasm
// from their tarballs uses it, against the native program: the WebAssembly program prints what
// the native one prints, byte for byte, on every image that write_test_images writes, on damaged
// copies of every container, and on whole discs of the real size, plain and in the containers
// wit writes, whole and damaged; tarnquill falls back to it on every platform without a native
// package, and on one whose package is missing; require('@tarnquill/wasm') asks for it outright;
// progress and aborting work through it. Run by tests/wasm_npm_test.cmake with node --test, in
// that project, with:
//   TARNQUILL_TEST_IMAGES  the folder that holds images.tsv
//   TARNQUILL_TEST_NATIVE  the native program, which the platform package's must be
//   TARNQUILL_TEST_WORK    a folder for the discs this test writes
//   TARNQUILL_TEST_WIT     wit, which writes the whole discs' containers
// With TARNQUILL_TEST_WASM_PROGRAM, the WebAssembly program of a build (that without threads
// too), only the programs are compared, outside any project (tests/wasm_tests.cmake).

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const env = (name) => {
  const value = process.env[name];
  assert.ok(value !== undefined, `${name} is not set`);
  return value;
};
const imagesDir = env('TARNQUILL_TEST_IMAGES');
const nativeProgram = env('TARNQUILL_TEST_NATIVE');
const workDir = env('TARNQUILL_TEST_WORK');
const wit = env('TARNQUILL_TEST_WIT');
const programOnly = process.env.TARNQUILL_TEST_WASM_PROGRAM !== undefined;
const wasmProgram = programOnly
  ? process.env.TARNQUILL_TEST_WASM_PROGRAM
  : path.join(path.dirname(require.resolve('@tarnquill/wasm/package.json')), 'wasm/tarnquill.js');
const tarnquill = programOnly ? undefined : require('tarnquill');
const wasm = programOnly ? undefined : require('@tarnquill/wasm');

const kWholeDisc = 1459978240;
const kDiscHeaderSize = 0x440;
const kPlatformVariable = 'TARNQUILL_NPM_TEST_PLATFORM';
const kProgressLine = /^\{"done_bytes":(\d+),"total_bytes":(\d+)\}$/;

const images = fs
  .readFileSync(path.join(imagesDir, 'images.tsv'), 'utf8')
  .split('\n')
  .filter((line) => line !== '')
  .map((line) => {
    const name = line.split('\t')[0];
    return { name: path.basename(name), path: path.join(imagesDir, name) };
  });

// What a run printed: its status, standard output, the lines of standard error that are not
// progress, and the progress lines' counts.
function run(file, args) {
  const result = spawnSync(file, args, { encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.equal(result.error, undefined);
  const messages = [];
  const progress = [];
  for (const line of result.stderr.split('\n')) {
    const match = kProgressLine.exec(line);
    if (match === null) {
      messages.push(line);
    } else {
      progress.push([Number(match[1]), Number(match[2])]);
    }
  }
  return { status: result.status, stdout: result.stdout, stderr: messages.join('\n'), progress };
}

// The native and the WebAssembly program agree on `args`: the same status, standard output and
// messages, and progress that starts and ends where the native program's does and never falls
// (how many lines come between depends on the speed).
function expectSameRun(args) {
  const native = run(nativeProgram, args);
  const webAssembly = run(process.execPath, [wasmProgram, ...args]);
  assert.equal(webAssembly.status, native.status, `status of ${args.join(' ')}`);
  assert.equal(webAssembly.stdout, native.stdout, `standard output of ${args.join(' ')}`);
  assert.equal(webAssembly.stderr, native.stderr, `messages of ${args.join(' ')}`);
  assert.deepEqual(webAssembly.progress.at(0), native.progress.at(0));
  assert.deepEqual(webAssembly.progress.at(-1), native.progress.at(-1));
  for (let i = 1; i < webAssembly.progress.length; ++i) {
    assert.ok(webAssembly.progress[i][0] >= webAssembly.progress[i - 1][0]);
  }
  return native;
}

// What a call settles with, in a form deepEqual compares: the value, or the error's fields.
async function outcome(promise) {
  try {
    return { value: await promise };
  } catch (error) {
    const { name, message, exitCode, signal, verdict, crc32, sha1, code } = error;
    return {
      error: { name, message, exitCode, signal, verdict, crc32, sha1, code },
      isTarnquillError: error instanceof tarnquill.TarnquillError,
      isWasmTarnquillError: error instanceof wasm.TarnquillError,
    };
  }
}

// Runs `call` as if on `platform` (undefined: this machine's), which picks the program.
async function onPlatform(platform, call) {
  const saved = process.env[kPlatformVariable];
  if (platform === undefined) {
    delete process.env[kPlatformVariable];
  } else {
    process.env[kPlatformVariable] = platform;
  }
  try {
    return await call();
  } finally {
    if (saved === undefined) {
      delete process.env[kPlatformVariable];
    } else {
      process.env[kPlatformVariable] = saved;
    }
  }
}

// Platforms with no native package, and one whose package is not installed here (npm installs
// a Windows package on Windows only).
const kFallbackPlatforms = [
  'darwin-x64',
  'darwin-arm64',
  'linux-arm64',
  'win32-arm64',
  'freebsd-x64',
];
const kMissingPackage = 'win32-x64';

describe('the WebAssembly program against the native one', () => {
  for (const image of images) {
    test(`${image.name}: inspect, verify and verify with progress print the same`, () => {
      expectSameRun([`--inspect-image=${image.path}`]);
      expectSameRun([`--verify-image=${image.path}`]);
      expectSameRun([`--verify-image=${image.path}`, '--progress=json']);
    });
  }

  // Damaged copies of every container: cut short at three quarters, and 64 bytes overwritten at
  // three fifths, where a block's or group's bytes lie.
  const containers = images.filter((image) => /\.(ciso|gcz|wdf|wbfs|wia|rvz)$/.test(image.name));
  for (const image of containers) {
    test(`${image.name}, cut short and overwritten: the same messages`, () => {
      const bytes = fs.readFileSync(image.path);
      fs.mkdirSync(workDir, { recursive: true });
      const cut = path.join(workDir, `cut-${image.name}`);
      const overwritten = path.join(workDir, `overwritten-${image.name}`);
      fs.writeFileSync(cut, bytes.subarray(0, Math.floor((bytes.length * 3) / 4)));
      const damaged = Buffer.from(bytes);
      const at = Math.floor((bytes.length * 3) / 5);
      damaged.fill(0xa5, at, at + 64);
      fs.writeFileSync(overwritten, damaged);
      for (const file of [cut, overwritten]) {
        expectSameRun([`--inspect-image=${file}`]);
        expectSameRun([`--verify-image=${file}`]);
      }
    });
  }

  // A whole disc (the plain test disc's header, then zeros) in each container wit writes, whole
  // and with up to 64 bytes overwritten from three quarters of the file (wit stores a disc of
  // zeros as WDF and WIA in a few hundred bytes, so there it hits their tables).
  describe('whole discs in containers', () => {
    const discs = [];
    before(() => {
      const iso = images.find((each) => each.name === 'disc.iso');
      const plain = path.join(workDir, 'whole', 'disc.iso');
      fs.mkdirSync(path.dirname(plain), { recursive: true });
      fs.writeFileSync(plain, fs.readFileSync(iso.path).subarray(0, kDiscHeaderSize));
      fs.truncateSync(plain, kWholeDisc);
      discs.push(plain);
      for (const [option, name] of [['--ciso', 'disc.ciso'], ['--gcz', 'disc.gcz'],
                                    ['--wdf', 'disc.wdf'], ['--wbfs', 'disc.wbfs'],
                                    ['--wia=lzma', 'disc.wia']]) {
        const file = path.join(workDir, 'whole', name);
        const copy = spawnSync(wit, ['copy', '-q', '-o', option, plain, file], {
          encoding: 'utf8',
        });
        assert.equal(copy.status, 0, `wit copy ${option}: ${copy.stderr}`);
        const damaged = fs.readFileSync(file);
        const at = Math.floor((damaged.length * 3) / 4);
        damaged.fill(0xa5, at, Math.min(damaged.length, at + 64));
        const overwritten = path.join(workDir, 'whole', `overwritten-${name}`);
        fs.writeFileSync(overwritten, damaged);
        discs.push(file, overwritten);
      }
    });
    after(() => fs.rmSync(path.join(workDir, 'whole'), { recursive: true, force: true }));

    test('verify prints the same on each', () => {
      for (const disc of discs) {
        expectSameRun([`--verify-image=${disc}`]);
      }
    });
  });

  test('a wrong command line: the same usage, status 2', () => {
    assert.equal(expectSameRun([]).status, 2);
    assert.equal(expectSameRun(['--inspect-image=']).status, 2);
    expectSameRun(['--version']);
  });
});

describe('tarnquill falls back to @tarnquill/wasm', { skip: programOnly }, () => {
  for (const image of images) {
    test(`${image.name}: the native package's results, through the fallback`, async () => {
      const native = await onPlatform(undefined, async () => ({
        inspect: await outcome(tarnquill.inspect(image.path)),
        verify: await outcome(tarnquill.verify(image.path)),
      }));
      const fallback = await onPlatform('darwin-arm64', async () => ({
        inspect: await outcome(tarnquill.inspect(image.path)),
        verify: await outcome(tarnquill.verify(image.path)),
      }));
      assert.deepEqual(fallback, native);
      const explicit = {
        inspect: await outcome(wasm.inspect(image.path)),
        verify: await outcome(wasm.verify(image.path)),
      };
      for (const call of ['inspect', 'verify']) {
        if (native[call].error !== undefined) {
          assert.deepEqual(explicit[call].error, native[call].error);
          assert.equal(explicit[call].isWasmTarnquillError, native[call].isTarnquillError);
        } else {
          assert.deepEqual(explicit[call], native[call]);
        }
      }
    });
  }

  test('on every platform without a native package, and where its package is missing', async () => {
    const image = images.find((each) => each.name === 'disc.rvz');
    const expected = await onPlatform(undefined, () => tarnquill.inspect(image.path));
    for (const platform of [...kFallbackPlatforms, kMissingPackage]) {
      assert.deepEqual(await onPlatform(platform, () => tarnquill.inspect(image.path)), expected);
    }
  });
});

describe('a whole disc through the fallback', { skip: programOnly }, () => {
  const disc = path.join(workDir, 'whole-disc.iso');
  before(() => {
    // The header of the test images' plain disc, then zeros to the size of a whole disc.
    const iso = images.find((each) => each.name === 'disc.iso');
    const header = fs.readFileSync(iso.path).subarray(0, kDiscHeaderSize);
    fs.mkdirSync(workDir, { recursive: true });
    fs.writeFileSync(disc, header);
    fs.truncateSync(disc, kWholeDisc);
  });
  after(() => fs.rmSync(disc, { force: true }));

  test('verify: the native program\'s verdict and hashes', async () => {
    expectSameRun([`--verify-image=${disc}`]);
    const native = await onPlatform(undefined, () => outcome(tarnquill.verify(disc)));
    const fallback = await onPlatform('darwin-arm64', () => outcome(tarnquill.verify(disc)));
    assert.deepEqual(fallback, native);
    assert.equal(fallback.error.message, 'disc does not match the good dump');
    assert.equal(fallback.error.verdict.size_bytes, kWholeDisc);
  });

  test('onProgress: the bytes hashed, rising to the whole disc', async () => {
    const seen = [];
    await onPlatform('darwin-arm64', () =>
      outcome(tarnquill.verify(disc, { onProgress: (progress) => seen.push(progress) })),
    );
    assert.ok(seen.length >= 2);
    assert.deepEqual(seen.at(0), { doneBytes: 0, totalBytes: kWholeDisc });
    assert.deepEqual(seen.at(-1), { doneBytes: kWholeDisc, totalBytes: kWholeDisc });
    for (let i = 1; i < seen.length; ++i) {
      assert.ok(seen[i].doneBytes >= seen[i - 1].doneBytes);
    }
  });

  test('an abort ends the program, and the promise rejects with an AbortError', async () => {
    const controller = new AbortController();
    let calls = 0;
    const result = await onPlatform('darwin-arm64', () =>
      outcome(
        tarnquill.verify(disc, {
          signal: controller.signal,
          onProgress: ({ doneBytes }) => {
            calls += 1;
            if (doneBytes > 0) {
              controller.abort();
            }
          },
        }),
      ),
    );
    assert.equal(result.error.name, 'AbortError');
    assert.equal(result.error.code, 'ABORT_ERR');
    assert.ok(calls >= 2);
  });
});

describe('the package', { skip: programOnly }, () => {
  test('@tarnquill/wasm: no os or cpu, the program and its worker, tarnquill\'s API', () => {
    const root = path.dirname(require.resolve('@tarnquill/wasm/package.json'));
    const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
    assert.equal(manifest.os, undefined);
    assert.equal(manifest.cpu, undefined);
    for (const file of ['wasm/tarnquill.js', 'wasm/tarnquill.worker.js', 'index.d.ts']) {
      assert.ok(fs.statSync(path.join(root, file)).isFile(), file);
    }
    assert.deepEqual(Object.keys(wasm).sort(), Object.keys(tarnquill).sort());
    const main = JSON.parse(
      fs.readFileSync(require.resolve('tarnquill/package.json'), 'utf8'),
    );
    assert.equal(main.optionalDependencies['@tarnquill/wasm'], manifest.version);
  });
});
