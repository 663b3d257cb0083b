// The pieces of the one-line title field, as editor extensions: the marks of
// every phrase the title parser reads (with a "×" to keep it as words), the
// tracker of a "#" or "@" just typed at a word start, the two completion
// sources that follow it, the keys, and the filter that keeps the field to
// one line. The component in EntryEditor.tsx puts them together.

import { inSentence } from "../../data/text/isolate";
import {
  autocompletion,
  closeCompletion,
  completionStatus,
  moveCompletionSelection,
  acceptCompletion,
  pickedCompletion,
  type Completion,
  type CompletionContext,
  type CompletionResult,
  type CompletionSource,
} from "@codemirror/autocomplete";
import { Annotation, EditorState, Prec, StateEffect, StateField, type Extension, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, keymap, type DecorationSet } from "@codemirror/view";
import { isWordStart, mentionTerm, parseEntry, type MentionSet, type ProjectWithSections } from "./parseEntry";

// ---- Marks ------------------------------------------------------------------

export interface MarkConfig {
  highlight: boolean;
  todayIso: string;
  avvisade: readonly string[];
  bekräftat: MentionSet;
  upprepningar: boolean;
}

/** Replaces what the marks are computed from; the marks follow at once. */
export const setMarkConfig = StateEffect.define<MarkConfig>();

class KeepLiteralWidget extends WidgetType {
  constructor(
    readonly matched: string,
    readonly onKeep: (matched: string) => void,
  ) {
    super();
  }

  override eq(other: KeepLiteralWidget): boolean {
    return other.matched === this.matched;
  }

  override toDOM(): HTMLElement {
    const button = document.createElement("span");
    button.className = "nl-avvisa";
    button.setAttribute("role", "button");
    button.setAttribute("data-tip", "Behåll orden");
    button.setAttribute("aria-label", "Behåll orden, tolka dem inte");
    button.textContent = "×";
    button.addEventListener("mousedown", (event) => {
      event.preventDefault();
      this.onKeep(this.matched);
    });
    return button;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

const markOf = {
  upprepning: Decoration.mark({ class: "nl-upprepning" }),
  datum: Decoration.mark({ class: "nl-datum" }),
  projekt: Decoration.mark({ class: "nl-projekt" }),
  tagg: Decoration.mark({ class: "nl-tagg" }),
};

/** The marks and "×" widgets of a text. */
export function computeMarks(text: string, config: MarkConfig, onKeep: (matched: string) => void): DecorationSet {
  if (!config.highlight || text === "") return Decoration.none;
  const parse = parseEntry(text, config.todayIso, config.avvisade, config.bekräftat, {
    upprepningar: config.upprepningar,
  });
  const spans: { kind: keyof typeof markOf; from: number; to: number; matched: string }[] = [];
  if (parse.upprepning) spans.push({ kind: "upprepning", ...parse.upprepning });
  if (parse.datum) spans.push({ kind: "datum", ...parse.datum });
  if (parse.projekt) spans.push({ kind: "projekt", ...parse.projekt });
  for (const tag of parse.taggar) spans.push({ kind: "tagg", ...tag });
  const ranges = [];
  for (const span of spans) {
    if (span.to <= span.from) continue;
    ranges.push(markOf[span.kind].range(span.from, span.to));
    ranges.push(
      Decoration.widget({ widget: new KeepLiteralWidget(span.matched, onKeep), side: 1 }).range(span.to),
    );
  }
  return Decoration.set(ranges, true);
}

/** The marks extension; `onKeep` is read at each press, so it may change. */
export function entryMarks(initial: MarkConfig, onKeep: (matched: string) => void): Extension {
  const config = StateField.define<MarkConfig>({
    create: () => initial,
    update(value, tr) {
      for (const effect of tr.effects) if (effect.is(setMarkConfig)) value = effect.value;
      return value;
    },
  });
  const marks = StateField.define<DecorationSet>({
    create: (state) => computeMarks(state.doc.toString(), state.field(config), onKeep),
    update(value, tr) {
      const reconfigured = tr.effects.some((effect) => effect.is(setMarkConfig));
      if (!tr.docChanged && !reconfigured) return value;
      return computeMarks(tr.state.doc.toString(), tr.state.field(config), onKeep);
    },
    provide: (field) => EditorView.decorations.from(field),
  });
  return [config, marks];
}

// ---- Mention start ------------------------------------------------------------

export interface MentionStart {
  från: number;
  spenderad: boolean;
}

/** Marks a transaction as the application of a completion: the tracker ignores it. */
export const completionApplied = Annotation.define<boolean>();
/** Marks the tracker's mention as used or dismissed. */
export const spendMention = StateEffect.define<null>();

export const mentionStartTracker = StateField.define<MentionStart | null>({
  create: () => null,
  update(value, tr) {
    let next = value;
    if (next && tr.docChanged) {
      next = { ...next, från: tr.changes.mapPos(next.från, 1) };
    }
    if (tr.docChanged && !tr.annotation(completionApplied)) {
      const text = tr.newDoc.toString();
      tr.changes.iterChanges((_fromA, _toA, fromB, _toB, inserted) => {
        const piece = inserted.toString();
        const at = Math.max(piece.lastIndexOf("#"), piece.lastIndexOf("@"));
        if (at === -1) return;
        const position = fromB + at;
        if (isWordStart(text, position)) next = { från: position, spenderad: false };
      });
    }
    for (const effect of tr.effects) {
      if (effect.is(spendMention) && next) next = { ...next, spenderad: true };
    }
    return next;
  },
});

// ---- Completion -------------------------------------------------------------

export type MentionKind = "tagg" | "projekt";

export interface MentionChoice {
  sort: MentionKind;
  namn: string;
}

/**
 * The token from a live "#" or "@" up to the caret, or null; `names` are the
 * listed names of its kind. Only a token the line reads as one mention counts
 * (mentionTerm), so the list never offers, and Enter never takes, a name other
 * than the one the chips show.
 */
export function mentionToken(
  state: EditorState,
  sign: "#" | "@",
  names: readonly string[],
): { from: number; to: number; term: string } | null {
  const caret = state.selection.main.head;
  const line = state.doc.lineAt(caret);
  const before = line.text.slice(0, caret - line.from);
  const at = Math.max(before.lastIndexOf("#"), before.lastIndexOf("@"));
  if (at === -1 || before[at] !== sign) return null;
  const from = line.from + at;
  const tracker = state.field(mentionStartTracker, false);
  if (!tracker || tracker.spenderad || tracker.från !== from) return null;
  const text = state.doc.toString();
  if (!isWordStart(text, from)) return null;
  const term = mentionTerm(text, from, caret, names);
  return term === null ? null : { from, to: caret, term: term.trim() };
}

/** Labels of the tag options for a term: the matching names, then "Skapa tagg" when none is the term. */
export function tagOptions(tagNames: readonly string[], term: string): { label: string; namn: string }[] {
  const lower = term.toLowerCase();
  const options = tagNames
    .filter((name) => name.toLowerCase().includes(lower))
    .map((name) => ({ label: `#${name}`, namn: name }));
  // A new tag is one word: the line reads an unlisted "#name" up to its first blank.
  if (term !== "" && !/\s/.test(term) && !tagNames.some((name) => name.toLowerCase() === lower)) {
    options.push({ label: `Skapa tagg ”${inSentence(term)}”`, namn: term });
  }
  return options;
}

/** Every form an "@" may name: each project, then each of its sections as "project/section". */
export function projectForms(projects: readonly ProjectWithSections[]): string[] {
  const forms: string[] = [];
  for (const project of projects) {
    forms.push(project.namn);
    for (const section of project.sektioner) forms.push(`${project.namn}/${section.namn}`);
  }
  return forms;
}

/** The project forms that contain the term, in the projects' order. */
export function projectOptions(projects: readonly ProjectWithSections[], term: string): { label: string; namn: string }[] {
  const lower = term.toLowerCase();
  return projectForms(projects)
    .filter((form) => form.toLowerCase().includes(lower))
    .map((form) => ({ label: `@${form}`, namn: form }));
}

export interface CompletionInputs {
  taggar: () => readonly string[];
  projekt: () => readonly ProjectWithSections[];
  onChoice: (choice: MentionChoice) => void;
}

function applyChoice(sign: "#" | "@", kind: MentionKind, namn: string, onChoice: (choice: MentionChoice) => void) {
  return (view: EditorView, completion: Completion, from: number, to: number) => {
    const insert = `${sign}${namn} `;
    view.dispatch({
      changes: { from, to, insert },
      selection: { anchor: from + insert.length },
      annotations: [completionApplied.of(true), pickedCompletion.of(completion)],
      effects: spendMention.of(null),
      userEvent: "input.complete",
    });
    onChoice({ sort: kind, namn });
  };
}

/** The tag and project sources of the completion list. */
export function mentionCompletion(inputs: CompletionInputs): Extension {
  const tagSource: CompletionSource = (context: CompletionContext): CompletionResult | null => {
    const names = inputs.taggar();
    const token = mentionToken(context.state, "#", names);
    if (!token) return null;
    const options = tagOptions(names, token.term).map<Completion>((option) => ({
      label: option.label,
      apply: applyChoice("#", "tagg", option.namn, inputs.onChoice),
    }));
    return options.length === 0 ? null : { from: token.from, to: token.to, options, filter: false };
  };
  const projectSource: CompletionSource = (context: CompletionContext): CompletionResult | null => {
    const projects = inputs.projekt();
    const token = mentionToken(context.state, "@", projectForms(projects));
    if (!token) return null;
    const options = projectOptions(projects, token.term).map<Completion>((option) => ({
      label: option.label,
      apply: applyChoice("@", "projekt", option.namn, inputs.onChoice),
    }));
    return options.length === 0 ? null : { from: token.from, to: token.to, options, filter: false };
  };
  return autocompletion({
    override: [tagSource, projectSource],
    icons: false,
    defaultKeymap: false,
    activateOnTypingDelay: 0,
    selectOnOpen: true,
    tooltipClass: () => "snabbfalt-lista",
  });
}

// ---- Keys and one line ----------------------------------------------------------

export interface KeyInputs {
  onSubmit: () => void;
  onCancel: () => void;
}

/** The field's keys, ahead of every other binding. */
export function entryEditorKeys(inputs: KeyInputs): Extension {
  const listOpen = (view: EditorView) => completionStatus(view.state) === "active";
  return Prec.highest(
    keymap.of([
      {
        key: "Enter",
        run(view) {
          if (listOpen(view) && acceptCompletion(view)) return true;
          inputs.onSubmit();
          return true;
        },
      },
      {
        key: "Escape",
        run(view) {
          if (completionStatus(view.state) !== null) {
            view.dispatch({ effects: spendMention.of(null) });
            closeCompletion(view);
            return true;
          }
          inputs.onCancel();
          return true;
        },
      },
      { key: "ArrowDown", run: (view) => listOpen(view) && moveCompletionSelection(true)(view) },
      { key: "ArrowUp", run: (view) => listOpen(view) && moveCompletionSelection(false)(view) },
      { key: "PageDown", run: (view) => listOpen(view) && moveCompletionSelection(true, "page")(view) },
      { key: "PageUp", run: (view) => listOpen(view) && moveCompletionSelection(false, "page")(view) },
    ]),
  );
}

/** Drops whole any change that would leave more than one line. */
export const oneLine: Extension = EditorState.transactionFilter.of((tr: Transaction) =>
  tr.docChanged && tr.newDoc.lines > 1 ? [] : tr,
);
