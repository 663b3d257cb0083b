// Fresh per-user folders, so a run never sees another run's data, lock or
// socket, nor the real user's.
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { atExit } from "./processes.mjs";

const LAYOUT = {
  HOME: "home",
  XDG_DATA_HOME: "data",
  XDG_CONFIG_HOME: "config",
  XDG_CACHE_HOME: "cache",
  XDG_RUNTIME_DIR: "runtime",
};

export function makeUserFolders(prefix = "vimra-e2e-") {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const env = {};
  for (const [name, sub] of Object.entries(LAYOUT)) {
    const path = join(root, sub);
    mkdirSync(path);
    chmodSync(path, 0o700); // mkdir's mode is subject to the umask
    env[name] = path;
  }
  const remove = () => rmSync(root, { recursive: true, force: true, maxRetries: 3 });
  const forget = atExit(remove);
  return {
    root,
    env,
    remove() {
      forget();
      remove();
    },
  };
}
