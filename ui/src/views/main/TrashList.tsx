// The trash: trashed projects, areas and tasks by kind, each with a restore button.

import { localDateOf, relativeDayLabel } from "../../store/dates";
import type { TrashItem } from "../../store/views";
import { Icon } from "../../ui/icons/Icon";
import { shownText } from "../../ui/text";
import { tipProps } from "../../ui/tooltip/tips";
import { trashKinds } from "./grouping";

export function TrashList({ items, todayIso, onRestore }: { items: TrashItem[]; todayIso: string; onRestore: (item: TrashItem) => void }) {
  if (items.length === 0) return <p className="empty-text">Papperskorgen är tom.</p>;
  return (
    <div className="trash-list">
      {trashKinds.map(({ kind, label }) => {
        const ofKind = items.filter((i) => i.kind === kind);
        if (ofKind.length === 0) return null;
        return (
          <section key={kind} className="trash-section" aria-label={label}>
            <h2 className="small-heading">{label}</h2>
            {ofKind.map((item) => {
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
                  <button type="button" className="icon-button" onClick={() => onRestore(item)} {...tipProps("Återställ")}>
                    <Icon name="restore" />
                  </button>
                </div>
              );
            })}
          </section>
        );
      })}
    </div>
  );
}
