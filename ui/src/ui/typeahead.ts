// Keys typed ahead of a text field. A command that opens a field to type in
// (a new task's title, a new name, a filter's query) may take a while to draw
// it: the card's code may still be on its way, a store write comes first.
// A fast typist is already typing by then. `holdTyping` gives the keyboard at
// once to a hidden text area of its own, so the engine itself takes what is
// typed, in order, however busy the page is; the first field that takes the
// focus afterwards gets that text and then every other key pressed meanwhile
// (Enter, Escape, Tab, shortcuts), in the order they came. No key typed in
// between reaches the window's one-key commands.
//
// Beside it, `typedBefore` tells the window's commands whether a key was
// typed while a text field still had the focus. The engine keeps keys and
// pointer presses in queues of their own, so on a busy page a press that
// closes a field can overtake keys typed into it before the press; those
// keys then arrive with the field gone, and must not run commands.

/** What a field that takes held keys can do with them. A plain input or text area needs none. */
export interface TypingSink {
  /** Inserts text at the field's selection, as if typed. */
  insert: (text: string) => void;
  /** Runs a key's binding; false when the field has none for it. */
  key: (event: KeyboardEvent) => boolean;
}

interface HeldKey {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

interface Hold {
  /** Keys other than plain typing, in order; once one is held, every later key is held too. */
  keys: HeldKey[];
  /** Every key is held as a key, none as text (keys typed while a card closes are commands, not text). */
  asKeys: boolean;
  timer: ReturnType<typeof setTimeout>;
}

/** How long held keys wait for a field before they are let go. */
export const HOLD_LIMIT_MS = 5000;

const MODIFIERS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "Dead", "Compose", "Process", "Unidentified"]);
const EDITING = new Set(["Backspace", "Delete", "ArrowLeft", "ArrowRight", "Home", "End"]);

let proxy: HTMLTextAreaElement | null = null;
let hold: Hold | null = null;
const sinks = new WeakMap<Element, TypingSink>();
let typingEnded = -Infinity;
let watching = false;

/** True for fields the user types in: editable content, inputs, text areas, selects. */
export function isTypingTarget(element: EventTarget | null): boolean {
  if (!element || !(element instanceof Element)) return false;
  if ((element as HTMLElement).isContentEditable) return true;
  const tag = element.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT";
}

function isPrintable(e: { key: string; ctrlKey: boolean; metaKey: boolean }): boolean {
  return [...e.key].length === 1 && !e.ctrlKey && !e.metaKey;
}

function heldKey(e: KeyboardEvent): HeldKey {
  return { key: e.key, code: e.code, ctrlKey: e.ctrlKey, altKey: e.altKey, shiftKey: e.shiftKey, metaKey: e.metaKey };
}

function onProxyKey(e: KeyboardEvent): void {
  if (!hold || e.isComposing || MODIFIERS.has(e.key)) return;
  // Plain typing and its corrections stay with the text area while no other key came before them.
  if (!hold.asKeys && hold.keys.length === 0 && (isPrintable(e) || (EDITING.has(e.key) && !e.ctrlKey && !e.metaKey))) return;
  e.preventDefault();
  e.stopPropagation();
  hold.keys.push(heldKey(e));
}

function theProxy(): HTMLTextAreaElement {
  if (proxy?.isConnected) return proxy;
  proxy = document.createElement("textarea");
  proxy.className = "tangentbuffert";
  proxy.tabIndex = -1;
  proxy.setAttribute("aria-hidden", "true");
  proxy.setAttribute("autocomplete", "off");
  proxy.spellcheck = false;
  proxy.addEventListener("keydown", onProxyKey);
  document.body.appendChild(proxy);
  return proxy;
}

/** Starts watching focus and presses, so that `typedBefore` knows when a field was left. */
export function watchTyping(): void {
  if (watching) return;
  watching = true;
  document.addEventListener("focusin", onFocusIn, true);
  // A field left: the keys pressed up to the last one it got were its own
  // (a key pressed after Enter left it is a command, however late it
  // arrives). Left by a press: every key pressed before the press was its own.
  let lastFieldKey = -Infinity;
  document.addEventListener("keydown", (e) => {
    if (e.isTrusted && e.target !== proxy && isTypingTarget(e.target)) lastFieldKey = Math.max(lastFieldKey, e.timeStamp);
  }, true);
  document.addEventListener("focusout", (e) => {
    if (e.target !== proxy && isTypingTarget(e.target)) typingEnded = Math.max(typingEnded, lastFieldKey);
  }, true);
  document.addEventListener("pointerdown", (e) => {
    if (isTypingTarget(document.activeElement) && document.activeElement !== proxy) typingEnded = Math.max(typingEnded, e.timeStamp);
  }, true);
}


/**
 * Called by a command, in the key or pointer handler that runs it, when it
 * will open a text field: from now until a field takes the focus, typed keys
 * are kept for that field.
 */
export function holdTyping(): void {
  watchTyping();
  const area = theProxy();
  if (hold) clearTimeout(hold.timer);
  else area.value = "";
  hold = { keys: hold?.keys ?? [], asKeys: false, timer: setTimeout(releaseTyping, HOLD_LIMIT_MS) };
  area.focus({ preventScroll: true });
}

/**
 * Called as a field that had the keyboard goes away (a card closing with
 * Enter or Escape, which first writes what it holds): the keys pressed
 * until `replayHeldKeys` are kept as keys, and then run where the focus is
 * by then, in order: an `n` typed right after Enter opens the next card.
 */
export function holdKeys(): void {
  holdTyping();
  if (hold) hold.asKeys = true;
}

/** Ends a hold of `holdKeys` and runs its keys where the focus now is. */
export function replayHeldKeys(): void {
  if (!hold?.asKeys) return;
  const keys = hold.keys;
  releaseTyping();
  void handOver(document.activeElement ?? document.body, null, "", keys);
}

/** Whether keys are being held for a field that has not come yet. */
export function holdingTyping(): boolean {
  return hold !== null;
}

/** A field that is not a plain input (the text editor's fields) says how it takes held keys. */
export function registerTypingSink(element: Element, sink: TypingSink): () => void {
  sinks.set(element, sink);
  return () => sinks.delete(element);
}

/**
 * True when the key was typed while a text field still had the focus, before
 * a press or a focus change took the field away: such a key was meant for the
 * field and runs no command. The engine stamps a key with the time it was
 * pressed, not the time the page gets it.
 */
export function typedBefore(e: Event): boolean {
  return e.timeStamp < typingEnded;
}

/** Ends a hold whose field will not come (the command stopped); what was typed goes. */
export function releaseTyping(): void {
  if (!hold) return;
  clearTimeout(hold.timer);
  hold = null;
  if (proxy) {
    proxy.value = "";
    if (document.activeElement === proxy) proxy.blur();
  }
}

function onFocusIn(e: FocusEvent): void {
  if (!hold || e.target === proxy || !(e.target instanceof Element)) return;
  const target = e.target;
  const sink = sinks.get(target) ?? null;
  const text = proxy?.value ?? "";
  const keys = hold.keys;
  clearTimeout(hold.timer);
  hold = null;
  if (proxy) proxy.value = "";
  // The field has the focus once its own focusing is over; its text and keys come then.
  queueMicrotask(() => void handOver(target, sink, text, keys));
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

function insertInto(target: Element, sink: TypingSink | null, text: string): void {
  if (sink) {
    sink.insert(text);
    return;
  }
  if (!isTypingTarget(target)) return;
  if (!document.execCommand("insertText", false, text) && (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement)) {
    target.setRangeText(text, target.selectionStart ?? target.value.length, target.selectionEnd ?? target.value.length, "end");
    target.dispatchEvent(new Event("input", { bubbles: true }));
  }
}

/** Replays one held key where the focus now is, with what its default would do in a text field. */
function replay(key: HeldKey): void {
  const target = document.activeElement ?? document.body;
  const sink = sinks.get(target) ?? null;
  const event = new KeyboardEvent("keydown", { ...key, bubbles: true, cancelable: true });
  if (sink) {
    if (sink.key(event)) return;
    if (!target.dispatchEvent(event)) return;
    if (isPrintable(key)) sink.insert(key.key);
    return;
  }
  // A replayed key that opened another field leaves the keys after it to
  // the hidden text area, which holds them for that field as typed ones.
  if (!target.dispatchEvent(event) || !isTypingTarget(target)) return;
  if (isPrintable(key)) insertInto(target, null, key.key);
  else if (key.key === "Backspace") document.execCommand("delete");
  else if (key.key === "Delete") document.execCommand("forwardDelete");
}

async function handOver(target: Element, sink: TypingSink | null, text: string, keys: HeldKey[]): Promise<void> {
  if (text !== "" && document.activeElement === target) insertInto(target, sink, text);
  for (const key of keys) {
    replay(key);
    // What a key other than typing does (a card closes, a name is stored) shows before the next one.
    if (!isPrintable(key)) await nextFrame();
  }
}
