// The declarations as an ES module sees them: named imports, as Node.js gives them from the
// CommonJS package.
import { inspect, TarnquillError, type Report } from 'tarnquill';

export async function reportOrMessage(path: string): Promise<Report | string> {
  try {
    return await inspect(path);
  } catch (error) {
    if (error instanceof TarnquillError) {
      return error.message;
    }
    throw error;
  }
}
