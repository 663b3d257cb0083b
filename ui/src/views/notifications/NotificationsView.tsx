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
                <div className="avisering-titel">
                  <NotificationTitle title={n.title} />
                </div>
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

/**
 * A notification's heading as stored (the user's title whole, between ” and
 * ”), drawn with the quoted name isolated and cut to what is shown, so that a
 * name written right to left, or one with direction marks of its own, keeps
 * to its quotes. A heading without a quoted name is drawn cut.
 */
export function NotificationTitle({ title }: { title: string }) {
  const open = title.indexOf("”");
  const close = title.lastIndexOf("”");
  if (open === -1 || close <= open) return <>{shownText(title)}</>;
  return (
    <>
      {title.slice(0, open + 1)}
      <bdi>{shownText(title.slice(open + 1, close))}</bdi>
      {title.slice(close)}
    </>
  );
}
