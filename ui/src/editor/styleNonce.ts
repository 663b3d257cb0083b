// The nonce that lets this document's own style elements apply under its
// content-security policy. The program writes a fresh one into every
// document it serves (the meta element "csp-nonce" of index.html), and the
// text editor, which makes style elements as it runs, gives it to them.
// Outside the program there is no policy; the nonce then changes nothing.
import { EditorView } from "@codemirror/view";

function documentNonce(): string {
  if (typeof document === "undefined") return "";
  return document.querySelector<HTMLMetaElement>('meta[property="csp-nonce"]')?.nonce ?? "";
}

/** The editor extension that marks its style elements with the document's nonce. */
export function styleNonce() {
  return EditorView.cspNonce.of(documentNonce());
}
