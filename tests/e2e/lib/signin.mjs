// A test instance that can sign in: the loopback fakes play the identity
// platform and Graph, the instance's own folder names them in
// test-network.json and carries an app registration (entra.json), and the
// run's session bus starts a gnome-keyring for the saved login.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { API_SCOPE, startFakes } from "../../fakes/fakes.mjs";
import { makeUserFolders } from "./folders.mjs";

const IDENTIFIER = "se.vardekora.vimra.test";

// `shared`: fakes that several instances use (closed by their owner, not
// here); `backend`: the registration names the fakes' backend service, so
// the instance syncs its changes through it.
export async function prepareSignIn({ shared = null, backend = false } = {}) {
  const folders = makeUserFolders("vimra-e2e-inloggning-");
  const fakesDir = shared ? null : mkdtempSync(join(tmpdir(), "vimra-e2e-fakes-"));
  const fakes = shared ?? (await startFakes(fakesDir));
  const appDir = join(folders.env.XDG_DATA_HOME, IDENTIFIER);
  mkdirSync(appDir, { recursive: true });
  chmodSync(appDir, 0o700);
  writeFileSync(join(appDir, "test-network.json"), JSON.stringify(fakes.testNetwork()));
  const registration = { tenant_id: "tenant-t", client_id: "client-c" };
  if (backend) Object.assign(registration, { api_scope: API_SCOPE, api_url: "https://backend.vimra.example" });
  writeFileSync(join(appDir, "entra.json"), JSON.stringify(registration));
  // The keyring, started by the bus when the program first asks for it.
  const keyring = join(folders.root, "keyring.sh");
  writeFileSync(keyring, "#!/bin/sh\nprintf pw | exec gnome-keyring-daemon --unlock --foreground --components=secrets\n", { mode: 0o755 });
  return {
    folders,
    fakes,
    busServices: { "org.freedesktop.secrets": keyring },
    async close() {
      if (!shared) {
        await fakes.close();
        rmSync(fakesDir, { recursive: true, force: true });
      }
      folders.remove();
    },
  };
}
