// Notes in Markdown with a live preview in place: the task card's, a
// section's and a project's notes. What is stored is the text as typed.

import { forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useRef } from "react";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { markdown, markdownKeymap, commonmarkLanguage } from "@codemirror/lang-markdown";
import { EditorState, Prec } from "@codemirror/state";
import { EditorView, keymap, placeholder as placeholderText } from "@codemirror/view";
import { Emoji, GFM, Subscript, Superscript } from "@lezer/markdown";
import { notesImages, notesPreview, setNotesImages } from "./notesPreview";
import { blockInsertion } from "./insertBlock";
import { refuseOwnDrops } from "../ownDrop";
import { styleNonce } from "../styleNonce";

export interface NotesEditorProps {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  images?: ReadonlyMap<string, string>;
  autoFocus?: boolean;
  onImageClick?: (attachmentId: string) => void;
  onDone?: () => void;
  /** Called when the editor loses the focus. */
  onBlur?: () => void;
  /** The text's accessible name; "Anteckning" unless given. */
  ariaLabel?: string;
  /** A further class of the host element, for where the editor stands. */
  className?: string;
}

export interface NotesEditorHandle {
  insertBlock: (text: string) => void;
  hasFocus: () => boolean;
}

const NO_IMAGES: ReadonlyMap<string, string> = new Map();

export const NotesEditor = forwardRef<NotesEditorHandle, NotesEditorProps>(function NotesEditor(props, ref) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const reported = useRef(props.value);
  const hadFocus = useRef(false);

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const initial = latest.current;
    const done = () => {
      latest.current.onDone?.();
      return true;
    };
    const view = new EditorView({
      parent,
      state: EditorState.create({
        doc: initial.value,
        extensions: [
          styleNonce(),
          Prec.highest(keymap.of([{ key: "Escape", run: done }, { key: "Mod-Enter", run: done }])),
          markdown({ base: commonmarkLanguage, extensions: [GFM, Subscript, Superscript, Emoji], completeHTMLTags: false, addKeymap: false }),
          Prec.high(keymap.of(markdownKeymap)),
          history(),
          keymap.of([...historyKeymap, ...defaultKeymap]),
          notesImages.init(() => initial.images ?? NO_IMAGES),
          notesPreview,
          EditorView.lineWrapping,
          refuseOwnDrops,
          placeholderText(initial.placeholder ?? ""),
          EditorView.contentAttributes.of({ "aria-label": initial.ariaLabel ?? "Anteckning" }),
          EditorView.editorAttributes.of({ class: "notes-editor" }),
          EditorView.domEventHandlers({
            blur() {
              latest.current.onBlur?.();
              return false;
            },
            mousedown(event) {
              const target = event.target as HTMLElement | null;
              const id = target?.closest?.("[data-attachment-id]")?.getAttribute("data-attachment-id");
              if (id) {
                event.preventDefault();
                latest.current.onImageClick?.(id);
                return true;
              }
              // A link is text here: a press only places the cursor.
              return false;
            },
            click(event) {
              if ((event.target as HTMLElement | null)?.closest?.("a")) event.preventDefault();
              return false;
            },
          }),
          EditorView.updateListener.of((update) => {
            if (update.focusChanged && update.view.hasFocus) hadFocus.current = true;
            if (update.docChanged) {
              reported.current = update.state.doc.toString();
              latest.current.onChange(reported.current);
            }
          }),
        ],
      }),
    });
    viewRef.current = view;
    if (initial.autoFocus) view.focus();
    return () => {
      viewRef.current = null;
      view.destroy();
    };
  }, []);

  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view || props.value === reported.current) return;
    const text = view.state.doc.toString();
    if (props.value !== text) view.dispatch({ changes: { from: 0, to: text.length, insert: props.value } });
    reported.current = props.value;
  }, [props.value]);

  const images = props.images ?? NO_IMAGES;
  useEffect(() => {
    viewRef.current?.dispatch({ effects: setNotesImages.of(images) });
  }, [images]);

  useImperativeHandle(
    ref,
    () => ({
      insertBlock(text: string) {
        const view = viewRef.current;
        if (!view) return;
        const at = hadFocus.current ? view.state.selection.main.head : view.state.doc.length;
        const { insert, cursor } = blockInsertion(view.state.doc.toString(), at, text);
        view.dispatch({ changes: { from: at, insert }, selection: { anchor: at + cursor }, scrollIntoView: true, userEvent: "input" });
        view.focus();
      },
      hasFocus: () => viewRef.current?.hasFocus ?? false,
    }),
    [],
  );

  return <div className={props.className ? `notes-host ${props.className}` : "notes-host"} ref={host} />;
});
