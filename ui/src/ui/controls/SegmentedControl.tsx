// A choice of one among a few, as a row of segments (a radio group). The
// chosen segment is the one Tab reaches; the arrow keys, Home and End move
// the choice, as in any radio group.

import { useRef, type KeyboardEvent } from "react";

export interface Segment<T extends string> {
  value: T;
  label: string;
}

export interface SegmentedControlProps<T extends string> {
  namn: string;
  val: readonly Segment<T>[];
  värde: T;
  onVälj: (value: T) => void;
  inaktiv?: boolean;
}

export function SegmentedControl<T extends string>({ namn, val, värde, onVälj, inaktiv = false }: SegmentedControlProps<T>) {
  const group = useRef<HTMLDivElement>(null);
  const current = Math.max(
    0,
    val.findIndex((segment) => segment.value === värde),
  );

  const onKeyDown = (e: KeyboardEvent) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    let next: number | undefined;
    if (step !== undefined) next = (current + step + val.length) % val.length;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = val.length - 1;
    if (next === undefined) return;
    e.preventDefault();
    onVälj(val[next]!.value);
    group.current?.querySelectorAll<HTMLElement>("[role=radio]")[next]?.focus();
  };

  return (
    <div ref={group} className="segmented" role="radiogroup" aria-label={namn} onKeyDown={onKeyDown}>
      {val.map((segment, i) => (
        <button
          key={segment.value}
          type="button"
          role="radio"
          className="segment"
          aria-checked={segment.value === värde}
          tabIndex={i === current ? 0 : -1}
          disabled={inaktiv}
          onClick={() => onVälj(segment.value)}
        >
          {segment.label}
        </button>
      ))}
    </div>
  );
}
