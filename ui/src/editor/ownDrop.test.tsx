// @vitest-environment happy-dom
// Every editor refuses a drop that carries our own drag type (the dragged
// item's id would otherwise land in the text). Where the text would go needs
// a real layout, so this checks the refusal: the drop is taken and the text
// stays as it was.

import { render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DRAG_TYPE } from "../ui/controls/drop";
import { EntryEditor } from "./entry/EntryEditor";
import { NotesEditor } from "./notes/NotesEditor";

afterEach(() => {
  document.body.innerHTML = "";
});

const editors = [
  ["the notes editor", (onChange: (t: string) => void) => <NotesEditor value="Anteckning" onChange={onChange} />],
  [
    "the title field",
    (onChange: (t: string) => void) => <EntryEditor value="Handla" todayIso="2026-12-14" onChange={onChange} onSubmit={() => {}} onCancel={() => {}} />,
  ],
] as const;

function dropOn(target: Element, types: Record<string, string>): DragEvent {
  const data = new DataTransfer();
  for (const [type, value] of Object.entries(types)) data.setData(type, value);
  const event = new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data });
  // The DOM of the tests drops the init's data; the engine keeps it.
  if (!event.dataTransfer) Object.defineProperty(event, "dataTransfer", { value: data });
  target.dispatchEvent(event);
  return event;
}

describe.each(editors)("%s", (_, make) => {
  it("refuses a drop of our own drag and keeps its text", () => {
    const onChange = vi.fn();
    const { container } = render(make(onChange));
    const content = container.querySelector(".cm-content")!;
    const event = dropOn(content, { "text/plain": "t1", [DRAG_TYPE]: JSON.stringify({ kind: "task", id: "t1" }) });
    expect(event.defaultPrevented).toBe(true);
    expect(onChange).not.toHaveBeenCalled();
    expect(content.textContent).not.toContain("t1");
  });
});
