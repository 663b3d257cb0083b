// The one-line title field of the quick-entry panel and the task card. It
// marks what the title parser reads, offers tags after "#" and projects after
// "@", and reports text, choices and keys to its owner; it saves nothing.

import { useEffect, useLayoutEffect, useRef } from "react";
import { completionStatus } from "@codemirror/autocomplete";
import { history, historyKeymap, defaultKeymap } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap, placeholder as placeholderText, runScopeHandlers } from "@codemirror/view";
import {
  entryEditorKeys,
  entryMarks,
  mentionCompletion,
  mentionStartTracker,
  oneLine,
  setMarkConfig,
  type MarkConfig,
  type MentionChoice,
} from "./entryField";
import type { MentionSet, ProjectWithSections } from "./parseEntry";
import { refuseOwnDrops } from "../ownDrop";
import { styleNonce } from "../styleNonce";
import { registerTypingSink } from "../../ui/typeahead";

export interface EntryEditorProps {
  value: string;
  todayIso: string;
  placeholder?: string;
  highlight?: boolean;
  autoFocus?: boolean;
  onChange: (text: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
  onBlur?: () => void;
  avvisade?: readonly string[];
  onAvmarkera?: (text: string) => void;
  taggar?: readonly string[];
  projekt?: readonly ProjectWithSections[];
  bekräftat?: MentionSet;
  onBekräfta?: (choice: MentionChoice) => void;
  upprepningar?: boolean;
  onUppslag?: (open: boolean) => void;
  /** The accessible name of the field. */
  ariaLabel?: string;
}

const NO_TEXTS: readonly string[] = [];
const NO_PROJECTS: readonly ProjectWithSections[] = [];
const NO_MENTIONS: MentionSet = {};

function markConfig(props: EntryEditorProps): MarkConfig {
  return {
    highlight: props.highlight ?? true,
    todayIso: props.todayIso,
    avvisade: props.avvisade ?? NO_TEXTS,
    bekräftat: props.bekräftat ?? NO_MENTIONS,
    upprepningar: props.upprepningar ?? true,
  };
}

export function EntryEditor(props: EntryEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  // The latest props, read by the field's callbacks, so the field is never rebuilt for them.
  const latest = useRef(props);
  latest.current = props;
  // The text the field last reported: a value equal to it is the owner's echo.
  const reported = useRef(props.value);

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const initial = latest.current;
    let listOpen = false;
    const state = EditorState.create({
      doc: initial.value,
      extensions: [
        styleNonce(),
        oneLine,
        mentionStartTracker,
        entryEditorKeys({
          onSubmit: () => latest.current.onSubmit(),
          onCancel: () => latest.current.onCancel(),
        }),
        mentionCompletion({
          taggar: () => latest.current.taggar ?? NO_TEXTS,
          projekt: () => latest.current.projekt ?? NO_PROJECTS,
          onChoice: (choice) => latest.current.onBekräfta?.(choice),
        }),
        entryMarks(markConfig(initial), (matched) => latest.current.onAvmarkera?.(matched)),
        history(),
        keymap.of([...historyKeymap, ...defaultKeymap]),
        refuseOwnDrops,
        placeholderText(initial.placeholder ?? ""),
        EditorView.contentAttributes.of({
          "aria-label": initial.ariaLabel ?? initial.placeholder ?? "",
          "aria-multiline": "false",
        }),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) {
            reported.current = update.state.doc.toString();
            latest.current.onChange(reported.current);
          }
          if (update.focusChanged && !update.view.hasFocus) latest.current.onBlur?.();
          const open = completionStatus(update.state) !== null;
          if (open !== listOpen) {
            listOpen = open;
            latest.current.onUppslag?.(open);
          }
        }),
      ],
    });
    const view = new EditorView({ state, parent });
    viewRef.current = view;
    // Keys typed before the field was there come to it as typed.
    const unregister = registerTypingSink(view.contentDOM, {
      insert: (text) => view.dispatch(view.state.replaceSelection(text), { userEvent: "input.type", scrollIntoView: true }),
      key: (event) => runScopeHandlers(view, event, "editor"),
    });
    if (initial.autoFocus ?? true) {
      view.dispatch({ selection: { anchor: 0, head: view.state.doc.length } });
      view.focus();
    }
    return () => {
      viewRef.current = null;
      unregister();
      view.destroy();
    };
  }, []);

  // A value from outside replaces the whole text when it differs. Checked as
  // the owner renders, before the next key press, so an echo of an older
  // text never replaces a newer one.
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view || props.value === reported.current) return;
    const text = view.state.doc.toString();
    if (props.value !== text) view.dispatch({ changes: { from: 0, to: text.length, insert: props.value } });
  }, [props.value]);

  const config = markConfig(props);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: setMarkConfig.of(config) });
    // The config's parts are its dependencies.
  }, [config.highlight, config.todayIso, config.avvisade, config.bekräftat, config.upprepningar]);

  return <div className="snabbfalt" ref={host} />;
}
