// The invoke glue, loaded on demand by the first engine call inside the shell
// so a browser never downloads it.
export { callNative, invokeShell as invoke } from "./native";
