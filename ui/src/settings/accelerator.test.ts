// Key combinations as text, as shown, and as recorded, in tables.

import { describe, expect, it } from "vitest";
import { formatAccelerator, keyLabel, NOT_SELECTABLE, needsModifierText, readShortcutKey } from "./accelerator";

describe("keyLabel", () => {
  it.each([
    ["KeyA", "A"],
    ["KeyZ", "Z"],
    ["Digit0", "0"],
    ["F1", "F1"],
    ["F24", "F24"],
    ["Space", "Mellanslag"],
    ["ArrowDown", "Pil ner"],
    ["PageUp", "Page Up"],
    ["F25", null],
    ["Semicolon", null],
    ["Numpad1", null],
    ["Escape", null],
    ["toString", null],
  ])("%s → %s", (code, label) => {
    expect(keyLabel(code)).toBe(label);
  });
});

describe("formatAccelerator", () => {
  it.each([
    ["Control+Alt+Space", "Ctrl+Alt+Mellanslag", "⌃⌥Mellanslag"],
    ["Shift+Super+KeyN", "Skift+Win+N", "⇧⌘N"],
    // Written order does not matter: the fixed order does.
    ["Super+Control+KeyK", "Ctrl+Win+K", "⌃⌘K"],
    // Pieces that are no modifier are dropped; an unknown code shows as it is.
    ["Hyper+Control+Quote", "Ctrl+Quote", "⌃Quote"],
    ["", "Ingen", "Ingen"],
  ])("%j → %s on Windows and Linux, %s on macOS", (accelerator, elsewhere, mac) => {
    expect(formatAccelerator(accelerator, false)).toBe(elsewhere);
    expect(formatAccelerator(accelerator, true)).toBe(mac);
  });
});

describe("readShortcutKey", () => {
  const press = (code: string, held: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) => ({
    code,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    ...held,
  });

  it.each([
    ["Escape, even with modifiers", press("Escape", { ctrlKey: true }), { typ: "avbryt" }],
    ["Ctrl alone", press("ControlLeft", { ctrlKey: true }), { typ: "vänta" }],
    ["Shift alone", press("ShiftRight", { shiftKey: true }), { typ: "vänta" }],
    ["AltGr", press("AltGraph"), { typ: "vänta" }],
    ["Caps Lock", press("CapsLock"), { typ: "vänta" }],
    ["Ctrl+Ö (a national letter)", press("Semicolon", { ctrlKey: true }), { typ: "fel", text: NOT_SELECTABLE }],
    ["K alone", press("KeyK"), { typ: "fel", text: needsModifierText(false) }],
    ["Ctrl+Shift+K", press("KeyK", { ctrlKey: true, shiftKey: true }), { typ: "klar", accelerator: "Control+Shift+KeyK" }],
    ["Alt+F9", press("F9", { altKey: true }), { typ: "klar", accelerator: "Alt+F9" }],
    ["all four and Space", press("Space", { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), { typ: "klar", accelerator: "Control+Alt+Shift+Super+Space" }],
  ])("%s", (_, key, outcome) => {
    expect(readShortcutKey(key, false)).toEqual(outcome);
  });

  it("asks for a modifier by the platform's names", () => {
    expect(needsModifierText(false)).toBe("Genvägen gäller i hela systemet, så den behöver minst en modifierare — Ctrl, Alt, Skift eller Win.");
    expect(needsModifierText(true)).toBe("Genvägen gäller i hela systemet, så den behöver minst en modifierare — ⌘, ⌥, ⌃ eller ⇧.");
  });
});
