// A field that appears for the user to type in (a new or renamed name, a new
// tag, an empty query) takes the keyboard as it is drawn. The HTML autofocus
// attribute will not do: the engine honours it once per document, so every
// later field would leave the keys to the window's one-key commands.

/**
 * A ref callback: focuses the element when it is attached. Being one
 * function for the page's lifetime, it runs once per element, not again on
 * later renders.
 */
export function takeFocus(element: HTMLElement | null): void {
  element?.focus();
}

/**
 * The same for a field that opens with a name made up for the user (a new
 * filter's "Nytt filter"): its text is selected, so typing replaces it.
 */
export function takeFocusSelected(element: HTMLInputElement | null): void {
  element?.focus();
  element?.select();
}
