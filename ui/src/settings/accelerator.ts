// The text form of a key combination (an accelerator: modifier tokens in a
// fixed order, then one physical key code, joined by "+"), how it is shown
// on this platform, and what one key press means while a new one is being
// recorded.

import { isMac } from "../ui/platform";

export interface ModifierKey {
  token: "Control" | "Alt" | "Shift" | "Super";
  flag: "ctrlKey" | "altKey" | "shiftKey" | "metaKey";
  label: string;
  symbol: string;
}

/** The modifiers in the order in which they are always written. */
export const MODIFIER_KEYS: readonly ModifierKey[] = [
  { token: "Control", flag: "ctrlKey", label: "Ctrl", symbol: "⌃" },
  { token: "Alt", flag: "altKey", label: "Alt", symbol: "⌥" },
  { token: "Shift", flag: "shiftKey", label: "Skift", symbol: "⇧" },
  { token: "Super", flag: "metaKey", label: "Win", symbol: "⌘" },
];

export const KEY_NAMES: Readonly<Record<string, string>> = {
  Space: "Mellanslag",
  Enter: "Retur",
  Tab: "Tabb",
  Backspace: "Backsteg",
  Delete: "Delete",
  Insert: "Insert",
  Home: "Home",
  End: "End",
  PageUp: "Page Up",
  PageDown: "Page Down",
  ArrowUp: "Pil upp",
  ArrowDown: "Pil ner",
  ArrowLeft: "Pil vänster",
  ArrowRight: "Pil höger",
};

/** The label of a selectable key code, or null for every other code. */
export function keyLabel(code: string): string | null {
  let match = /^Key([A-Z])$/.exec(code) ?? /^Digit([0-9])$/.exec(code);
  if (match) return match[1]!;
  match = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (match) return code;
  return Object.hasOwn(KEY_NAMES, code) ? KEY_NAMES[code]! : null;
}

/** How an accelerator is shown: "Ingen" for none; names joined by "+", or symbols run together on macOS. */
export function formatAccelerator(accelerator: string, mac: boolean = isMac): string {
  if (accelerator === "") return "Ingen";
  const pieces = accelerator.split("+");
  const code = pieces.pop() ?? "";
  const parts = MODIFIER_KEYS.filter((m) => pieces.includes(m.token)).map((m) => (mac ? m.symbol : m.label));
  parts.push(keyLabel(code) ?? code);
  return parts.join(mac ? "" : "+");
}

const MODIFIER_ONLY = /^(Control|Alt|Shift|Meta|OS)(Left|Right)?$|^CapsLock$|^Fn|^AltGraph$/;

export type ShortcutKeyOutcome =
  | { typ: "avbryt" }
  | { typ: "vänta" }
  | { typ: "fel"; text: string }
  | { typ: "klar"; accelerator: string };

export const NOT_SELECTABLE =
  "Den tangenten går inte att välja. Bokstäver, siffror, funktionstangenter, mellanslag, retur, tabb och piltangenterna fungerar.";

export function needsModifierText(mac: boolean = isMac): string {
  return `Genvägen gäller i hela systemet, så den behöver minst en modifierare — ${mac ? "⌘, ⌥, ⌃ eller ⇧." : "Ctrl, Alt, Skift eller Win."}`;
}

/** What one key press means while a shortcut is recorded. */
export function readShortcutKey(
  press: { code: string; ctrlKey: boolean; altKey: boolean; shiftKey: boolean; metaKey: boolean },
  mac: boolean = isMac,
): ShortcutKeyOutcome {
  if (press.code === "Escape") return { typ: "avbryt" };
  if (MODIFIER_ONLY.test(press.code)) return { typ: "vänta" };
  if (keyLabel(press.code) === null) return { typ: "fel", text: NOT_SELECTABLE };
  const held = MODIFIER_KEYS.filter((m) => press[m.flag]);
  if (held.length === 0) return { typ: "fel", text: needsModifierText(mac) };
  return { typ: "klar", accelerator: [...held.map((m) => m.token), press.code].join("+") };
}
