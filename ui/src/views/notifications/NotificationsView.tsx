// The notifications screen: what happened to the user's data without their
// doing, newest first, all or only the unread ones. Titles and bodies are
// shown as text.

import { shownText } from "../../ui/text";
import { Icon } from "../../ui/icons/Icon";
import type { IconName } from "../../ui/icons/iconPaths";
import { SegmentedControl } from "../../ui/controls/SegmentedControl";
import { timestampLabel } from "../../store/dates";
import { todayLocal } from "../../store/db";
import type { NotificationRow } from "../../store/reads";
import { type Urval, useNotifications } from "./useNotifications";

const ICONS: Readonly<Record<string, IconName>> = {
  planner_borttagen: "trash",
  planner_omtilldelad: "planner",
  planner_konflikt: "pen",
};

export function notificationIcon(kind: string): IconName {
  return Object.hasOwn(ICONS, kind) ? ICONS[kind]! : "bell";
}

const URVAL = [
  { value: "alla" as const, label: "Alla" },
  { value: "olästa" as const, label: "Olästa" },
];

export function NotificationsView({ onChanged }: { onChanged: () => void }) {
  const { urval, setUrval, items, markRead, markAll } = useNotifications(onChanged);
  return (
    <NotificationsList
      urval={urval}
      setUrval={setUrval}
      items={items}
      markRead={markRead}
      markAll={markAll}
      today={todayLocal()}
    />
  );
}

export interface NotificationsListProps {
  urval: Urval;
  setUrval: (urval: Urval) => void;
  items: readonly NotificationRow[];
  markRead: (row: NotificationRow) => Promise<void>;
  markAll: () => Promise<void>;
  /** Today's local date, against which the times are labelled. */
  today: string;
}

/** The view as drawn from its state. */
export function NotificationsList({ urval, setUrval, items, markRead, markAll, today }: NotificationsListProps) {
  const anyUnread = items.some((n) => n.read_at === null);
  return (
    <section className="aviseringar">
      <h1 className="view-title aviseringar-rubrik">
        <Icon name="bell" />
        Aviseringar
      </h1>
      <div className="aviseringar-verktyg">
        <SegmentedControl<Urval> namn="Urval" val={URVAL} värde={urval} onVälj={setUrval} />
        {anyUnread && (
          <button type="button" className="button" onClick={() => void markAll()}>
            <Icon name="check" />
            Markera alla som lästa
          </button>
        )}
      </div>
      {items.length === 0 ? (
        <p className="aviseringar-tom">{urval === "olästa" ? "Inget oläst." : "Inga aviseringar."}</p>
      ) : (
        <ul className="aviseringar-lista">
          {items.map((n) => (
            <li
              key={n.id}
              className={n.read_at === null ? "avisering oläst" : "avisering läst"}
              onClick={() => void markRead(n)}
            >
              <Icon name={notificationIcon(n.kind)} className="avisering-ikon" />
              <div className="avisering-text">
                <div className="avisering-titel">{shownText(n.title)}</div>
                {n.body !== "" && <p className="avisering-brödtext">{n.body}</p>}
                <div className="avisering-tid">{timestampLabel(n.occurred_at, today)}</div>
              </div>
              {n.read_at === null && <span className="avisering-prick" aria-label="oläst" />}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
