// Built separately for the browser tests and loaded into a page next to the
// app: it exposes the bridge functions so a test can call them the way a
// screen does. Its boot lines mirror app/main.tsx. Never part of dist/.

import { accountEndpoints, authEndpoints, type Endpoint, planEndpoints } from "@quorvane/contract";
import { callEndpoint, type EndpointOptions } from "../../account/api";
import { currentToken } from "../../account/auth-store";
import { callEngineByName as callEngine, setEngineTokenGetter } from "../../app/engine";
import { saveBinaryFile, saveTextFile } from "../../app/files";
import { announceFullscreen } from "../../app/fullscreen";
import { callNative } from "../../app/native";
import { isShell, platform } from "../../app/platform";

setEngineTokenGetter(currentToken);

const endpoints: Record<string, Endpoint> = { ...authEndpoints, ...accountEndpoints, ...planEndpoints };

/** One endpoint of the contract by its name, through the app's own client. */
async function api(name: string, options: EndpointOptions<Endpoint> = {}): Promise<unknown> {
  const e = endpoints[name];
  if (!e) throw new Error(`no endpoint ${name}`);
  try {
    return await callEndpoint(e, options);
  } catch (err) {
    const { status, code, message } = err as { status?: number; code?: string; message: string };
    return { failed: { status, code, message } };
  }
}

const probe = { api, callEngine, callNative, saveBinaryFile, saveTextFile, announceFullscreen, isShell, platform };
(window as unknown as { __qvProbe: typeof probe }).__qvProbe = probe;
