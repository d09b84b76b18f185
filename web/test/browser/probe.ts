// Built separately for the browser tests and loaded into a page next to the
// app: it exposes the bridge functions so a test can call them the way a
// screen does. Its boot lines mirror app/main.tsx. Never part of dist/.

import { currentToken } from "../../account/auth-store";
import { callEngineByName as callEngine, setEngineTokenGetter } from "../../app/engine";
import { saveBinaryFile, saveTextFile } from "../../app/files";
import { announceFullscreen } from "../../app/fullscreen";
import { callNative } from "../../app/native";
import { isShell, platform } from "../../app/platform";

setEngineTokenGetter(currentToken);

const probe = { callEngine, callNative, saveBinaryFile, saveTextFile, announceFullscreen, isShell, platform };
(window as unknown as { __qvProbe: typeof probe }).__qvProbe = probe;
