// What a window stores before the program ends. A quit from the tray or the
// account menu, a log-out and a shut-down all reach every page as
// "avslutas"; the page runs the stores registered here (a card's typed title
// and notes, the panel's line) and then tells the shell it is done. The
// shell waits a few seconds at most.

import { onQuitting, quitReady } from "../bridge/app";

type Store = () => Promise<void>;

const stores = new Set<Store>();
let listening = false;

/** Registers `store` to run before the program ends; the returned function unregisters it. */
export function beforeQuit(store: Store): () => void {
  stores.add(store);
  return () => stores.delete(store);
}

/** Runs every registered store; a failing one does not stop the others. */
export async function storeBeforeQuit(): Promise<void> {
  await Promise.all([...stores].map((store) => store().catch((reason: unknown) => console.error("[app] före avslut:", reason))));
}

/** Once per page: answers "avslutas" after the stores have run. */
export function listenForQuit(): void {
  if (listening) return;
  listening = true;
  onQuitting(() => {
    void storeBeforeQuit().then(() => quitReady().catch(() => {}));
  });
}
