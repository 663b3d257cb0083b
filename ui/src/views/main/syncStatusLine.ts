// The account menu's one-line summary of synchronisation, shown as the sync
// button's tooltip.

import { inSentence } from "../../data/text/isolate";
import { relativeTime } from "../../store/dates";
import type { SyncStatus } from "./sync";

/**
 * The line as the tooltip draws it. An error is the sync's own text, with any
 * names in it whole (it is logged as it is); here it is cut to what is shown
 * and stands isolated, so that a name in it written right to left cannot
 * turn the count after it around.
 */
export function syncStatusLine(status: Pick<SyncStatus, "kör" | "senaste" | "fel">, pending: number, now: Date = new Date()): string {
  const first = status.kör
    ? "Synkar…"
    : status.fel
      ? inSentence(status.fel)
      : status.senaste
        ? `Synkad ${relativeTime(status.senaste, now)}`
        : "Inte synkad än";
  if (pending <= 0) return first;
  return `${first} · ${pending} ${pending === 1 ? "ändring" : "ändringar"} väntar på att skickas`;
}

/** The display name, and its first word for the account button. */
export function shortName(displayName: string): string {
  const first = displayName.trim().split(/\s+/)[0] ?? "";
  return first === "" ? displayName : first;
}

export function bellTip(unread: number): string {
  if (unread <= 0) return "Aviseringar";
  return `${unread} ${unread === 1 ? "oläst avisering" : "olästa aviseringar"}`;
}

export function badgeText(unread: number): string {
  return unread > 99 ? "99+" : String(unread);
}
