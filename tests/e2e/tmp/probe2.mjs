import { startApp } from "../lib/app.mjs";
import { startXvfb } from "../lib/xvfb.mjs";
import { runTool } from "../lib/xtools.mjs";
import { sleep, waitFor } from "../lib/wait.mjs";
import { windowIdByTitle } from "../lib/desktop.mjs";
import { prepareSignIn, signInFromScreen } from "../lib/signin.mjs";
const xvfb = await startXvfb({ screen: "1280x800x24" });
const setup = await prepareSignIn();
const app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
try {
  await app.waitUntilReady();
  await signInFromScreen(app.session);
  await sleep(2000);
  const s = app.session;
  await s.execute(`window.__k=[]; const log=(e)=>window.__k.push([e.type, e.key ?? '', (e.target.className||e.target.tagName||'').toString().slice(0,30), Math.round(performance.now())]);
    for (const t of ['keydown','focusin','focusout']) document.addEventListener(t, log, true); return 1;`);
  const id = await windowIdByTitle(xvfb.display, app.pid, "Vimra");
  await runTool(xvfb.display, "xdotool", ["windowfocus", "--sync", id]);
  await runTool(xvfb.display, "xdotool", ["type", "--delay", "1", "nSnabb rad"]);
  await sleep(1500);
  for (const l of await s.execute("return window.__k;")) console.log(JSON.stringify(l));
  console.log(await s.execute("return document.querySelector('.task-card .cm-content')?.textContent;"));
} finally { await app.stop(); await setup.close(); await xvfb.stop(); }
