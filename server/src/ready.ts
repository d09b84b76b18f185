/** The line the service prints once it listens; scripts and tests wait for it. */
export const READY_PREFIX = "Quorvane account service listening on ";
