// The product's mark: an amber ring open at the left and the upper right,
// and inside it amber strokes running into a green tick whose long stroke
// leaves the ring through its upper-right opening. Only the sign-in screen
// shows it.

import { logoArc } from "./logo";

const RING = [logoArc(240, 297, true), logoArc(130, 352, false)];

export function Logo({ storlek = 64 }: { storlek?: number }) {
  return (
    <svg className="logo" width={storlek} height={storlek} viewBox="78 63 386 386" aria-hidden="true">
      <g fill="none" stroke="var(--logo-amber)" strokeWidth={26} strokeLinecap="round">
        {RING.map((d) => (
          <path key={d} d={d} />
        ))}
      </g>
      <g fill="none" strokeWidth={58} strokeLinecap="round" strokeLinejoin="round">
        <path d="M176 262h40" stroke="var(--logo-amber)" />
        <path d="M216 262l42 46L418 128" stroke="var(--logo-green)" />
      </g>
    </svg>
  );
}
