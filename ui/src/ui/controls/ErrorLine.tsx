/** A view's error line: the text as an alert, nothing while there is none. */
export function ErrorLine({ text }: { text: string | null | undefined }) {
  return text ? (
    <p className="error-line" role="alert">
      {text}
    </p>
  ) : null;
}
