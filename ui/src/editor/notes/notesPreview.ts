// The live preview of the notes editor: style classes on the Markdown
// grammar's nodes, the signs hidden off the cursor's lines, and attachment
// images drawn as their pictures. The text itself stays the Markdown typed.

import { syntaxTree } from "@codemirror/language";
import { StateEffect, StateField, type EditorState, type Range } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";

export const markdownClasses: Readonly<Record<string, string>> = {
  ATXHeading1: "md-h1",
  ATXHeading2: "md-h2",
  ATXHeading3: "md-h3",
  ATXHeading4: "md-h3",
  ATXHeading5: "md-h3",
  ATXHeading6: "md-h3",
  StrongEmphasis: "md-bold",
  Emphasis: "md-italic",
  Strikethrough: "md-strike",
  InlineCode: "md-code",
};

export const hiddenMarks: ReadonlySet<string> = new Set(["HeaderMark", "EmphasisMark", "StrikethroughMark", "CodeMark", "LinkMark", "URL"]);
export const faintMarks: ReadonlySet<string> = new Set(["ListMark", "QuoteMark"]);

export const attachmentImagePattern = /^!\[([^\]]*)\]\(vimra-attachment:([^)\s]+)\)$/;

/** The alternative text and attachment id of an attachment image reference, or null. */
export function matchAttachmentImage(text: string): { alt: string; id: string } | null {
  const match = attachmentImagePattern.exec(text);
  return match ? { alt: match[1]!, id: match[2]! } : null;
}

const IMAGE_TYPE = /^image\/[A-Za-z0-9][A-Za-z0-9.+-]*$/;

/** A picture's data address; the stored MIME type is used only when it is image/<token>. */
export function imageDataAddress(mimeType: string | null | undefined, base64: string): string {
  const type = mimeType && IMAGE_TYPE.test(mimeType) ? mimeType : "application/octet-stream";
  return `data:${type};base64,${base64}`;
}

/** Replaces the pictures of attachment images (attachment id → data address). */
export const setNotesImages = StateEffect.define<ReadonlyMap<string, string>>();

export const notesImages = StateField.define<ReadonlyMap<string, string>>({
  create: () => new Map(),
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setNotesImages)) value = effect.value;
    return value;
  },
});

export class AttachmentImage extends WidgetType {
  constructor(
    readonly id: string,
    readonly alt: string,
    readonly picture: string | null,
  ) {
    super();
  }

  override eq(other: AttachmentImage): boolean {
    return other.id === this.id && other.alt === this.alt && other.picture === this.picture;
  }

  override toDOM(): HTMLElement {
    // Built with DOM calls only: the alternative text and id are the user's.
    if (this.picture !== null) {
      const image = document.createElement("img");
      image.className = "md-image";
      image.src = this.picture;
      image.alt = this.alt;
      image.dataset.attachmentId = this.id;
      return image;
    }
    const mark = document.createElement("span");
    mark.className = "md-image-missing";
    mark.textContent = this.alt === "" ? "bild" : this.alt;
    mark.dataset.attachmentId = this.id;
    return mark;
  }

  override ignoreEvent(): boolean {
    return false;
  }
}

const marker = Decoration.mark({ class: "md-marker" });
const hidden = Decoration.replace({});
const headingLine = Decoration.line({ class: "md-heading-line" });
const classMarks = new Map(Object.entries(markdownClasses).map(([name, cls]) => [name, Decoration.mark({ class: cls })]));

/** Line numbers of the selection's lines while the editor has the focus. */
function cursorLines(state: EditorState, focused: boolean): Set<number> {
  const lines = new Set<number>();
  if (!focused) return lines;
  for (const range of state.selection.ranges) {
    const first = state.doc.lineAt(range.from).number;
    const last = state.doc.lineAt(range.to).number;
    for (let n = first; n <= last; n++) lines.add(n);
  }
  return lines;
}

export interface PreviewSets {
  decorations: DecorationSet;
  atomic: DecorationSet;
}

/** The decorations of the visible ranges. */
export function notesDecorations(state: EditorState, ranges: readonly { from: number; to: number }[], focused: boolean): PreviewSets {
  const lines = cursorLines(state, focused);
  const images = state.field(notesImages, false) ?? new Map<string, string>();
  const found: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  const tree = syntaxTree(state);
  for (const { from, to } of ranges) {
    tree.iterate({
      from,
      to,
      enter(node) {
        if (node.from === node.to) return;
        const name = node.name;
        if (name === "Image") {
          const image = matchAttachmentImage(state.doc.sliceString(node.from, node.to));
          if (image) {
            const widget = Decoration.replace({ widget: new AttachmentImage(image.id, image.alt, images.get(image.id) ?? null) });
            found.push(widget.range(node.from, node.to));
            atomic.push(widget.range(node.from, node.to));
            return false;
          }
          return;
        }
        if (faintMarks.has(name)) {
          found.push(marker.range(node.from, node.to));
          return;
        }
        if (hiddenMarks.has(name)) {
          const line = state.doc.lineAt(node.from);
          if (lines.has(line.number)) {
            found.push(marker.range(node.from, node.to));
          } else {
            let end = node.to;
            if (name === "HeaderMark") while (end < line.to && state.doc.sliceString(end, end + 1) === " ") end++;
            found.push(hidden.range(node.from, end));
          }
          return;
        }
        const mark = classMarks.get(name);
        if (mark) {
          found.push(mark.range(node.from, node.to));
          if (name.startsWith("ATXHeading")) found.push(headingLine.range(state.doc.lineAt(node.from).from));
        }
      },
    });
  }
  return { decorations: Decoration.set(found, true), atomic: Decoration.set(atomic, true) };
}

/** The preview as an extension: recomputed on the changes that can alter it. */
export const notesPreview = ViewPlugin.fromClass(
  class {
    sets: PreviewSets;
    constructor(view: EditorView) {
      this.sets = notesDecorations(view.state, view.visibleRanges, view.hasFocus);
    }
    update(update: ViewUpdate) {
      const imagesChanged = update.transactions.some((tr) => tr.effects.some((e) => e.is(setNotesImages)));
      // The grammar parses in steps: a tree that grew since is a change too.
      const parsed = syntaxTree(update.startState) !== syntaxTree(update.state);
      if (update.docChanged || update.viewportChanged || update.selectionSet || update.focusChanged || imagesChanged || parsed) {
        this.sets = notesDecorations(update.state, update.view.visibleRanges, update.view.hasFocus);
      }
    }
  },
  {
    decorations: (plugin) => plugin.sets.decorations,
    provide: (plugin) =>
      EditorView.atomicRanges.of((view) => view.plugin(plugin)?.sets.atomic ?? Decoration.none),
  },
);

