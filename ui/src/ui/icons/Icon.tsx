// One icon of the table. With a tip it is an image named by the tip, which
// also serves as its tooltip; without one it is decoration, hidden from
// assistive technology.

import { tipProps } from "../tooltip/tips";
import { iconPaths, type IconName } from "./iconPaths";

export interface IconProps {
  name: IconName;
  tip?: string;
  className?: string;
}

export function Icon({ name, tip, className }: IconProps) {
  const paths: readonly string[] = iconPaths[name] ?? [];
  const named = tip ? { role: "img", ...tipProps(tip) } : { "aria-hidden": true as const };
  return (
    <svg className={className ? `icon ${className}` : "icon"} viewBox="0 0 24 24" {...named}>
      {paths.map((d, i) => (
        <path key={i} d={d} />
      ))}
    </svg>
  );
}
