// The commands only the desktop shell answers (src/shell/BRIDGE.md): the
// splash and help windows, saving files, dive computers and the plug-ins
// ("plugin:{plug-in}|{command}"). Beside the engine commands, which run in
// both settings, each with its argument object and what it answers; a
// command without arguments takes none. Answers the screens read member by
// member, defensively (a dive computer's scan, a sync's progress), are
// `unknown` here.

import type { DiveProfile } from "./dives";

/** What "plugin:updater|check" answers when there is a newer version. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** A manifest entry as the dive computer commands answer it. */
export interface NativeManifestEntry {
  id: string;
  dive_number: number;
  start_time: number;
  end_time: number | null;
  duration: number;
  max_depth: number | null;
  avg_depth: number | null;
  record_address_start: number[];
  record_address_end: number[];
  depth_units: string;
  computer_mode: string;
  manifest_version: number;
}

/** A channel argument of a streaming command (see `openChannel`). */
export interface ChannelArg {
  __qvChannel: number;
}

interface Desktop<A, R> {
  args: A;
  result: R;
}
type NoArgs = undefined;
type Download = { address: string; recordAddress: number[] };

export interface DesktopCommands {
  close_splashscreen: Desktop<NoArgs, unknown>;
  set_help_context: Desktop<{ path: string }, unknown>;
  set_status_bar_hidden: Desktop<{ hidden: boolean }, unknown>;
  /** True when the file was written, false when the diver cancelled the dialog. */
  save_text_file: Desktop<{ defaultName: string; contents: string }, boolean>;
  save_binary_file: Desktop<{ defaultName: string; contentsBase64: string }, boolean>;
  scan_all_computers: Desktop<{ timeoutMs: number }, unknown>;
  connect_device: Desktop<{ address: string }, unknown>;
  connect_garmin: Desktop<{ address: string }, unknown>;
  connection_status: Desktop<{ address: string }, boolean>;
  get_manifest: Desktop<{ address: string }, NativeManifestEntry[]>;
  download_dive: Desktop<Download, DiveProfile>;
  garmin_start_sync: Desktop<{ address: string; skipIds: string[] }, unknown>;
  garmin_download_next: Desktop<NoArgs, unknown>;
  garmin_finish_sync: Desktop<NoArgs, unknown>;
  download_garmin_dive: Desktop<Download, unknown>;
  import_garmin_fit_data: Desktop<{ dataBase64: string }, unknown>;
  "plugin:updater|check": Desktop<NoArgs, UpdateMetadata | null>;
  "plugin:updater|download_and_install": Desktop<{ rid: number; onEvent: ChannelArg }, unknown>;
  "plugin:resources|close": Desktop<{ rid: number }, unknown>;
  "plugin:process|restart": Desktop<NoArgs, unknown>;
  "plugin:deep-link|get_current": Desktop<NoArgs, unknown>;
  /** Answers the listener's id. */
  "plugin:event|listen": Desktop<{ event: string; target: { kind: "Any" }; handler: number }, number>;
  "plugin:event|unlisten": Desktop<{ event: string; eventId: number }, unknown>;
}

export type DesktopCommandName = keyof DesktopCommands;
/** The argument list of a desktop command: none, or its argument object. */
export type DesktopArgs<C extends DesktopCommandName> = DesktopCommands[C]["args"] extends NoArgs ? [] : [args: DesktopCommands[C]["args"]];
export type DesktopResult<C extends DesktopCommandName> = DesktopCommands[C]["result"];
