// The page bridge as the page in main uses it: the attachment store and its
// boundary, the bridge's error texts, the start options and the diagnostics.
// One app, started without switches.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { startApp } from "./lib/app.mjs";
import { invoke, invokeOk } from "./lib/page.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const IDENTIFIER = "se.vardekora.vimra";

test("the bridge from the page in main", { timeout: 120_000 }, async (t) => {
  const xvfb = await startXvfb();
  let app;
  try {
    app = await startApp({ display: xvfb.display });
    const { session } = app;
    await app.waitUntilReady();

    // A test build has its own identifier, and so its own folder.
    const identifier = (await invokeOk(session, "is_test_instance")) ? `${IDENTIFIER}.test` : IDENTIFIER;
    const dataFolder = join(app.env.XDG_DATA_HOME, identifier);

    await t.test("saved bytes are stored by their hash and read back unchanged", async () => {
      // Every byte value, and text that is not ASCII.
      const bytes = Buffer.concat([
        Buffer.from(Array.from({ length: 256 }, (_, i) => i)),
        Buffer.from("kvitto åäö\n"),
      ]);
      const sha256 = createHash("sha256").update(bytes).digest("hex");
      const path = join(dataFolder, "attachments", `${sha256}.pdf`);

      const saved = await invokeOk(session, "save_attachment_bytes", {
        base64Data: bytes.toString("base64"),
        filename: "Kvitto Mars.PDF",
      });
      assert.deepEqual(saved, {
        path,
        sha256,
        byte_size: bytes.length,
        filename: "Kvitto Mars.PDF",
        mime_type: "application/pdf",
        deduplicated: false,
      });
      assert.deepEqual(readFileSync(path), bytes, "the file on disk");

      const read = await invokeOk(session, "read_attachment_base64", { path });
      assert.equal(typeof read, "string");
      assert.deepEqual(Buffer.from(read, "base64"), bytes);
      assert.equal(await invokeOk(session, "attachment_exists", { path }), true);

      const again = await invokeOk(session, "save_attachment_bytes", {
        base64Data: bytes.toString("base64"),
        filename: "kopia.pdf",
      });
      assert.deepEqual(again, { ...saved, filename: "kopia.pdf", deduplicated: true });
    });

    await t.test("files outside the attachment folder are neither read nor reported", async () => {
      assert.equal(await invokeOk(session, "attachment_exists", { path: "/etc/passwd" }), false);
      assert.equal(await invokeOk(session, "read_attachment_base64", { path: "/etc/passwd" }), null);
      const escaping = join(dataFolder, "attachments", "..", "..", "..", "..", "..", "etc", "passwd");
      assert.equal(await invokeOk(session, "attachment_exists", { path: escaping }), false);
      assert.equal(await invokeOk(session, "read_attachment_base64", { path: escaping }), null);
    });

    await t.test("command names are exact and arguments are checked", async () => {
      assert.deepEqual(await invoke(session, "FELSOKNINGSINFO"), { error: "kommandot FELSOKNINGSINFO finns inte" });
      assert.deepEqual(await invoke(session, "Attachment_exists", { path: "/etc/passwd" }), {
        error: "kommandot Attachment_exists finns inte",
      });

      const wrongType = await invoke(session, "set_theme", { dark: "true" });
      assert.ok("error" in wrongType, `set_theme with a text answered ${JSON.stringify(wrongType)}`);
      assert.match(wrongType.error, /^ogiltigt anrop av set_theme: argumentet dark ska vara \S/);

      assert.deepEqual(await invoke(session, "attachment_exists", {}), {
        error: "ogiltigt anrop av attachment_exists: argumentet path saknas",
      });
    });

    await t.test("a lone UTF-16 surrogate reaches the native side as U+FFFD instead of failing the call", async () => {
      // Made in the page: half a pair is no character and has no place in the
      // JSON that carries the test's own arguments.
      const answer = await session.executeAsync(`const done = arguments[0];
        const high = String.fromCharCode(0xd800), low = String.fromCharCode(0xdc00);
        const shell = window.__SHELL__;
        const save = (filename) => shell.invoke("save_attachment_bytes", { base64Data: "", filename })
          .then((saved) => saved.filename, (error) => ({ error }));
        Promise.all([
          save("a" + high + ".txt"),
          save(low + high + "b"),
          save("\u{1F600}.txt"),  // a whole pair stays
          shell.invoke("close_panel", { label: "x", ["nyckel" + low]: high }).then((v) => v, (error) => ({ error })),
        ]).then(done);`);
      assert.deepEqual(answer, ["a\ufffd.txt", "\ufffd\ufffdb", "\u{1F600}.txt", null]);
    });

    await t.test("started without switches: no preset, not by the system", async () => {
      assert.equal(await invokeOk(session, "start_forval"), null);
      assert.equal(await invokeOk(session, "started_by_system"), false);
    });

    await t.test("felsokningsinfo names the version, the system and the data folder", async () => {
      // The order as the page sees it: WebDriver's copy of an answer need not
      // keep the members in order.
      const answer = await session.executeAsync(`const done = arguments[0];
        window.__SHELL__.invoke("felsokningsinfo").then(
          (info) => done({ info, keys: Object.keys(info) }),
          (error) => done({ error }));`);
      assert.ok(!("error" in answer), `felsokningsinfo was declined: ${answer.error}`);
      const { info, keys } = answer;
      assert.deepEqual(keys, ["version", "ramverk", "webview", "os", "arch", "databas", "data"]);
      for (const [key, value] of Object.entries(info)) assert.equal(typeof value, "string", key);
      assert.equal(info.version, "2.0.0");
      assert.equal(info.os, "linux");
      assert.equal(info.data, dataFolder);
      assert.equal(info.databas, `${info.data}/vimra.db`);
    });
  } finally {
    try {
      await app?.stop();
    } finally {
      await xvfb.stop();
    }
  }
});
