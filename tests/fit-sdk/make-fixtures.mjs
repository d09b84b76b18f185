// Writes the FIT files under tests/fixtures/fit/. Most are encoded by the FIT
// SDK's own encoder, so the decoder is tested against files it did not write
// itself; the few things that encoder never writes (compressed timestamp
// headers, big-endian definitions, a developer field used before its
// description) come from the small raw writer below, and the broken files are
// good ones with one fault each.
//
//   node tests/fit-sdk/make-fixtures.mjs
//
// The files are committed, so the C++ tests run without Node; run this again
// only to change them.
import { writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { CrcCalculator, Encoder, Profile } from "@garmin/fitsdk";

const out = join(dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "fit");
const M = Profile.MesgNum;
const START = 1700000000; // Unix seconds of every dive's start
const at = (seconds) => new Date((START + seconds) * 1000);
const SEMICIRCLES = 2 ** 31 / 180;
const semicircles = (degrees) => Math.round(degrees * SEMICIRCLES);

function deviceMessages(encoder) {
  encoder.onMesg(M.FILE_ID, {
    type: "activity", manufacturer: "garmin", product: 4223, serialNumber: 3400001234, timeCreated: at(0),
  });
  encoder.onMesg(M.DEVICE_INFO, {
    timestamp: at(0), manufacturer: "garmin", product: 4223, serialNumber: 3400001234, softwareVersion: 7.25,
  });
}

// One minute of records every 10 s from `from` seconds on, down to `depth`
// and back.
function records(encoder, from, depth, { positions = true } = {}) {
  for (let i = 0; i <= 6; i++) {
    const record = {
      timestamp: at(from + i * 10),
      depth: Math.round(depth * Math.sin((Math.PI * i) / 6) * 10) / 10,
      temperature: 14 - (i % 2),
      ndlTime: 600 - i * 30,
      cnsLoad: 2 + i,
    };
    if (i === 3) Object.assign(record, { nextStopDepth: 6.0, nextStopTime: 150, po2: 1.26 });
    if (positions && (i === 0 || i === 6)) {
      Object.assign(record, { positionLat: semicircles(-33.8 + i / 1000), positionLong: semicircles(151.2) });
    }
    encoder.onMesg(M.RECORD, record);
  }
}

function lap(encoder, index, from, seconds) {
  encoder.onMesg(M.LAP, {
    messageIndex: index, timestamp: at(from + seconds), startTime: at(from), totalElapsedTime: seconds,
    startPositionLat: semicircles(-33.8), startPositionLong: semicircles(151.2),
    endPositionLat: semicircles(-33.79), endPositionLong: semicircles(151.21),
  });
}

function summary(encoder, fields) {
  encoder.onMesg(M.DIVE_SUMMARY, { timestamp: at(60), referenceMesg: "lap", ...fields });
}

function sdkFile(build) {
  const encoder = new Encoder();
  build(encoder);
  return encoder.close();
}

const files = {};

files.one_dive_one_lap = sdkFile((e) => {
  deviceMessages(e);
  e.onMesg(M.DIVE_SETTINGS, { timestamp: at(0), gfLow: 30, gfHigh: 70 });
  e.onMesg(M.DIVE_GAS, { messageIndex: 0, oxygenContent: 21, heliumContent: 0, status: "enabled", mode: "openCircuit" });
  e.onMesg(M.DIVE_GAS, { messageIndex: 1, oxygenContent: 50, heliumContent: 0, status: "enabled", mode: "openCircuit" });
  e.onMesg(M.EVENT, { timestamp: at(0), event: "timer", eventType: "start" });
  records(e, 0, 23.7);
  e.onMesg(M.EVENT, { timestamp: at(40), event: "diveGasSwitched", eventType: "marker", data: 1 });
  lap(e, 0, 0, 60);
  summary(e, { referenceIndex: 0, maxDepth: 23.7, avgDepth: 14.2, bottomTime: 60, diveNumber: 41, endCns: 8, o2Toxicity: 12 });
  e.onMesg(M.SESSION, {
    timestamp: at(60), startTime: at(0), sport: "diving", subSport: "multiGasDiving",
    startPositionLat: semicircles(-33.8), startPositionLong: semicircles(151.2),
  });
});

files.three_laps = sdkFile((e) => {
  deviceMessages(e);
  e.onMesg(M.DIVE_GAS, { messageIndex: 0, oxygenContent: 32, heliumContent: 0, status: "enabled", mode: "openCircuit" });
  for (let i = 0; i < 3; i++) {
    records(e, i * 3600, 10 + i * 5, { positions: false });
    lap(e, i, i * 3600, 60);
    summary(e, { referenceIndex: i, maxDepth: 10 + i * 5, diveNumber: 100 + i, surfaceInterval: i * 3540 });
  }
});

files.no_lap = sdkFile((e) => {
  deviceMessages(e);
  records(e, 0, 18);
  e.onMesg(M.DIVE_SUMMARY, { timestamp: at(60), maxDepth: 18, avgDepth: 9.5, bottomTime: 58.5, diveNumber: 7 });
});

files.no_dive_summary = sdkFile((e) => {
  deviceMessages(e);
  records(e, 0, 12);
  lap(e, 0, 0, 60);
});

files.ccr_diluent = sdkFile((e) => {
  deviceMessages(e);
  e.onMesg(M.DIVE_GAS, { messageIndex: 0, oxygenContent: 50, heliumContent: 0, status: "backupOnly", mode: "openCircuit" });
  e.onMesg(M.DIVE_GAS, { messageIndex: 1, oxygenContent: 21, heliumContent: 35, status: "enabled", mode: "closedCircuitDiluent" });
  records(e, 0, 40);
  lap(e, 0, 0, 60);
  e.onMesg(M.SESSION, { timestamp: at(60), startTime: at(0), sport: "diving", subSport: "ccrDiving" });
});

files.events = sdkFile((e) => {
  deviceMessages(e);
  e.onMesg(M.DIVE_GAS, { messageIndex: 0, oxygenContent: 21, heliumContent: 0, status: "enabled", mode: "openCircuit" });
  e.onMesg(M.DIVE_GAS, { messageIndex: 2, oxygenContent: 80, heliumContent: 0, status: "enabled", mode: "openCircuit" });
  records(e, 0, 30);
  e.onMesg(M.EVENT, { timestamp: at(30), event: "diveGasSwitched", eventType: "marker", data: 2 });
  e.onMesg(M.EVENT, { timestamp: at(40), event: "diveAlert", eventType: "marker", data: 9 });
  e.onMesg(M.EVENT, { timestamp: at(50), event: "timer", eventType: "stop" });
});

const developerDataIdMesg = { developerId: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16], developerDataIndex: 0, applicationVersion: 1 };
const fieldDescriptionMesg = { developerDataIndex: 0, fieldDefinitionNumber: 3, fitBaseTypeId: 132, fieldName: "tank_pressure", units: "bar" };

files.developer_fields = (() => {
  const e = new Encoder({ fieldDescriptions: { 0: { developerDataIdMesg, fieldDescriptionMesg } } });
  deviceMessages(e);
  e.onMesg(M.DEVELOPER_DATA_ID, developerDataIdMesg);
  e.onMesg(M.FIELD_DESCRIPTION, fieldDescriptionMesg);
  for (let i = 0; i < 3; i++) {
    e.onMesg(M.RECORD, { timestamp: at(i * 10), depth: 5 + i, developerFields: { 0: 200 - i } });
  }
  return e.close();
})();

files.developer_field_before_definition = (() => {
  const e = new Encoder({ fieldDescriptions: { 0: { developerDataIdMesg, fieldDescriptionMesg } } });
  e.onMesg(M.RECORD, { timestamp: at(0), depth: 5, developerFields: { 0: 200 } });
  e.onMesg(M.DEVELOPER_DATA_ID, developerDataIdMesg);
  e.onMesg(M.FIELD_DESCRIPTION, fieldDescriptionMesg);
  return e.close();
})();

// ---- Files the SDK's encoder does not write ------------------------------------

// Definition and data messages written byte by byte.
class RawFit {
  bytes = [];
  // fields: [number, size, baseType]
  define(local, global, fields, { bigEndian = false } = {}) {
    this.bytes.push(0x40 | local, 0, bigEndian ? 1 : 0);
    this.#uint(global, 2, bigEndian);
    this.bytes.push(fields.length);
    for (const f of fields) this.bytes.push(...f);
    return this;
  }
  // values: [value, size] in field order
  data(header, values, { bigEndian = false } = {}) {
    this.bytes.push(header);
    for (const [value, size] of values) this.#uint(value, size, bigEndian);
    return this;
  }
  #uint(value, size, bigEndian) {
    const out = [];
    for (let i = 0; i < size; i++) out.push(Number((BigInt(value) >> BigInt(8 * i)) & 0xffn));
    this.bytes.push(...(bigEndian ? out.reverse() : out));
  }
  file() {
    const header = [14, 0x20, 0x5a, 0x52];
    const size = this.bytes.length;
    header.push(size & 0xff, (size >> 8) & 0xff, (size >> 16) & 0xff, size >>> 24, 0x2e, 0x46, 0x49, 0x54);
    const headerCrc = CrcCalculator.calculateCRC(new Uint8Array(header), 0, 12);
    header.push(headerCrc & 0xff, headerCrc >> 8);
    return withCrc([...header, ...this.bytes]);
  }
}

function withCrc(bytesWithoutCrc) {
  const body = new Uint8Array(bytesWithoutCrc);
  const crc = CrcCalculator.calculateCRC(body, 0, body.length);
  return new Uint8Array([...body, crc & 0xff, crc >> 8]);
}

const fitSeconds = (seconds) => START + seconds - 631065600;
const UINT32 = 0x86;

// A full timestamp whose low five bits are 30, then records whose compressed
// headers carry only offsets: 31, then 2 and 5 after the roll-over.
files.compressed_timestamps = (() => {
  const base = fitSeconds(0) - (fitSeconds(0) % 32) + 30;
  const raw = new RawFit();
  raw.define(0, M.RECORD, [[253, 4, UINT32], [92, 4, UINT32]]).data(0x00, [[base, 4], [1000, 4]]);
  raw.define(1, M.RECORD, [[92, 4, UINT32]]);
  for (const [offset, depth] of [[31, 2000], [2, 3000], [5, 4000]]) raw.data(0x80 | (1 << 5) | offset, [[depth, 4]]);
  return raw.file();
})();

files.big_endian = (() => {
  const raw = new RawFit();
  raw.define(2, M.RECORD, [[253, 4, UINT32], [92, 4, UINT32], [13, 1, 0x01]], { bigEndian: true });
  raw.data(0x02, [[fitSeconds(0), 4], [12345, 4], [0xfe, 1]], { bigEndian: true });
  raw.data(0x02, [[fitSeconds(10), 4], [23456, 4], [0x05, 1]], { bigEndian: true });
  return raw.file();
})();

// ---- One fault each ----------------------------------------------------------------

const good = files.no_dive_summary;

files.header_12_bytes = (() => {
  const bytes = [...good];
  bytes.splice(12, 2);
  bytes[0] = 12;
  return withCrc(bytes.slice(0, bytes.length - 2));
})();

// The data CRC covers the header too: it is made right again, so that only
// the header CRC is wrong.
files.bad_header_crc = (() => {
  const bytes = [...good];
  bytes[12] ^= 0x01;
  return withCrc(bytes.slice(0, bytes.length - 2));
})();

files.bad_data_crc = (() => {
  const bytes = new Uint8Array(good);
  bytes[bytes.length - 1] ^= 0x01;
  return bytes;
})();

files.truncated = good.slice(0, good.length - 10);

files.trailing_bytes = new Uint8Array([...good, 0, 0, 0]);

mkdirSync(out, { recursive: true });
for (const [name, bytes] of Object.entries(files)) {
  writeFileSync(join(out, `${name}.fit`), bytes);
  console.log(`${name}.fit: ${bytes.length} bytes`);
}
