// A project's progress: a ring, and over it a pie slice from the top,
// clockwise, for the share done (a full disc when all is done).

import { tipProps } from "../tooltip/tips";

const C = 10;
const R = 8;

/** The slice for a fraction strictly between 0 and 1. */
export function progressArcPath(fraction: number): string {
  const a = fraction * 2 * Math.PI;
  const x = C + R * Math.sin(a);
  const y = C - R * Math.cos(a);
  const large = fraction > 0.5 ? 1 : 0;
  return `M${C} ${C} L${C} ${C - R} A${R} ${R} 0 ${large} 1 ${round(x)} ${round(y)} Z`;
}

const round = (value: number) => Math.round(value * 1000) / 1000;

export function progressFraction(done: number, total: number): number {
  return total > 0 ? Math.min(done / total, 1) : 0;
}

export function ProgressCircle({ done, total }: { done: number; total: number }) {
  const text = `${done} av ${total} klara`;
  const fraction = progressFraction(done, total);
  return (
    <svg className="progress-circle" viewBox="0 0 20 20" role="img" {...tipProps(text)}>
      <circle className="ring" cx={C} cy={C} r={R} />
      {fraction >= 1 ? (
        <circle className="fill" cx={C} cy={C} r={R} />
      ) : fraction > 0 ? (
        <path className="fill" d={progressArcPath(fraction)} />
      ) : null}
    </svg>
  );
}
