// The window's one tooltip. It follows one target: the element under the
// pointer, or the one that has keyboard focus, that declares a non-empty
// `data-tip` (itself or its nearest ancestor with the attribute). A press,
// scrolling, resizing or leaving the window hides it. No delay: a new target
// shows its tooltip at once, with its entry animation played anew.

import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { placeTooltip, type TooltipPlace } from "./placeTooltip";

interface Target {
  element: Element;
  /** Counts targets, so that each new one is a new tooltip element. */
  serial: number;
}

/** The element whose tooltip shows for `node`, or null (an empty `data-tip` hides its ancestors' too). */
export function tipTargetOf(node: EventTarget | null): Element | null {
  if (!(node instanceof Element)) return null;
  const element = node.closest("[data-tip]");
  return element && element.getAttribute("data-tip") ? element : null;
}

export function TooltipLayer() {
  const [target, setTarget] = useState<Target | null>(null);
  const current = useRef<Element | null>(null);

  useEffect(() => {
    let serial = 0;
    // Focus shows a tooltip only when it came from the keyboard.
    let keyboard = false;
    const follow = (element: Element | null) => {
      if (element === current.current) return;
      current.current = element;
      setTarget(element ? { element, serial: ++serial } : null);
    };
    const hide = () => follow(null);

    const onPointerOver = (e: PointerEvent) => {
      if (e.pointerType !== "touch") follow(tipTargetOf(e.target));
    };
    const onPointerOut = (e: PointerEvent) => {
      if (e.relatedTarget === null) hide();
    };
    const onPointerDown = () => {
      keyboard = false;
      hide();
    };
    const onKeyDown = () => {
      keyboard = true;
    };
    const onFocusIn = (e: FocusEvent) => {
      if (keyboard) follow(tipTargetOf(e.target));
    };
    const onFocusOut = (e: FocusEvent) => {
      const element = current.current;
      if (!element || !(e.target instanceof Node) || !element.contains(e.target)) return;
      if (e.relatedTarget instanceof Node && element.contains(e.relatedTarget)) return;
      hide();
    };

    const options = { capture: true, passive: true };
    document.addEventListener("pointerover", onPointerOver, options);
    document.addEventListener("pointerout", onPointerOut, options);
    document.addEventListener("pointerdown", onPointerDown, options);
    document.addEventListener("keydown", onKeyDown, options);
    document.addEventListener("focusin", onFocusIn, options);
    document.addEventListener("focusout", onFocusOut, options);
    document.addEventListener("scroll", hide, options);
    window.addEventListener("resize", hide);
    window.addEventListener("blur", hide);
    return () => {
      document.removeEventListener("pointerover", onPointerOver, options);
      document.removeEventListener("pointerout", onPointerOut, options);
      document.removeEventListener("pointerdown", onPointerDown, options);
      document.removeEventListener("keydown", onKeyDown, options);
      document.removeEventListener("focusin", onFocusIn, options);
      document.removeEventListener("focusout", onFocusOut, options);
      document.removeEventListener("scroll", hide, options);
      window.removeEventListener("resize", hide);
      window.removeEventListener("blur", hide);
    };
  }, []);

  if (!target) return null;
  return <Tooltip key={target.serial} target={target.element} />;
}

function Tooltip({ target }: { target: Element }) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<TooltipPlace | null>(null);
  const [text, setText] = useState(() => target.getAttribute("data-tip") ?? "");
  const shownText = useRef(text);
  shownText.current = text;

  // A shown tooltip follows its text: a status that changes while the
  // pointer stays on its control is read as it is now.
  useEffect(() => {
    const observer = new MutationObserver(() => {
      const next = target.getAttribute("data-tip") ?? "";
      if (next === shownText.current) return;
      shownText.current = next;
      // Measured again where it was first measured, then placed anew.
      setPlace(null);
      setText(next);
    });
    observer.observe(target, { attributes: true, attributeFilter: ["data-tip"] });
    return () => observer.disconnect();
  }, [target]);

  // Laid out first, invisible, at the window's top left corner; then placed
  // (again whenever the text changes, since its size changes with it).
  useLayoutEffect(() => {
    const tip = ref.current;
    if (!tip || !target.isConnected) return;
    const box = target.getBoundingClientRect();
    const size = tip.getBoundingClientRect();
    setPlace(
      placeTooltip(
        { top: box.top, left: box.left, width: box.width, height: box.height },
        { width: size.width, height: size.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [target, text]);

  if (text === "") return null;
  const style = place
    ? { top: `${place.top}px`, left: `${place.left}px`, "--caret": `${place.caret}px` }
    : { top: "0px", left: "0px", visibility: "hidden" as const };
  return (
    <div
      ref={ref}
      className={place?.below ? "tooltip tooltip-below" : "tooltip"}
      style={style as CSSProperties}
      aria-hidden="true"
    >
      {text}
      <span className="tooltip-caret" />
    </div>
  );
}
