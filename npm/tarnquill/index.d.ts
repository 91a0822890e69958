// The tarnquill program for Node.js: checks a GameCube disc image of Star Fox Assault and
// verifies the whole dump, through the program that the platform's package holds, or that of
// @tarnquill/wasm, built for WebAssembly.

/** What `tarnquill --inspect-image=<path>` prints: the disc header's facts and the file's. */
export interface Report {
  valid: true;
  game_id: string;
  /** The disc's name; bytes that are not UTF-8 come as U+FFFD. */
  internal_name: string;
  region: 'USA' | 'Japan' | 'Europe' | 'Unknown';
  revision: number;
  format: 'ISO' | 'CISO' | 'GCZ' | 'WDF' | 'WBFS' | 'WIA' | 'RVZ';
  /** The file's size in bytes; for a container, the container's size. */
  size_bytes: number;
}

/** What `tarnquill --verify-image=<path>` decides once it has hashed the whole disc. */
export interface Verdict extends Report {
  /** The CRC-32 of the disc's bytes, 8 lower-case hexadecimal digits. */
  crc32: string;
  /** The SHA-1 of the disc's bytes, 40 lower-case hexadecimal digits. */
  sha1: string;
  /** Whether the size, CRC-32 and SHA-1 are the known good dump's. */
  goodDump: boolean;
}

/** How much of the disc has been hashed. */
export interface Progress {
  doneBytes: number;
  totalBytes: number;
}

export interface InspectOptions {
  /** Ends the program; the promise then rejects with an `AbortError` once it has ended. */
  signal?: AbortSignal;
}

export interface VerifyOptions extends InspectOptions {
  /** Called as the disc is hashed; what it throws ends the program and rejects the promise. */
  onProgress?: (progress: Progress) => void;
}

/** The program's failure: its message line, exactly, the failure's name and its exit status. */
export class TarnquillError extends Error {
  name: 'TarnquillError';
  /**
   * The failure's name: for the library's failures, that of its C constant without
   * `DISC_IMAGE_ERROR_` (`'DISC_NOT_GOOD_DUMP'`, `'DISC_SIZE_MISMATCH'`, `'FILE_SIZE_UNREADABLE'`,
   * `'WRONG_GAME'`, ...); `'USAGE'` for a wrong command line, `'OUTPUT_UNWRITABLE'` for a report
   * the program could not write, `'UNKNOWN'` for a message this package does not know; null after
   * a signal.
   */
  code: string | null;
  /** 1 when the image was rejected, 2 when the command line was wrong; null after a signal. */
  exitCode: number | null;
  /** The signal that ended the program, or null. */
  signal: string | null;
  /** A disc that reads to its end but is not the good dump: its verdict, `goodDump` false. */
  verdict?: Verdict;
  /** That disc's CRC-32. */
  crc32?: string;
  /** That disc's SHA-1. */
  sha1?: string;
}

/**
 * Checks that the image holds Star Fox Assault and resolves to its report. Rejects with a
 * `TarnquillError` when the program rejects the image.
 */
export function inspect(path: string, options?: InspectOptions): Promise<Report>;

/**
 * Checks the image, hashes the whole disc and resolves to the verdict when it is the good dump.
 * Any other disc rejects with a `TarnquillError`; one that reads to its end carries its hashes.
 */
export function verify(path: string, options?: VerifyOptions): Promise<Verdict>;
