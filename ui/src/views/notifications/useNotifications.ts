// The notifications view's state: the chosen selection, the list, and the
// actions that mark notifications read and then tell the main window.

import { useCallback, useEffect, useState } from "react";
import { loadNotifications, type NotificationRow } from "../../store/reads";
import { markAllNotificationsRead, markNotificationRead } from "../../sync/notifications";

export type Urval = "alla" | "olästa";

export function useNotifications(onChanged: () => void) {
  const [urval, setUrval] = useState<Urval>("alla");
  const [items, setItems] = useState<NotificationRow[]>([]);

  const reload = useCallback(async (which: Urval) => {
    try {
      setItems(await loadNotifications(which === "olästa"));
    } catch {
      // The view keeps its previous list when a reload fails.
    }
  }, []);

  useEffect(() => {
    void reload(urval);
  }, [urval, reload]);

  const markRead = useCallback(
    async (row: NotificationRow) => {
      if (row.read_at !== null) return;
      await markNotificationRead(row.id);
      await reload(urval);
      onChanged();
    },
    [urval, reload, onChanged],
  );

  const markAll = useCallback(async () => {
    await markAllNotificationsRead();
    await reload(urval);
    onChanged();
  }, [urval, reload, onChanged]);

  return { urval, setUrval, items, markRead, markAll };
}
