import { commonmarkLanguage, markdown } from "@codemirror/lang-markdown";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState } from "@codemirror/state";
import { Emoji, GFM, Subscript, Superscript } from "@lezer/markdown";
import { describe, expect, it } from "vitest";
import { blockInsertion } from "./insertBlock";
import { AttachmentImage, imageDataAddress, matchAttachmentImage, notesDecorations, notesImages } from "./notesPreview";

/** What the preview makes of a text: the visible text with each styled or faint stretch in brackets by class. */
function preview(doc: string, cursorAt: number | null, images: Record<string, string> = {}) {
  const state = EditorState.create({
    doc,
    selection: EditorSelection.cursor(cursorAt ?? 0),
    extensions: [
      markdown({ base: commonmarkLanguage, extensions: [GFM, Subscript, Superscript, Emoji], completeHTMLTags: false }),
      notesImages.init(() => new Map(Object.entries(images))),
    ],
  });
  ensureSyntaxTree(state, doc.length, 5_000);
  const { decorations } = notesDecorations(state, [{ from: 0, to: doc.length }], cursorAt !== null);
  const hidden: [number, number][] = [];
  const marks: [string, string][] = [];
  const lines: string[] = [];
  const widgets: AttachmentImage[] = [];
  decorations.between(0, doc.length, (from, to, deco) => {
    const spec = deco.spec as { class?: string; widget?: AttachmentImage };
    if (spec.widget) {
      widgets.push(spec.widget);
      hidden.push([from, to]);
    }
    else if (from === to && spec.class) lines.push(`${state.doc.lineAt(from).number}:${spec.class}`);
    else if (spec.class) marks.push([spec.class, doc.slice(from, to)]);
    else hidden.push([from, to]);
  });
  let shown = "";
  for (let i = 0; i < doc.length; i++) if (!hidden.some(([a, b]) => i >= a && i < b)) shown += doc[i];
  return { shown, marks, lines, widgets };
}

describe("the notes preview", () => {
  it("a level-two heading off the cursor line: signs and blank hidden; on it: faint", () => {
    const off = preview("## Plan\nmer", null);
    expect(off.shown).toBe("Plan\nmer");
    expect(off.marks).toEqual([["md-h2", "## Plan"]]);
    expect(off.lines).toEqual(["1:md-heading-line"]);
    const on = preview("## Plan\nmer", 4);
    expect(on.shown).toBe("## Plan\nmer");
    expect(on.marks).toContainEqual(["md-marker", "##"]);
  });

  it("bold, italic, strike and code lose their signs off the cursor line", () => {
    const { shown, marks } = preview("**fet** och *kursiv* ~~bort~~ `kod`\n", null);
    expect(shown).toBe("fet och kursiv bort kod\n");
    expect(marks.map(([cls]) => cls)).toEqual(expect.arrayContaining(["md-bold", "md-italic", "md-strike", "md-code"]));
  });

  it("list and quote signs are always shown, faint", () => {
    const { shown, marks } = preview("- punkt\n> citat", null);
    expect(shown).toBe("- punkt\n> citat");
    expect(marks).toEqual([["md-marker", "-"], ["md-marker", ">"]]);
  });

  it("a link shows only its text off the cursor line", () => {
    expect(preview("Se [sidan](https://example.org) nu", null).shown).toBe("Se sidan nu");
    expect(preview("Se [sidan](https://example.org) nu", 1).shown).toBe("Se [sidan](https://example.org) nu");
  });

  it("an attachment image is its picture on every line, the cursor's too", () => {
    for (const cursor of [null, 3]) {
      const { widgets, shown } = preview("![skiss.png](vimra-attachment:A1)", cursor, { A1: "data:image/png;base64,AAAA" });
      expect(widgets.map((w) => [w.id, w.alt, w.picture])).toEqual([["A1", "skiss.png", "data:image/png;base64,AAAA"]]);
      expect(shown).toBe("");
    }
    expect(preview("![](vimra-attachment:A2)", null).widgets.map((w) => w.picture)).toEqual([null]);
  });

  it("an image to a web address is not replaced: off the cursor line its alternative text shows", () => {
    const { widgets, shown } = preview("![katt](https://example.org/k.png)", null);
    expect(widgets).toEqual([]);
    expect(shown).toBe("katt");
  });

  it("a setext heading gets no heading class, and its underline is hidden off the cursor line", () => {
    const { shown, marks } = preview("Rubrik\n===", null);
    expect(marks.filter(([cls]) => cls.startsWith("md-h"))).toEqual([]);
    expect(shown).toBe("Rubrik\n");
  });
});

describe("attachment references and pictures", () => {
  it.each([
    ["![skiss.png](vimra-attachment:abc-1)", { alt: "skiss.png", id: "abc-1" }],
    ["![](vimra-attachment:x)", { alt: "", id: "x" }],
    ["![a](vimra-attachment:)", null],
    ["![a](vimra-attachment:a b)", null],
    ["![a](https://x/y.png)", null],
  ])("%j", (text, want) => {
    expect(matchAttachmentImage(text)).toEqual(want);
  });

  it.each([
    ["image/png", "data:image/png;base64,QQ=="],
    ["image/svg+xml", "data:image/svg+xml;base64,QQ=="],
    ["text/html", "data:application/octet-stream;base64,QQ=="],
    ["image/png;x=<b>", "data:application/octet-stream;base64,QQ=="],
    ["image/", "data:application/octet-stream;base64,QQ=="],
    [null, "data:application/octet-stream;base64,QQ=="],
  ])("MIME type %j", (mime, address) => {
    expect(imageDataAddress(mime, "QQ==")).toBe(address);
  });

  it("the widget is built from DOM calls: a hostile alternative text stays text", () => {
    // No DOM here: the missing mark's text is the alternative text, never markup.
    const widget = new AttachmentImage("A", "<img src=x onerror=alert(1)>", null);
    expect(widget.eq(new AttachmentImage("A", "<img src=x onerror=alert(1)>", null))).toBe(true);
    expect(widget.eq(new AttachmentImage("A", "<img src=x onerror=alert(1)>", "data:image/png;base64,"))).toBe(false);
  });
});

describe("blockInsertion", () => {
  it.each([
    ["at the end of a line-ended text", "rad\n", 4, "\u00a7", "\u00a7"],
    ["at the end of a text without a last break", "rad", 3, "\u00a7", "\n\u00a7"],
    ["in the middle of a line", "abcd", 2, "\u00a7", "\n\u00a7\n"],
    ["at a line start before text", "abcd", 0, "\u00a7", "\u00a7\n"],
    ["into an empty text", "", 0, "\u00a7", "\u00a7"],
  ])("%s", (_name, doc, at, block, insert) => {
    expect(blockInsertion(doc, at, block)).toEqual({ insert, cursor: insert.length });
  });
});
