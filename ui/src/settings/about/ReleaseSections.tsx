// The sections of one release-notes entry: "Nytt", "Rättat" and "Under
// ytan", each a small heading over a bulleted list; empty ones are left out.

import { releaseSections, type ReleaseNote } from "../releaseNotes";

export function ReleaseSections({ note }: { note: ReleaseNote }) {
  return (
    <>
      {releaseSections(note).map(({ rubrik, texter }) => (
        <section key={rubrik} className="release-section">
          <h4 className="small-heading">{rubrik}</h4>
          <ul>
            {texter.map((text) => (
              <li key={text}>{text}</li>
            ))}
          </ul>
        </section>
      ))}
    </>
  );
}
