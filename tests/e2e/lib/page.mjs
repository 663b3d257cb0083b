// What the tests do inside a page: call the bridge, watch the page's
// visibility and keep the events it receives.
import { waitFor } from "./wait.mjs";

// Calls a bridge command and reports how its Promise settled: { value } or
// { error }.
export function invoke(session, command, args) {
  return session.executeAsync(
    `const [command, args, done] = arguments;
     window.__SHELL__.invoke(command, args).then(
       (value) => done({ value }),
       (error) => done({ error }));`,
    command,
    args ?? null,
  );
}

// As invoke, for a command that must succeed; resolves with its value.
export async function invokeOk(session, command, args) {
  const answer = await invoke(session, command, args);
  if ("error" in answer) throw new Error(`${command} was declined: ${answer.error}`);
  return answer.value;
}

export const visibility = (session) => session.execute("return document.visibilityState;");

export function becomes(session, state, what) {
  return waitFor(
    async () => {
      const now = await visibility(session);
      if (now !== state) throw new Error(`visibilityState is "${now}"`);
      return true;
    },
    { timeoutMs: 10_000, what },
  );
}

// Keeps every `event` this page receives from now on, in order, on window.
export function recordEvents(session, event) {
  return session.execute(
    `const [event] = arguments;
     const kept = (window.__e2eEvents ??= {});
     if (!kept[event]) {
       kept[event] = [];
       window.__SHELL__.listen(event, (e) => kept[event].push(JSON.parse(JSON.stringify(e))));
     }
     return true;`,
    event,
  );
}

export function recordedEvents(session, event) {
  return session.execute(
    "const [event] = arguments; return (window.__e2eEvents && window.__e2eEvents[event]) || null;",
    event,
  );
}

// Waits until this page has received `count` of `event`; resolves with all
// kept so far.
export function waitForEvents(session, event, count, what = `${count} "${event}" events`) {
  return waitFor(
    async () => {
      const kept = await recordedEvents(session, event);
      if (!kept) throw new Error(`"${event}" is not being recorded in this page`);
      return kept.length >= count && kept;
    },
    { timeoutMs: 10_000, what },
  );
}

// Runs `task` with the session in the window `handle`, then goes back.
export async function inWindow(session, handle, task) {
  const previous = await session.windowHandle();
  await session.switchToWindow(handle);
  try {
    return await task();
  } finally {
    await session.switchToWindow(previous);
  }
}

// Waits until the page has an element matching `css`; resolves with it.
export function waitForElement(session, css, what = css) {
  return waitFor(
    async () => {
      const found = await session.findElements(css);
      return found.length > 0 && found[0];
    },
    { timeoutMs: 10_000, what },
  );
}

// Waits until no element matches `css`.
export function waitForNoElement(session, css, what = `no ${css}`) {
  return waitFor(async () => (await session.findElements(css)).length === 0, { timeoutMs: 10_000, what });
}

// The confirmation dialog as the user sees it: title, text, the two buttons'
// labels and the label of the focused element; null when none is open.
export function openDialog(session) {
  return session.execute(`
    const box = document.querySelector(".dialog");
    if (!box) return null;
    return {
      titel: box.querySelector(".dialog-titel").textContent,
      text: box.querySelector(".dialog-text").textContent,
      knappar: [...box.querySelectorAll("button")].map((b) => b.textContent),
      fokus: document.activeElement ? document.activeElement.textContent : null,
    };`);
}

// Presses the dialog's button with `label`, as the user would.
export async function pressDialogButton(session, label) {
  const buttons = await session.findElements(".dialog button");
  for (const button of buttons) {
    const text = await session.execute("return arguments[0].textContent;", button);
    if (text === label) return session.click(button);
  }
  throw new Error(`the dialog has no button "${label}"`);
}

/** Presses keys together as one chord (Ctrl+Enter: `pressChord(session, KEYS.control, KEYS.enter)`), then lets go. */
export async function pressChord(session, ...keys) {
  const actions = [...keys.map((value) => ({ type: "keyDown", value })), ...[...keys].reverse().map((value) => ({ type: "keyUp", value }))];
  await session.performActions([{ type: "key", id: "tangenter", actions }]);
  await session.releaseActions();
}
