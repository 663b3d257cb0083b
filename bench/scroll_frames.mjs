// What a frame of a fast scroll down the 5,000 rows of "Någon gång" holds, for
// one or more builds of the program run alternately (before/after comparisons
// under the same machine load). Each program is signed in against the
// loopback fakes and given 5,000 tasks; then five times 80 frames of 1,200
// pixels, as in view_switch.mjs. Per frame it records the time between
// animation frames, the rows the list added and removed in it, and the time
// spent in reads of offsetHeight (a layout forced by the page's script). It
// also records 80 frames without scrolling, the engine's floor.
//
// VIMRA_SCROLL_STEP sets the pixels per frame (default 1,200: a fling far
// faster than a hand gives; 100 is a fast wheel, 400 a quick fling).
//
//   node bench/scroll_frames.mjs [rounds] build/vimra-test [other/vimra-test ...]
import { resolve } from "node:path";
import { startApp } from "../tests/e2e/lib/app.mjs";
import { prepareSignIn } from "../tests/e2e/lib/signin.mjs";
import { waitFor } from "../tests/e2e/lib/wait.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";
import { addTasks, pageToday, signInThroughScreen } from "./lib/tasks.mjs";
const bins = process.argv.slice(3).map((bin) => resolve(bin));
const RUNS = Number(process.argv[2] ?? 3);
const STEP = Number(process.env.VIMRA_SCROLL_STEP ?? 1200);
// VIMRA_SCROLL_CSS: a style sheet added to the page before scrolling, to try a
// rule. It carries the document's nonce: the page's policy refuses a style
// element without it.
const EXTRA_CSS = process.env.VIMRA_SCROLL_CSS ?? "";
// VIMRA_SCROLL_AB=1: ten rounds instead of five, the style sheet on in every
// other one only, both kinds reported (one page, so the same load falls on both).
const ALTERNATE = EXTRA_CSS !== "" && process.env.VIMRA_SCROLL_AB === "1";
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const xvfb = await startXvfb({ screen: "1280x800x24" });
const all = {};
try {
  for (let rep = 0; rep < RUNS; rep++) for (const bin of bins) {
    const setup = await prepareSignIn();
    const app = await startApp({ bin, display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
    try {
      const { session } = app;
      await app.waitUntilReady();
      await signInThroughScreen(session, waitFor);
      await addTasks(session, "g", 5000, () => ({ when: "someday" }));
      await session.executeAsync(`const done = arguments[0];
        document.querySelector('.view-row[data-view="someday"]').click();
        const check = () => { const l = document.querySelector('.task-list'); if (l && l.dataset.rader === '5000') return done(); requestAnimationFrame(check); };
        requestAnimationFrame(check);`);
      if (EXTRA_CSS) await session.execute("const s = document.createElement('style'); s.nonce = document.querySelector('meta[property=csp-nonce]')?.nonce ?? ''; s.id = 'bench-css'; s.textContent = arguments[0]; document.head.append(s);", EXTRA_CSS);
      await new Promise((r) => setTimeout(r, 500));
      const runs = [];
      const without = [];
      for (let r = 0; r < (ALTERNATE ? 10 : 5); r++) {
        // With VIMRA_SCROLL_AB the style sheet is on in every other round only.
        if (ALTERNATE) await session.execute("document.getElementById('bench-css').disabled = arguments[0];", r % 2 === 1);
        (ALTERNATE && r % 2 === 1 ? without : runs).push(await session.executeAsync(`const done = arguments[0];
          const area = document.querySelector('.main-area');
          area.scrollTop = 0;
          const d = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetHeight');
          let forced = 0;
          Object.defineProperty(HTMLElement.prototype, 'offsetHeight', { configurable: true, get() { const t = performance.now(); const v = d.get.call(this); forced += performance.now() - t; return v; } });
          let added = 0, removed = 0;
          const mo = new MutationObserver((ms) => { for (const m of ms) { for (const n of m.addedNodes) if (n.querySelectorAll) added += n.classList?.contains('task-row') ? 1 : n.querySelectorAll('.task-row').length; for (const n of m.removedNodes) if (n.querySelectorAll) removed += n.classList?.contains('task-row') ? 1 : n.querySelectorAll('.task-row').length; } });
          mo.observe(area, { childList: true, subtree: true });
          const frames = [];
          let last = null;
          const step = (now) => {
            if (last !== null) frames.push({ f: now - last, added, removed, forced });
            added = 0; removed = 0; forced = 0;
            last = now;
            if (frames.length >= 80 || area.scrollTop + area.clientHeight >= area.scrollHeight - 1) { mo.disconnect(); Object.defineProperty(HTMLElement.prototype, 'offsetHeight', d); return done(frames); }
            area.scrollTop += ${STEP};
            requestAnimationFrame(step);
          };
          requestAnimationFrame(step);`));
      }
      const idle = await session.executeAsync(`const done = arguments[0];
        const frames = [];
        let last = null;
        requestAnimationFrame(function step(now) {
          if (last !== null) frames.push(now - last);
          last = now;
          if (frames.length >= 80) return done(frames);
          requestAnimationFrame(step);
        });`);
      (all[`${bin} (not scrolling)`] ??= []).push(...idle);
      if (ALTERNATE) {
        const w = without.flat().map((x) => x.f);
        (all[`${bin} (without the style sheet)`] ??= []).push(...w);
      }
      const frames = runs.flat();
      const f = frames.map((x) => x.f);
      (all[bin] ??= []).push(...f);
      console.log(`${bin}: ${frames.length} frames, ${(1000 * f.length / f.reduce((a, b) => a + b, 0)).toFixed(1)} frames a second, median ${median(f).toFixed(1)} ms, longest ${Math.max(...f).toFixed(1)} ms, ${f.filter((x) => x > 50).length} over 50 ms; forced layout per frame: median ${median(frames.map((x) => x.forced)).toFixed(1)} ms, longest ${Math.max(...frames.map((x) => x.forced)).toFixed(1)} ms`);
      const byAdded = {};
      for (const x of frames) (byAdded[x.added] ??= []).push(x.f);
      console.log("  frame median by rows added:", Object.entries(byAdded).map(([k, v]) => `${k} rows ${median(v).toFixed(1)} ms (${v.length} frames)`).join("  "));
      // LONG=1 lists the frames over 45 ms.
      if (process.env.LONG) console.log("  long:", frames.filter((x) => x.f > 45).map((x) => `${x.f.toFixed(0)}ms +${x.added}/-${x.removed} forced ${x.forced.toFixed(1)}`).join(", "));
    } finally { await app.stop(); await setup.close(); }
  }
  for (const [bin, f] of Object.entries(all)) console.log(`all rounds, ${bin}: ${f.length} frames, ${(1000 * f.length / f.reduce((a, b) => a + b, 0)).toFixed(1)} frames a second, median ${median(f).toFixed(1)} ms, ${f.filter((x) => x > 50).length} over 50 ms, longest ${Math.max(...f).toFixed(1)} ms`);
} finally { await xvfb.stop(); }
