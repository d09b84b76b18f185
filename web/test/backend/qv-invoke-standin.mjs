// Stands in for the engine's `qv-invoke COMMAND [JSON]` while the real one is
// not built: the same calling convention (JSON as an argument or on standard
// input; the answer on standard output and exit 0, or the error text on
// standard error and exit 1), for the one command the web tests rely on.

import { readFileSync } from "node:fs";

const [command, jsonArg] = process.argv.slice(2);
let text = jsonArg;
if (text === undefined) {
  try {
    text = readFileSync(0, "utf8");
  } catch {
    text = "";
  }
}

let args = {};
try {
  args = text && text.trim() ? JSON.parse(text) : {};
} catch {
  process.stderr.write("invalid JSON arguments\n");
  process.exit(1);
}

if (command === "set_status_bar_hidden" && typeof args.hidden === "boolean") {
  process.stdout.write("null\n");
  process.exit(0);
}
process.stderr.write(`Command ${command ?? ""} not found\n`);
process.exit(1);
