// The pages' own defences in the real engine: under the program's
// content-security policy a script, handler or style that reaches the page as
// markup does not run, nothing is loaded from another host (a loopback server
// records every request that arrives), while the program's own scripts, its
// style sheet and the text editor's style elements work in both windows; and
// the bridge answers the page alone, never a frame inside it. One app, started
// with --ny-inkorg so the panel is open.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { test } from "node:test";

import { startApp } from "./lib/app.mjs";
import { inWindow, invokeOk } from "./lib/page.mjs";
import { sleep, waitFor } from "./lib/wait.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

// Everything a page of ours could be made to do with markup or script text
// that came from outside, against the loopback server at `base`. Resolves
// with what ran and what loaded.
const ATTEMPTS = `
  const [base, done] = arguments;
  const result = { ran: [], loaded: [], refused: [] };
  document.addEventListener("securitypolicyviolation", (e) => result.refused.push(e.violatedDirective));
  window.__ran = (what) => result.ran.push(what);
  const added = [];
  const add = (html) => {
    const box = document.createElement("div");
    box.innerHTML = html;
    added.push(...box.childNodes);
    document.body.append(...box.childNodes);
  };
  // A script element made by script, with text and with a remote address.
  const inline = document.createElement("script");
  inline.textContent = "window.__ran('inline script')";
  document.head.append(inline);
  added.push(inline);
  const remote = document.createElement("script");
  remote.src = base + "/script.js";
  remote.onload = () => result.loaded.push("remote script");
  document.head.append(remote);
  added.push(remote);
  // Markup: an inline handler, a remote image, style sheet and frame.
  add('<img src="data:," onerror="window.__ran(\\'inline handler\\')">');
  const img = new Image();
  img.onload = () => result.loaded.push("remote image");
  img.src = base + "/image.png";
  add('<link rel="stylesheet" href="' + base + '/style.css">');
  add('<iframe src="' + base + '/frame.html"></iframe>');
  add('<style>body { --injected: 1; }</style>');
  // Code from text, and a fetch.
  try { eval("window.__ran('eval')"); } catch {}
  try { new Function("window.__ran('new Function')")(); } catch {}
  fetch(base + "/fetch").then(() => result.loaded.push("fetch"), () => {});
  setTimeout(() => {
    result.injectedStyle = getComputedStyle(document.body).getPropertyValue("--injected");
    for (const node of added) node.remove();
    done(result);
  }, 700);`;

test("the page's content-security policy and the bridge's frame check", { timeout: 120_000 }, async (t) => {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.end("window.__ran && window.__ran('remote');");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const xvfb = await startXvfb();
  let app;
  try {
    app = await startApp({ display: xvfb.display, args: ["--ny-inkorg"] });
    const { session } = app;
    const { main, panel } = await app.mainAndPanel();

    for (const [name, handle] of [
      ["main", () => main],
      ["quickentry", () => panel],
    ]) {
      await t.test(`in ${name}, script and loads that came as text are refused, and nothing reaches another host`, async () => {
        await inWindow(session, handle(), async () => {
          await app.waitUntilReady();
          const result = await session.executeAsync(ATTEMPTS, base);
          assert.deepEqual(result.ran, [], "script that ran");
          assert.deepEqual(result.loaded, [], "what loaded");
          assert.equal(result.injectedStyle, "", "an injected style element applied");
          for (const directive of ["script-src-elem", "script-src-attr", "script-src", "img-src", "style-src-elem", "connect-src"])
            assert.ok(result.refused.includes(directive), `no refusal under ${directive}: ${result.refused.join(", ")}`);
        });
        await sleep(300);
        assert.deepEqual(requests, [], "requests that reached the loopback server");
        const reported = app.takePolicyRefusals();
        assert.ok(reported.some((line) => line.includes(`Refused to load ${base}/image.png`)), reported.join("\n"));
      });
    }

    await t.test("the program's own script, style sheet and editor styles work under it, each document with its own nonce", async () => {
      const look = (editor) =>
        session.execute(
          `const nonce = document.querySelector('meta[property="csp-nonce"]').nonce;
           const styles = [...document.querySelectorAll("style")];
           const editor = document.querySelector(arguments[0]);
           return {
             nonce,
             styles: styles.length,
             allCarryIt: styles.every((s) => s.nonce === nonce),
             editorLaidOut: editor ? getComputedStyle(editor).display : null,
             sheet: getComputedStyle(document.body).fontSize,
           };`,
          editor,
        );
      const inPanel = await inWindow(session, panel, () => look(".cm-editor"));
      assert.match(inPanel.nonce, /^[A-Za-z0-9+/]{22}==$/);
      assert.ok(inPanel.styles > 0 && inPanel.allCarryIt, JSON.stringify(inPanel));
      // CodeMirror's own theme, from its style elements.
      assert.equal(inPanel.editorLaidOut, "flex");
      const inMain = await look(".cm-editor");
      assert.notEqual(inMain.nonce, inPanel.nonce);
      assert.equal(inMain.sheet, "14px", "the style sheet applies");
      assert.equal(await invokeOk(session, "is_test_instance"), true, "the bridge from the page itself");
      assert.deepEqual(app.takePolicyRefusals(), []);
    });

    await t.test("neither the page nor a frame inside it sees the bridge's handler, and a frame cannot reach the program", async () => {
      const seen = await session.executeAsync(`
        const done = arguments[0];
        const frame = document.createElement("iframe");
        document.body.append(frame);
        const inner = frame.contentWindow;
        // A call as the page makes one, but on the frame's own document.
        const call = new inner.CustomEvent("vimra-anrop", { detail: '1\\n{"cmd":"is_test_instance","args":{}}', cancelable: true });
        const answers = [];
        inner.document.addEventListener("vimra-svar", (e) => answers.push(e.detail));
        const untaken = inner.document.dispatchEvent(call);
        setTimeout(() => {
          done({
            page: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell),
            frame: typeof (inner.webkit && inner.webkit.messageHandlers && inner.webkit.messageHandlers.shell),
            frameShell: typeof inner.__SHELL__,
            untaken,
            answers,
          });
          frame.remove();
        }, 300);`);
      assert.deepEqual(seen, { page: "undefined", frame: "undefined", frameShell: "undefined", untaken: true, answers: [] });
      await waitFor(() => invokeOk(session, "is_test_instance"), { timeoutMs: 5_000, what: "the page's own calls" });
    });
  } finally {
    await app?.stop();
    await xvfb.stop();
    server.close();
  }
});
