// How a control declares its tooltip: the text in `data-tip`, which the
// window's one TooltipLayer shows. `tipProps` also makes the text the
// control's accessible name (icon buttons); `tipOnly` is for controls that
// have a name or visible text of their own.

export const tipProps = (text: string) => ({ "data-tip": text, "aria-label": text });

export const tipOnly = (text: string) => ({ "data-tip": text });
