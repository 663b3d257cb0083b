// The trash: trashed projects, areas and tasks by kind, each with a restore
// button. A trash of thousands of rows keeps only the rows near the viewport
// in the document, in blocks as the task lists do (rowBlocks.ts), and is not
// drawn again while it stays the same (a question opened over it, say).

import { memo, useState } from "react";
import { localDateOf, relativeDayLabel } from "../../store/dates";
import type { TrashItem } from "../../store/views";
import { Icon } from "../../ui/icons/Icon";
import { shownText } from "../../ui/text";
import { tipProps } from "../../ui/tooltip/tips";
import { BlockView, type TypicalRow } from "./BlockView";
import { trashKinds } from "./grouping";
import { BLOCK_ROWS, rowBlocks, rowsToFill } from "./rowBlocks";

// The height of a trash row as last measured; undrawn blocks stand in with it.
const typicalRow: TypicalRow = { height: 36 };
const NOTHING_PINNED: ReadonlySet<string> = new Set();

interface TrashListProps {
  items: TrashItem[];
  todayIso: string;
  onRestore: (item: TrashItem) => unknown;
}

export const TrashList = memo(function TrashList({ items, todayIso, onRestore }: TrashListProps) {
  // The rows drawn before the viewport is known: as many as fill the window.
  const [firstRows] = useState(() => rowsToFill(window.innerHeight, typicalRow.height));
  if (items.length === 0) return <p className="empty-text">Papperskorgen är tom.</p>;
  let above = 0;
  const row = (item: TrashItem) => {
    const day = localDateOf(item.deleted_at);
    return (
      <div key={`${item.kind}:${item.id}`} className="trash-row">
        <span className={item.title ? "trash-title" : "trash-title dim"}>{item.title ? shownText(item.title) : "Utan titel"}</span>
        {item.task_count > 0 ? (
          <span className="dim">
            {item.task_count} {item.task_count === 1 ? "uppgift" : "uppgifter"}
          </span>
        ) : null}
        <span className="dim">{day ? relativeDayLabel(day, todayIso) : ""}</span>
        <button type="button" className="icon-button" onClick={() => void onRestore(item)} {...tipProps("Återställ")}>
          <Icon name="restore" />
        </button>
      </div>
    );
  };
  return (
    <div className="trash-list">
      {trashKinds.map(({ kind, label }) => {
        const ofKind = items.filter((i) => i.kind === kind);
        if (ofKind.length === 0) return null;
        const before = above;
        above += ofKind.length;
        return (
          <section key={kind} className="trash-section" aria-label={label}>
            <h2 className="small-heading">{label}</h2>
            {rowBlocks(ofKind, before, NOTHING_PINNED, BLOCK_ROWS, null, firstRows).map((block) => (
              <BlockView key={block.key} block={block} look={todayIso} typical={typicalRow} row={row} />
            ))}
          </section>
        );
      })}
    </div>
  );
});
