// A test instance that can sign in: the loopback fakes play the identity
// platform and Graph, the instance's own folder names them in
// test-network.json and carries an app registration (entra.json), and the
// run's session bus starts a gnome-keyring for the saved login.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { startFakes } from "../../fakes/fakes.mjs";
import { makeUserFolders } from "./folders.mjs";

const IDENTIFIER = "se.vardekora.vimra.test";

export async function prepareSignIn() {
  const folders = makeUserFolders("vimra-e2e-inloggning-");
  const fakesDir = mkdtempSync(join(tmpdir(), "vimra-e2e-fakes-"));
  const fakes = await startFakes(fakesDir);
  const appDir = join(folders.env.XDG_DATA_HOME, IDENTIFIER);
  mkdirSync(appDir, { recursive: true });
  chmodSync(appDir, 0o700);
  writeFileSync(join(appDir, "test-network.json"), JSON.stringify(fakes.testNetwork()));
  writeFileSync(join(appDir, "entra.json"), JSON.stringify({ tenant_id: "tenant-t", client_id: "client-c" }));
  // The keyring, started by the bus when the program first asks for it.
  const keyring = join(folders.root, "keyring.sh");
  writeFileSync(keyring, "#!/bin/sh\nprintf pw | exec gnome-keyring-daemon --unlock --foreground --components=secrets\n", { mode: 0o755 });
  return {
    folders,
    fakes,
    busServices: { "org.freedesktop.secrets": keyring },
    async close() {
      await fakes.close();
      rmSync(fakesDir, { recursive: true, force: true });
      folders.remove();
    },
  };
}
