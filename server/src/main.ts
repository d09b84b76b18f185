// The account service's entry: `node --import tsx src/main.ts`.

import { runService } from "./run";

runService().catch((err: unknown) => {
  console.error(`The account service could not start: ${err instanceof Error ? err.message : String(err)}`);
  process.exit(1);
});
