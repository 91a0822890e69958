// Verifies the whole dump of one disc image through the tarnquill package, showing how much is
// hashed as it goes; Ctrl-C stops it.
import { verify, TarnquillError } from 'tarnquill';

const controller = new AbortController();
process.once('SIGINT', () => controller.abort());
let shown = -1;
const onProgress = ({ doneBytes, totalBytes }) => {
  const percent = Math.floor((doneBytes * 100) / totalBytes);
  if (percent !== shown) {
    shown = percent;
    process.stderr.write(`\rverifying: ${percent}%`);
  }
};

try {
  const verdict = await verify(process.argv[2], { onProgress, signal: controller.signal });
  console.log(`the good dump: CRC-32 ${verdict.crc32}, SHA-1 ${verdict.sha1}`);
} catch (error) {
  if (shown !== -1) {
    process.stderr.write('\n');
  }
  if (error.name === 'AbortError') {
    console.error('stopped');
    process.exitCode = 130;
  } else if (error instanceof TarnquillError) {
    // A disc that reads to its end but is not the good dump still has its hashes.
    if (error.verdict) {
      console.log(`not the good dump: CRC-32 ${error.crc32}, SHA-1 ${error.sha1}`);
    }
    console.error(error.message);
    process.exitCode = error.exitCode;
  } else {
    throw error;
  }
}
