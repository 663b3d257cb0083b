// Names that the user or an outside service gave, listed in one of the
// page's own texts ("Hemma, Jobb"): each stands in its own <bdi>, so a name
// written right to left, or one with a direction mark it never closes, keeps
// its own order and leaves the commas and the other names where they are.
// Each is cut to what a line can show (shownText).

import { Fragment } from "react";
import { shownText } from "../text";

export function NameList({ names }: { names: readonly string[] }) {
  return (
    <>
      {names.map((name, i) => (
        <Fragment key={i}>
          {i > 0 ? ", " : null}
          <bdi>{shownText(name)}</bdi>
        </Fragment>
      ))}
    </>
  );
}
