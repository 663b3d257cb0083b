// The row at the head of the sidebar: the account button and its menu, a
// new task, the notifications bell, the sync button with its status line,
// and the update button when an update is ready.

import { useEffect, useState } from "react";
import { openQuickEntry, quitApp } from "../../bridge/app";
import { Avatar } from "../../ui/controls/Avatar";
import { clearPhotoCache } from "../../ui/controls/avatar";
import { MenuItem, MenuSeparator } from "../../ui/controls/Menu";
import { Popover } from "../../ui/controls/Popover";
import { Icon } from "../../ui/icons/Icon";
import type { IconName } from "../../ui/icons/iconPaths";
import { tipProps } from "../../ui/tooltip/tips";
import { getAuthStatus, signOut, type AuthStatus } from "./account";
import { clearSyncError, clearUserNameCache, subscribeSyncStatus, syncNow, type SyncStatus } from "./sync";
import { badgeText, bellTip, shortName, syncStatusLine } from "./syncStatusLine";

export const MENU_REDRAW_MS = 60_000;

export interface AccountMenuProps {
  status: AuthStatus;
  onChanged: (status: AuthStatus) => void;
  onImported: () => void;
  onOpenSettings: () => void;
  onOpenLog: () => void;
  onOpenAbout: () => void;
  onOpenNotifications: () => void;
  pending: number;
  olästa: number;
  uppdatering: string | null;
}

/** Logga ut: each step waits for the one before; a failing step ends the sequence there. */
export async function signOutSequence(onChanged: (status: AuthStatus) => void): Promise<void> {
  await signOut();
  clearSyncError();
  clearPhotoCache();
  clearUserNameCache();
  onChanged(await getAuthStatus());
}

export function AccountMenu(props: AccountMenuProps) {
  const { status, pending, olästa, uppdatering } = props;
  const [sync, setSync] = useState<SyncStatus>({ kör: false, senaste: null, fel: null, annatKonto: false });
  const [, setTick] = useState(0);

  useEffect(() => subscribeSyncStatus(setSync), []);
  useEffect(() => {
    const timer = setInterval(() => setTick((n) => n + 1), MENU_REDRAW_MS);
    return () => clearInterval(timer);
  }, []);

  const display = status.name || status.email;
  const entries: { label: string; icon: IconName; run: () => void }[] = [
    { label: "Inställningar", icon: "settings", run: props.onOpenSettings },
    { label: "Logg", icon: "log", run: props.onOpenLog },
    { label: "Om Vimra", icon: "about", run: props.onOpenAbout },
  ];
  const line = syncStatusLine(sync, pending);
  const syncClasses = ["icon-button", "sync-button", sync.kör ? "running" : "", sync.fel ? "sync-error" : ""];

  return (
    <div className="account-menu">
      <Popover
        trigger="account-button"
        label={
          <>
            <Avatar oid={status.oid} namn={display} />
            <span className="account-name">{shortName(display)}</span>
            <Icon name="chevronDown" />
          </>
        }
      >
        {(close) => {
          const choose = (run: () => void) => () => {
            close();
            run();
          };
          return (
            <>
              {entries.map((e) => (
                <MenuItem key={e.label} icon={e.icon} onChoose={choose(e.run)}>
                  {e.label}
                </MenuItem>
              ))}
              <MenuSeparator />
              <MenuItem icon="signout" onChoose={choose(() => void signOutSequence(props.onChanged).catch(() => {}))}>
                Logga ut
              </MenuItem>
              <MenuItem icon="power" onChoose={choose(() => void quitApp().catch(() => {}))}>
                Avsluta Vimra
              </MenuItem>
            </>
          );
        }}
      </Popover>
      <span className="account-actions">
        <button type="button" className="icon-button" onClick={() => void openQuickEntry().catch(() => {})} {...tipProps("Ny uppgift")}>
          <Icon name="plus" />
        </button>
        <button type="button" className="icon-button bell-button" onClick={props.onOpenNotifications} {...tipProps(bellTip(olästa))}>
          <Icon name="bell" />
          {olästa > 0 ? <span className="badge bell-badge">{badgeText(olästa)}</span> : null}
        </button>
        <button
          type="button"
          className={syncClasses.filter(Boolean).join(" ")}
          disabled={sync.kör}
          onClick={() => void syncNow(props.onImported)}
          {...tipProps(line)}
        >
          <Icon name="sync" />
          {pending > 0 && !sync.fel ? <span className="dot" /> : null}
        </button>
        {uppdatering !== null ? (
          <button type="button" className="icon-button update-button" onClick={props.onOpenAbout} {...tipProps(`Version ${uppdatering} finns att hämta`)}>
            <Icon name="about" />
            <span className="dot" />
          </button>
        ) : null}
      </span>
    </div>
  );
}
