// Checks our FIT decoder against the FIT SDK.
//
//   node crosscheck.mjs decode QV_FIT_DUMP FIXTURE_DIR
//     Decodes every .fit file of the folder with both. Where both read a
//     file, the messages of our profile must come in the same order with the
//     same fields and values (enumeration names compared in camelCase, the
//     SDK's form); where a file is broken, both must refuse it.
//   node crosscheck.mjs profile QV_FIT_DUMP
//     Our profile subset against the SDK's profile: message and field
//     numbers, names, base types, types, scales and offsets, enumeration
//     values and sub-field conditions.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { basename, join } from "node:path";
import { Decoder, Profile, Stream } from "@garmin/fitsdk";

// Files the two are known to treat differently, and why.
const KNOWN_DIFFERENCES = {
  // The SDK does not read compressed timestamp headers at all.
  "compressed_timestamps.fit": "sdk-cannot-read",
  // The SDK skips a developer field it has no description for; we refuse the file.
  "developer_field_before_definition.fit": "ours-refuses",
};

const camel = (snake) => snake.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
const failures = [];
const fail = (what) => failures.push(what);

function dump(tool, args) {
  return JSON.parse(execFileSync(tool, args, { encoding: "utf8", maxBuffer: 64 << 20 }));
}

// The SDK's messages in file order, each with its developer fields by name.
function sdkRead(bytes, convertTypesToStrings) {
  // Checked first: the check reads from the stream's current position.
  const intact = new Decoder(Stream.fromBuffer(bytes)).checkIntegrity();
  const decoder = new Decoder(Stream.fromBuffer(bytes));
  const names = {};
  const messages = [];
  const { errors } = decoder.read({
    convertTypesToStrings,
    convertDateTimesToDates: false,
    mergeHeartRates: false,
    mesgListener: (number, message) => messages.push({ number, message }),
    fieldDescriptionListener: (key, _id, description) => { names[key] = description.fieldName; },
  });
  for (const { message } of messages) {
    const developer = {};
    for (const [key, value] of Object.entries(message.developerFields ?? {})) developer[names[key]] = value;
    message.developerFields = developer;
  }
  return { messages, errors, intact };
}

function sameNumber(a, b) {
  if (typeof a === "bigint" || typeof b === "bigint") return String(a) === String(b);
  return typeof a === "number" && typeof b === "number" && Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b));
}

// `ours` from the dump; `named` and `raw` the SDK's value with and without
// enumeration names.
function sameValue(ours, named, raw) {
  if (Array.isArray(ours)) {
    return Array.isArray(named) && ours.length === named.length &&
      ours.every((v, i) => sameValue(v, named[i], raw?.[i]));
  }
  if (ours === null) return named === null || named === undefined;
  if (typeof ours === "object" && "date_time" in ours) return sameNumber(ours.date_time, raw);
  if (typeof ours === "string") return ours === named || camel(ours) === named;
  return sameNumber(ours, typeof named === "number" || typeof named === "bigint" ? named : raw);
}

function compareFile(ours, profile, path, name) {
  const bytes = readFileSync(path);
  const sdk = sdkRead(bytes, true);
  const raw = sdkRead(bytes, false);
  const sdkRefuses = sdk.errors.length > 0 || !sdk.intact;
  const known = KNOWN_DIFFERENCES[name];
  if (known === "sdk-cannot-read") {
    if (!sdkRefuses) fail(`${name}: the SDK now reads this file; compare it`);
    if (ours.error) fail(`${name}: ours refuses it: ${ours.error}`);
    return;
  }
  if (known === "ours-refuses") {
    if (!ours.error) fail(`${name}: ours should refuse it`);
    return;
  }
  if (ours.error || sdkRefuses) {
    if (!ours.error) fail(`${name}: the SDK refuses it (${sdk.errors.map((e) => e.message)}), ours reads it`);
    if (!sdkRefuses) fail(`${name}: ours refuses it (${ours.error}), the SDK reads it`);
    return;
  }

  const oursKnown = ours.messages.filter((m) => profile.has(m.number));
  const sdkKnown = sdk.messages.filter((m) => profile.has(m.number));
  const rawKnown = raw.messages.filter((m) => profile.has(m.number));
  if (oursKnown.length !== sdkKnown.length) {
    fail(`${name}: ${oursKnown.length} messages of our profile, the SDK ${sdkKnown.length}`);
    return;
  }
  oursKnown.forEach((m, i) => {
    const where = `${name} message ${i} (${m.kind})`;
    const theirs = sdkKnown[i];
    if (theirs.number !== m.number) return fail(`${where}: the SDK has message ${theirs.number}`);
    const info = profile.get(m.number);
    const known = new Set(info.fields.flatMap((f) => [f.name, ...f.sub_fields.map((s) => s.name)]).map(camel));
    const mine = new Map();
    for (const [field, value, developer] of m.fields) {
      if (field.startsWith("unknown_field_")) continue;
      mine.set(developer ? `dev:${field}` : camel(field), value);
    }
    const sdkFields = new Map(Object.entries(theirs.message).filter(([k]) => k !== "developerFields" && known.has(k)));
    for (const [k, v] of Object.entries(theirs.message.developerFields)) sdkFields.set(`dev:${k}`, v);
    const rawFields = { ...rawKnown[i].message, ...Object.fromEntries(Object.entries(rawKnown[i].message.developerFields).map(([k, v]) => [`dev:${k}`, v])) };
    for (const key of new Set([...mine.keys(), ...sdkFields.keys()])) {
      if (!mine.has(key)) fail(`${where}: ${key} only in the SDK (${sdkFields.get(key)})`);
      else if (!sdkFields.has(key)) fail(`${where}: ${key} only in ours (${JSON.stringify(mine.get(key))})`);
      else if (!sameValue(mine.get(key), sdkFields.get(key), rawFields[key])) {
        fail(`${where}: ${key} is ${JSON.stringify(mine.get(key))}, the SDK says ${sdkFields.get(key)}`);
      }
    }
  });
}

function checkEnum(where, ours, sdkTypeName) {
  if (ours === null) return;
  const sdkType = Profile.types[sdkTypeName];
  if (camel(ours.name) !== sdkTypeName || !sdkType) return fail(`${where}: type ${ours.name}, the SDK ${sdkTypeName}`);
  for (const [value, name] of ours.values) {
    if (!/^[a-z0-9_]+$/.test(name)) fail(`${where}: ${name} is not snake_case`);
    if (sdkType[value] !== camel(name)) fail(`${where}: ${value} is ${name}, the SDK says ${sdkType[value]}`);
  }
}

function checkProfile(tool) {
  const ours = dump(tool, ["--profile"]);
  for (const m of ours.messages) {
    const sdk = Profile.messages[m.number];
    if (!sdk || sdk.name !== camel(m.name)) { fail(`message ${m.number} ${m.name}: the SDK has ${sdk?.name}`); continue; }
    for (const f of m.fields) {
      const where = `${m.name}.${f.name}`;
      const s = sdk.fields[f.number];
      if (!s || s.name !== camel(f.name)) { fail(`${where} (${f.number}): the SDK has ${s?.name}`); continue; }
      if (s.baseType !== f.base) fail(`${where}: base type ${f.base}, the SDK ${s.baseType}`);
      if (s.type !== camel(f.type)) fail(`${where}: type ${f.type}, the SDK ${s.type}`);
      if (s.scale !== f.scale || s.offset !== f.offset) fail(`${where}: scale ${f.scale} offset ${f.offset}, the SDK ${s.scale} ${s.offset}`);
      checkEnum(where, f.enum, s.type);
      for (const sub of f.sub_fields) {
        const t = s.subFields.find((x) => x.name === camel(sub.name));
        if (!t) { fail(`${where}.${sub.name}: not a sub-field in the SDK`); continue; }
        checkEnum(`${where}.${sub.name}`, sub.enum, t.type);
        const reference = sdk.fields[sub.reference_field]?.name;
        const theirs = t.map.map((x) => `${x.name}=${x.value}`).sort().join(",");
        const mine = sub.reference_values.map((v) => `${reference}=${v}`).sort().join(",");
        if (theirs !== mine) fail(`${where}.${sub.name}: applies when ${mine}, the SDK when ${theirs}`);
      }
    }
  }
  return ours.messages.length;
}

const [mode, tool, folder] = process.argv.slice(2);
let checked = 0;
if (mode === "decode") {
  const profile = new Map(dump(tool, ["--profile"]).messages.map((m) => [m.number, m]));
  const paths = readdirSync(folder).filter((f) => f.endsWith(".fit")).sort().map((f) => join(folder, f));
  const ours = dump(tool, paths);
  for (const path of paths) {
    compareFile(ours[path], profile, path, basename(path));
    checked++;
  }
} else if (mode === "profile") {
  checked = checkProfile(tool);
} else {
  console.error("usage: node crosscheck.mjs decode QV_FIT_DUMP FIXTURE_DIR | profile QV_FIT_DUMP");
  process.exit(2);
}
for (const f of failures) console.log(`FAIL ${f}`);
console.log(`${mode}: ${checked} checked, ${failures.length} differences`);
process.exit(failures.length === 0 && checked > 0 ? 0 : 1);
