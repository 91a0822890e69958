// Compiled with tsc --strict --noEmit against the installed package: what a CommonJS program in
// TypeScript may write with the declarations, and, marked @ts-expect-error, what they refuse.
import { inspect, verify, Progress, Report, TarnquillError, Verdict } from 'tarnquill';

export async function check(path: string, signal: AbortSignal): Promise<string> {
  const report: Report = await inspect(path, { signal });
  const size: number = report.size_bytes;
  try {
    const verdict: Verdict = await verify(path, {
      signal,
      onProgress: ({ doneBytes, totalBytes }: Progress) => void (doneBytes / totalBytes),
    });
    const good: boolean = verdict.goodDump;
    return `${report.format} ${size} ${verdict.sha1} ${good}`;
  } catch (error) {
    if (error instanceof TarnquillError) {
      const status: number | null = error.exitCode;
      const code: string | null = error.code;
      const hashes: string | undefined = error.verdict?.crc32 ?? error.sha1;
      return `${error.message} ${code} ${status} ${hashes}`;
    }
    throw error;
  }
}

export async function refused(path: string): Promise<void> {
  // @ts-expect-error: a path is a string
  await inspect(42);
  // @ts-expect-error: the report has no good_dump, the verdict names it goodDump
  (await verify(path)).good_dump;
  // @ts-expect-error: onProgress is given one Progress
  await verify(path, { onProgress: (done: number, total: number) => done + total });
  // @ts-expect-error: a failure's code is its name, never its number
  const value: number = new TarnquillError().code;
  void value;
  // @ts-expect-error: a format that tarnquill never reports
  const format: Report['format'] = 'NKIT';
  void format;
}
