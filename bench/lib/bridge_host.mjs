// Starts the test bridge host for a benchmark: $VIMRA_BRIDGE_HOST, else
// tests/bridge_host/vimra_bridge_host in $VIMRA_BUILD_DIR (default build/),
// with fresh per-user folders in a temporary root. Ends the process with a
// message when the host is not built.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** { binary, root, host }: the spawned host (stdin and stdout piped, stderr inherited) and its folders' root. */
export function spawnBridgeHost() {
  const binary = process.env.VIMRA_BRIDGE_HOST
    ? resolve(process.env.VIMRA_BRIDGE_HOST)
    : join(resolve(repo, process.env.VIMRA_BUILD_DIR ?? "build"), "tests/bridge_host/vimra_bridge_host");
  if (!existsSync(binary)) {
    console.error(`bridge host not found: ${binary} (build the target vimra_bridge_host or set VIMRA_BRIDGE_HOST)`);
    process.exit(1);
  }
  const root = mkdtempSync(join(tmpdir(), "vimra-bench-"));
  const folders = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true, mode: 0o700 });
  const host = spawn(binary, [], { env: { ...process.env, ...folders }, stdio: ["pipe", "pipe", "inherit"] });
  return { binary, root, host };
}
