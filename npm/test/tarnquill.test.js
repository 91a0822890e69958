'use strict';
// The tarnquill package as a project that installed it from its tarballs uses it: every image
// that write_test_images writes, inspected and verified through the installed platform
// package's program, a whole disc of the real size, progress, aborting, and the packages' own
// files. Run by tests/npm_package_test.cmake with node --test, in that project, with:
//   TARNQUILL_TEST_IMAGES   the folder that holds images.tsv
//   TARNQUILL_TEST_SAMPLES  the build folder that holds sample.iso
//   TARNQUILL_TEST_PLATFORM the platform package installed (linux-x64, linux-arm64, win32-x64)
//   TARNQUILL_TEST_VERSION  the release's version
//   TARNQUILL_TEST_LICENSE, TARNQUILL_TEST_NOTICES  what LICENSE and NOTICES must hold (NOTICES
//                           empty: none is packed)
// and, to run another platform's program, TARNQUILL_NPM_TEST_PLATFORM and
// TARNQUILL_NPM_TEST_RUNNER.

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const tarnquill = require('tarnquill');
const { inspect, verify, TarnquillError } = tarnquill;

const env = (name) => {
  const value = process.env[name];
  assert.ok(value !== undefined, `${name} is not set`);
  return value;
};
const imagesDir = env('TARNQUILL_TEST_IMAGES');
const samplesDir = env('TARNQUILL_TEST_SAMPLES');
const platform = env('TARNQUILL_TEST_PLATFORM');
const version = env('TARNQUILL_TEST_VERSION');
const projectDir = path.resolve(__dirname, '..');

const kWholeDisc = 1459978240;
const kDiscHeaderSize = 0x440;
// The hashes of the sample's disc header followed by zeros to the size of a whole disc, as
// Python's hashlib and zlib give them (the command-line tests' whole disc of zeros).
const kHeaderAndZeros = { crc32: 'b98c8c60', sha1: '88a9d94357427367c5994cfea5ba8ca1c7ad16d1' };
const kUsage = 'usage: tarnquill --inspect-image=<path>';
const kNoMatch = 'disc does not match the good dump';
const kOtherSize = 'disc size differs from the good dump';

// Each line of images.tsv: the image's path from imagesDir, then what the C++ library said of it
// (write_test_images.cpp): its report, whether inspect failed, and its whole-disc digest.
function readImages() {
  const lines = fs.readFileSync(path.join(imagesDir, 'images.tsv')).toString('utf8').split('\n');
  return lines
    .filter((line) => line !== '')
    .map((line) => {
      const fields = line.split('\t');
      const [digestSize, crc32, sha1] = fields[12] === '-' ? [] : fields[12].split(' ');
      return {
        name: path.basename(fields[0]),
        path: path.join(imagesDir, fields[0]),
        report: fields[5] === '-' ? undefined : JSON.parse(fields[5]),
        inspected: fields[6] === '0',
        digest: digestSize === undefined ? undefined : { size: Number(digestSize), crc32, sha1 },
      };
    });
}
const images = readImages();

// The images that fail their inspection, with the program's message for each and its failure's
// name.
const kRejected = {
  'other-game.iso': ['disc is not Star Fox Assault (expected game ID GF7E01)', 'WRONG_GAME'],
  'not-a-disc.iso': ['image does not contain a valid GameCube disc header', 'NOT_GAMECUBE_DISC'],
  'zero-block-size.ciso': ['CISO block size is zero', 'CISO_BLOCK_SIZE_ZERO'],
  'empty.iso': ['cannot read image file size', 'FILE_SIZE_UNREADABLE'],
  'missing.iso': ['cannot read image file size', 'FILE_SIZE_UNREADABLE'],
};

// Resolves to the error `promise` rejects with; fails if it resolves.
async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('resolved where it must reject');
}

function expectFailure(error, message, exitCode, code) {
  assert.ok(error instanceof TarnquillError, `not a TarnquillError: ${error.stack}`);
  assert.equal(error.name, 'TarnquillError');
  assert.equal(error.message, message);
  assert.equal(error.exitCode, exitCode);
  assert.equal(error.code, code);
}

// Runs `body` with these environment variables (undefined: unset), then restores them.
async function withEnv(values, body) {
  const saved = Object.fromEntries(Object.keys(values).map((name) => [name, process.env[name]]));
  const set = (entries) => {
    for (const [name, value] of Object.entries(entries)) {
      if (value === undefined) {
        delete process.env[name];
      } else {
        process.env[name] = value;
      }
    }
  };
  set(values);
  try {
    return await body();
  } finally {
    set(saved);
  }
}

// Whether a process that runs now names `text` on its command line.
function processNaming(text) {
  for (const pid of fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/cmdline`).includes(text)) {
        return true;
      }
    } catch {
      // Gone while listed.
    }
  }
  return false;
}

let workDir;
let wholeDisc;
before(() => {
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnquill-npm-'));
  // The sample's disc header, then zeros to the real size: a sparse file.
  wholeDisc = path.join(workDir, 'whole disc.iso');
  const header = fs.readFileSync(path.join(samplesDir, 'sample.iso')).subarray(0, kDiscHeaderSize);
  fs.writeFileSync(wholeDisc, header);
  fs.truncateSync(wholeDisc, kWholeDisc);
});
after(() => fs.rmSync(workDir, { recursive: true, force: true }));

describe('every test image', () => {
  test('is either inspected or rejected with a message of the table', () => {
    for (const image of images) {
      assert.ok(image.inspected || image.name in kRejected, `${image.name}: no expected message`);
      assert.ok(!(image.inspected && image.name in kRejected), `${image.name}: inspected`);
    }
  });

  for (const image of images.filter((each) => each.inspected)) {
    test(`inspect ${image.name}: the report the library gives`, async () => {
      assert.deepEqual(await inspect(image.path), image.report);
    });

    // The test images hold a small disc: a container that states its size gives it, and one that
    // states none (CISO) or a GameCube disc's (WBFS) is read to a whole disc of other bytes.
    test(`verify ${image.name}: the verdict for its size`, async () => {
      const error = await rejection(verify(image.path));
      if (image.digest !== undefined && image.digest.size !== kWholeDisc) {
        expectFailure(error, kOtherSize, 1, 'DISC_SIZE_MISMATCH');
        assert.equal(error.verdict, undefined);
        return;
      }
      expectFailure(error, kNoMatch, 1, 'DISC_NOT_GOOD_DUMP');
      const { crc32, sha1, goodDump, ...report } = error.verdict;
      assert.deepEqual(Object.keys(error.verdict), [...Object.keys(image.report), 'crc32', 'sha1',
        'goodDump']);
      assert.deepEqual(report, image.report);
      assert.equal(goodDump, false);
      assert.match(crc32, /^[0-9a-f]{8}$/);
      assert.match(sha1, /^[0-9a-f]{40}$/);
      assert.equal(error.crc32, crc32);
      assert.equal(error.sha1, sha1);
      if (image.digest !== undefined) {
        assert.equal(error.crc32, image.digest.crc32);
        assert.equal(error.sha1, image.digest.sha1);
      }
    });
  }

  for (const image of images.filter((each) => !each.inspected)) {
    test(`inspect and verify ${image.name}: the program's message, status 1`, async () => {
      const [message, code] = kRejected[image.name];
      expectFailure(await rejection(inspect(image.path)), message, 1, code);
      const error = await rejection(verify(image.path));
      expectFailure(error, message, 1, code);
      assert.equal(error.verdict, undefined);
      assert.equal(error.crc32, undefined);
    });
  }
});

describe('paths', () => {
  test('an empty path is a wrong command line: the usage, status 2', async () => {
    expectFailure(await rejection(inspect('')), kUsage, 2, 'USAGE');
    expectFailure(await rejection(verify('')), kUsage, 2, 'USAGE');
  });

  test('a path that a shell would expand reaches the program as it is', async () => {
    // A POSIX shell would run touch in the working folder, cmd would expand %PATH%; none of
    // these characters is one that Windows forbids in a name.
    const name = path.join(workDir, "$(touch touched) & ;'quoted' %PATH% ^!.iso");
    fs.copyFileSync(path.join(samplesDir, 'sample.iso'), name);
    const report = await inspect(name);
    assert.equal(report.format, 'ISO');
    assert.equal(fs.existsSync('touched'), false);
  });

  test('a relative path is taken from the working folder', async () => {
    const relative = path.relative(process.cwd(), path.join(samplesDir, 'sample.ciso'));
    assert.equal((await inspect(relative)).format, 'CISO');
  });

  test('a path that is not a string is a TypeError', async () => {
    await assert.rejects(inspect(42), TypeError);
    await assert.rejects(verify(undefined), TypeError);
    await assert.rejects(verify(wholeDisc, { onProgress: 'often' }), TypeError);
    await assert.rejects(inspect(wholeDisc, { signal: {} }), TypeError);
  });

  test('images inspected at once each get their own report', async () => {
    const inspected = images.filter((each) => each.inspected);
    const reports = await Promise.all(inspected.map((image) => inspect(image.path)));
    assert.deepEqual(reports, inspected.map((image) => image.report));
  });
});

describe('a whole disc', () => {
  test('verify: not the good dump, with its hashes', async () => {
    const error = await rejection(verify(wholeDisc));
    expectFailure(error, kNoMatch, 1, 'DISC_NOT_GOOD_DUMP');
    assert.equal(error.crc32, kHeaderAndZeros.crc32);
    assert.equal(error.sha1, kHeaderAndZeros.sha1);
    assert.deepEqual(error.verdict, {
      ...(await inspect(wholeDisc)),
      ...kHeaderAndZeros,
      goodDump: false,
    });
  });

  test('onProgress: the bytes hashed, rising to the whole disc', async () => {
    const seen = [];
    const onProgress = (progress) => seen.push(progress);
    const error = await rejection(verify(wholeDisc, { onProgress }));
    expectFailure(error, kNoMatch, 1, 'DISC_NOT_GOOD_DUMP');
    assert.equal(error.sha1, kHeaderAndZeros.sha1);
    assert.ok(seen.length >= 2, `${seen.length} progress calls`);
    for (const [index, progress] of seen.entries()) {
      assert.deepEqual(Object.keys(progress), ['doneBytes', 'totalBytes']);
      assert.equal(progress.totalBytes, kWholeDisc);
      assert.ok(index === 0 || progress.doneBytes >= seen[index - 1].doneBytes, 'falls back');
    }
    assert.equal(seen.at(-1).doneBytes, kWholeDisc);
  });

  test('an abort ends the program, and the promise rejects once it has ended', async () => {
    const controller = new AbortController();
    const reason = new Error('the user stopped it');
    const onProgress = () => controller.abort(reason);
    const error = await rejection(verify(wholeDisc, { onProgress, signal: controller.signal }));
    assert.equal(error.name, 'AbortError');
    assert.equal(error.code, 'ABORT_ERR');
    assert.equal(error.cause, reason);
    assert.equal(processNaming(wholeDisc), false);
  });

  test('a signal aborted already starts no program', async () => {
    const error = await rejection(inspect(wholeDisc, { signal: AbortSignal.abort() }));
    assert.equal(error.name, 'AbortError');
    assert.equal(error.cause.name, 'AbortError');
  });

  test('a signal used for many runs is left without their listeners', async () => {
    const controller = new AbortController();
    const listeners = [];
    const signal = controller.signal;
    const add = signal.addEventListener.bind(signal);
    const remove = signal.removeEventListener.bind(signal);
    signal.addEventListener = (type, listener, options) => {
      listeners.push(listener);
      add(type, listener, options);
    };
    signal.removeEventListener = (type, listener, options) => {
      listeners.splice(listeners.indexOf(listener), 1);
      remove(type, listener, options);
    };
    await inspect(path.join(samplesDir, 'sample.iso'), { signal });
    await rejection(inspect(path.join(samplesDir, 'missing.iso'), { signal }));
    await rejection(verify(path.join(samplesDir, 'sample.iso'), { signal }));
    assert.deepEqual(listeners, []);
  });

  test('what onProgress throws ends the program and rejects the promise', async () => {
    const thrown = new Error('the progress bar broke');
    const error = await rejection(verify(wholeDisc, { onProgress: () => { throw thrown; } }));
    assert.equal(error, thrown);
    assert.equal(processNaming(wholeDisc), false);
  });
});

describe('the README examples', () => {
  const runExample = (name, image) => {
    const example = path.join(projectDir, name);
    const run = spawnSync(process.execPath, [example, image], { encoding: 'utf8' });
    assert.equal(run.error, undefined);
    return run;
  };

  test('verify_image.mjs: the hashes of a disc that is not the good dump, status 1', () => {
    const run = runExample('verify_image.mjs', wholeDisc);
    const { crc32, sha1 } = kHeaderAndZeros;
    assert.equal(run.stdout, `not the good dump: CRC-32 ${crc32}, SHA-1 ${sha1}\n`);
    // The share hashed, redrawn in place up to the whole, then the program's message.
    assert.match(run.stderr, /^(\rverifying: \d+%)*\rverifying: 100%\n/);
    assert.equal(run.stderr.slice(run.stderr.indexOf('\n') + 1), `${kNoMatch}\n`);
    assert.equal(run.status, 1);
  });

  test('verify_image.mjs: the message of a disc of another size, status 1', () => {
    const run = runExample('verify_image.mjs', path.join(samplesDir, 'sample.iso'));
    assert.equal(run.stdout, '');
    assert.equal(run.stderr, `${kOtherSize}\n`);
    assert.equal(run.status, 1);
  });
});

describe('the packages', () => {
  const installed = (name) => path.join(projectDir, 'node_modules', ...name.split('/'));
  const manifest = (name) =>
    JSON.parse(fs.readFileSync(path.join(installed(name), 'package.json'), 'utf8'));
  const kPlatforms = {
    'linux-arm64': { os: 'linux', cpu: 'arm64', program: 'bin/tarnquill' },
    'linux-x64': { os: 'linux', cpu: 'x64', program: 'bin/tarnquill' },
    'win32-x64': { os: 'win32', cpu: 'x64', program: 'bin/tarnquill.exe' },
  };

  test('tarnquill: the release\'s version, every optional package at it, its declarations', () => {
    const main = manifest('tarnquill');
    assert.equal(main.version, version);
    assert.deepEqual(main.optionalDependencies, {
      '@tarnquill/linux-arm64': version,
      '@tarnquill/linux-x64': version,
      '@tarnquill/win32-x64': version,
      '@tarnquill/wasm': version,
    });
    assert.equal(main.types, 'index.d.ts');
    assert.ok(fs.existsSync(path.join(installed('tarnquill'), 'index.d.ts')));
    assert.deepEqual(Object.keys(tarnquill).sort(), ['TarnquillError', 'inspect', 'verify']);
  });

  test(`@tarnquill/${platform}: its os and cpu, and only it installed`, () => {
    const fields = manifest(`@tarnquill/${platform}`);
    assert.equal(fields.version, version);
    assert.deepEqual(fields.os, [kPlatforms[platform].os]);
    assert.deepEqual(fields.cpu, [kPlatforms[platform].cpu]);
    assert.equal(fields.bin, undefined);
    for (const other of Object.keys(kPlatforms).filter((each) => each !== platform)) {
      assert.equal(fs.existsSync(installed(`@tarnquill/${other}`)), false, `${other} installed`);
    }
  });

  test(`@tarnquill/${platform}: the platform's program, executable`, () => {
    const program = path.join(installed(`@tarnquill/${platform}`), kPlatforms[platform].program);
    const bytes = fs.readFileSync(program);
    if (platform === 'win32-x64') {
      // MZ, then at the offset 0x3C gives: PE\0\0 and the machine AMD64.
      assert.equal(bytes.toString('latin1', 0, 2), 'MZ');
      const pe = bytes.readUInt32LE(0x3c);
      assert.equal(bytes.toString('latin1', pe, pe + 4), 'PE\0\0');
      assert.equal(bytes.readUInt16LE(pe + 4), 0x8664);
    } else {
      // A 64-bit little-endian ELF executable for x86-64, or for AArch64.
      assert.equal(bytes.toString('latin1', 0, 4), '\x7fELF');
      assert.equal(bytes[4], 2);
      assert.equal(bytes[5], 1);
      assert.equal(bytes.readUInt16LE(18), platform === 'linux-arm64' ? 183 : 62);
    }
    assert.equal(fs.statSync(program).mode & 0o777, 0o755);
  });

  test('each package carries the licence, and the program\'s the notices', () => {
    const license = fs.readFileSync(env('TARNQUILL_TEST_LICENSE'));
    const notices = process.env.TARNQUILL_TEST_NOTICES;
    // The JavaScript is tarnquill's alone: only the program links other code.
    const rows = [
      ['tarnquill', undefined],
      [`@tarnquill/${platform}`, notices || undefined],
    ];
    for (const [name, expected] of rows) {
      assert.deepEqual(fs.readFileSync(path.join(installed(name), 'LICENSE')), license, name);
      const packed = path.join(installed(name), 'NOTICES');
      if (expected !== undefined) {
        assert.deepEqual(fs.readFileSync(packed), fs.readFileSync(expected), name);
      } else {
        assert.equal(fs.existsSync(packed), false, name);
      }
    }
  });

  test('a platform the packages have no program for, or whose package is missing', async () => {
    const missing = platform === 'linux-x64' ? 'win32-x64' : 'linux-x64';
    const rows = [
      [
        'darwin-arm64',
        'tarnquill has no program for darwin-arm64; it has one for linux-arm64, linux-x64 and ' +
          'win32-x64',
      ],
      [
        missing,
        `the package @tarnquill/${missing}, which holds tarnquill's program for ${missing}, is ` +
          `not installed: install it from tarnquill-${missing}-${version}.tgz, a file of the ` +
          `same release as tarnquill (npm install --offline ./tarnquill-${missing}-${version}.tgz)`,
      ],
    ];
    for (const [other, message] of rows) {
      const variables = {
        TARNQUILL_NPM_TEST_PLATFORM: other,
        TARNQUILL_NPM_TEST_RUNNER: undefined,
      };
      const error = await withEnv(variables, () =>
        rejection(inspect(path.join(samplesDir, 'sample.iso'))),
      );
      assert.equal(error.code, 'TARNQUILL_NO_PROGRAM');
      assert.equal(error.message, message);
    }
  });

  test('a program that cannot be started rejects with the system\'s error', async () => {
    const variables = { TARNQUILL_NPM_TEST_RUNNER: path.join(workDir, 'no-such-runner') };
    const error = await withEnv(variables, () =>
      rejection(inspect(path.join(samplesDir, 'sample.iso'))),
    );
    assert.equal(error.code, 'ENOENT');
  });
});

// What no test image can make the program do, from a stand-in run in its place: a shell script
// as the runner, which ignores the program it is given.
describe('a stand-in for the program', () => {
  const standIn = (name, script) => {
    const file = path.join(workDir, name);
    fs.writeFileSync(file, `#!/bin/sh\n${script}\n`, { mode: 0o755 });
    return { TARNQUILL_NPM_TEST_RUNNER: file };
  };

  test('verify: the good dump resolves to its verdict, goodDump true', async () => {
    const printed = {
      valid: true,
      game_id: 'GF7E01',
      internal_name: 'STAR FOX ASSAULT',
      region: 'USA',
      revision: 0,
      format: 'RVZ',
      size_bytes: 912345678,
      crc32: '07166d23',
      sha1: '065341b8575adea00fd0a75e389f135d32840423',
    };
    const line = JSON.stringify({ ...printed, good_dump: true });
    const verdict = await withEnv(standIn('good-dump', `printf '%s\\r\\n' '${line}'`), () =>
      verify('sfa.rvz'),
    );
    assert.deepEqual(verdict, { ...printed, goodDump: true });
  });

  test('a program ended by a signal: no status, the signal named', async () => {
    const error = await withEnv(standIn('killed', 'kill -KILL $$'), () =>
      rejection(inspect('sfa.iso')),
    );
    expectFailure(error, 'tarnquill was ended by SIGKILL', null, null);
    assert.equal(error.signal, 'SIGKILL');
  });

  // The package's bin, as npx runs it: node_modules/.bin/tarnquill.
  const launcher = path.join(projectDir, 'node_modules', '.bin', 'tarnquill');
  const launcherEnv = (variables) => ({ ...process.env, ...variables });

  test('the tarnquill launcher passes the arguments, and ends with the status or signal', () => {
    const rows = [
      ['exited', 'shift; printf "%s\\n" "$@"; exit 7', 7, null, '--x=1\ntwo words\n'],
      ['killed-by-term', 'kill -TERM $$', null, 'SIGTERM', ''],
    ];
    for (const [name, script, status, signal, stdout] of rows) {
      const run = spawnSync(process.execPath, [launcher, '--x=1', 'two words'], {
        env: launcherEnv(standIn(name, script)),
        encoding: 'utf8',
      });
      assert.equal(run.error, undefined, name);
      assert.equal(run.status, status, name);
      assert.equal(run.signal, signal, name);
      assert.equal(run.stdout, stdout, name);
      assert.equal(run.stderr, '', name);
    }
  });

  test('the tarnquill launcher passes a signal it is sent on to the program', async () => {
    const child = spawn(process.execPath, [launcher], {
      env: launcherEnv(standIn('waits', 'echo started; exec sleep 60')),
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    child.stdout.once('data', () => child.kill('SIGTERM'));
    const [status, signal] = await new Promise((resolve) =>
      child.on('close', (...ended) => resolve(ended)),
    );
    assert.equal(status, null);
    assert.equal(signal, 'SIGTERM');
  });
  // Messages no test image makes the program print, each named from the library's list of errors
  // or as one of the program's own; one this package does not know is UNKNOWN.
  const kNamed = [
    ['disc is an NKit image, not a whole dump', 'DISC_IS_NKIT'],
    ['cannot open image', 'FILE_UNOPENABLE'],
    ['cannot read image', 'IMAGE_UNREADABLE'],
    ['not enough memory to read the image', 'OUT_OF_MEMORY'],
    ['cannot decompress RVZ group', 'RVZ_GROUP_UNDECODABLE'],
    ['cannot write report', 'OUTPUT_UNWRITABLE'],
    ['no such message', 'UNKNOWN'],
  ];
  for (const [message, code] of kNamed) {
    test(`the message "${message}" is ${code}`, async () => {
      const script = `printf '%s\\r\\n' '${message}' >&2; exit 1`;
      const error = await withEnv(standIn(`says-${code}`, script), () =>
        rejection(verify('sfa.rvz')),
      );
      expectFailure(error, message, 1, code);
    });
  }
});
