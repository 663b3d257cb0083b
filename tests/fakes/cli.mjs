// The fakes for native tests: started as a child process, it prints one JSON
// line {"port", "caFile"} and then answers one JSON line per command line on
// standard input:
//   {"op":"script","route":"POST login.microsoftonline.com/t/oauth2/v2.0/token","answers":[…]}
//   {"op":"seed","refreshToken":"rt-…"}     a refresh token the token endpoint accepts
//   {"op":"set","expiresIn":3600,"rotate":true,"user":{…}}
//   {"op":"requests"}                       every request so far
//   {"op":"reset"}                          scripts, tokens and the log cleared
// It ends when standard input ends.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { startFakes } from "./fakes.mjs";

const dir = mkdtempSync(join(tmpdir(), "vimra-fakes-"));
const fakes = await startFakes(dir);
const out = (v) => process.stdout.write(`${JSON.stringify(v)}\n`);
out({ port: fakes.port, caFile: fakes.caFile });

const lines = createInterface({ input: process.stdin });
lines.on("line", (line) => {
  let c;
  try {
    c = JSON.parse(line);
  } catch {
    return out({ error: "not JSON" });
  }
  switch (c.op) {
    case "script":
      fakes.script(c.route, c.answers);
      return out({ ok: true });
    case "seed":
      fakes.state.refreshTokens.add(c.refreshToken);
      return out({ ok: true });
    case "set":
      if (c.expiresIn !== undefined) fakes.state.expiresIn = c.expiresIn;
      if (c.rotate !== undefined) fakes.state.rotate = c.rotate;
      if (c.user !== undefined) fakes.state.user = c.user;
      return out({ ok: true });
    case "requests":
      return out({ requests: fakes.state.requests });
    case "reset":
      fakes.reset();
      return out({ ok: true });
    default:
      return out({ error: `unknown op ${c.op}` });
  }
});
lines.on("close", async () => {
  await fakes.close();
  rmSync(dir, { recursive: true, force: true });
  process.exit(0);
});
