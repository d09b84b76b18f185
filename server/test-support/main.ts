// The account service's entry for tests: the same service with the test
// control plug-in (switched on by QV_TEST_CONTROL) and the extra folders of
// QV_TEST_MOUNTS ("/prefix/=folder,...") served beside the front end.

import { runService } from "../src/run";
import { registerTestControl } from "./test-control";

const mounts: Record<string, string> = {};
for (const entry of (process.env.QV_TEST_MOUNTS ?? "").split(",").filter(Boolean)) {
  const [prefix, dir] = entry.split("=");
  if (prefix && dir) mounts[prefix] = dir;
}

runService({ testControl: registerTestControl, mounts }).catch((err: unknown) => {
  console.error(`The account service could not start: ${err instanceof Error ? err.message : String(err)}`);
  process.exit(1);
});
