// The command line without a display: "--help" and "--version" answer on
// standard output and end at once, and an unknown switch is named on standard
// error with exit code 2. Nothing is started: no display is there to start on,
// and no running instance hears of it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { VIMRA_BIN, VIMRA_RELEASE_BIN } from "./lib/app.mjs";

test("the command line answered without a display", async (t) => {
  const home = mkdtempSync(join(tmpdir(), "vimra-e2e-kommandorad-"));
  try {
    const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config") };
    for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"]) delete env[name];
    const run = (bin, args) => {
      const done = spawnSync(bin, args, { env, encoding: "utf8", timeout: 10_000, killSignal: "SIGKILL" });
      return { code: done.status, signal: done.signal, stdout: done.stdout, stderr: done.stderr };
    };

    for (const [name, bin] of [["the program", VIMRA_RELEASE_BIN], ["the test instance", VIMRA_BIN]]) {
      await t.test(`${name}: --help and --version on standard output, exit 0`, () => {
        for (const args of [["--help"], ["-h"], ["--ny-idag", "--help"]]) {
          const answer = run(bin, args);
          assert.deepEqual({ code: answer.code, signal: answer.signal, stderr: answer.stderr }, { code: 0, signal: null, stderr: "" }, args.join(" "));
          assert.match(answer.stdout, /^Användning: vimra /);
          for (const named of ["--ny-inkorg", "--ny-idag", "--autostart", "--version"]) assert.ok(answer.stdout.includes(named), named);
        }
        const version = run(bin, ["--version"]);
        assert.deepEqual(version, { code: 0, signal: null, stdout: version.stdout, stderr: "" });
        assert.match(version.stdout, /^Vimra \d+\.\d+\.\d+\n$/);
      });

      await t.test(`${name}: an unknown switch is named on standard error, exit 2`, () => {
        const answer = run(bin, ["--ny-idag", "--ny-imorgon"]);
        assert.deepEqual(answer, {
          code: 2,
          signal: null,
          stdout: "",
          stderr: "vimra: okänd växel: --ny-imorgon\nSkriv ”vimra --help” för att se växlarna.\n",
        });
      });
    }

    await t.test("nothing was written to the user's folders", () => {
      assert.deepEqual(readdirSync(home), []);
    });
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
