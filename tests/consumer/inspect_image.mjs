// Prints the JSON report of one disc image through the tarnquill package.
import { inspect, TarnquillError } from 'tarnquill';

try {
  console.log(JSON.stringify(await inspect(process.argv[2])));
} catch (error) {
  if (!(error instanceof TarnquillError)) {
    throw error;
  }
  console.error(error.message);
  process.exitCode = error.exitCode;
}
