// The logo's geometry: two arcs of a ring of radius 168 around (256, 256),
// y growing downwards, angles in degrees.

const CENTRE = 256;
const RADIUS = 168;

const one = (value: number) => (Math.round(value * 10) / 10).toFixed(1);

/** The ring's point at `degrees`, each coordinate with one decimal. */
export function logoPoint(degrees: number): [string, string] {
  const a = (degrees * Math.PI) / 180;
  return [one(CENTRE + RADIUS * Math.cos(a)), one(CENTRE + RADIUS * Math.sin(a))];
}

/** An SVG path along the ring from `start` to `end`, clockwise or not. */
export function logoArc(start: number, end: number, clockwise: boolean): string {
  const span = clockwise ? (end - start + 360) % 360 : (start - end + 360) % 360;
  const large = span > 180 ? 1 : 0;
  const sweep = clockwise ? 1 : 0;
  const [x0, y0] = logoPoint(start);
  const [x1, y1] = logoPoint(end);
  return `M${x0} ${y0} A${RADIUS} ${RADIUS} 0 ${large} ${sweep} ${x1} ${y1}`;
}
