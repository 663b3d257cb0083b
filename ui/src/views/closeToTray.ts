// Closing the main window hides it to the tray. Until the user has agreed
// once, the page first asks whether that is what they want.

import { hideMainWindow } from "../bridge/app";
import { getSetting, setSetting } from "../store/settings";
import type { ConfirmQuestion } from "./confirm/ConfirmDialog";
import { isMac } from "./platform";

export const CLOSE_HINT_SETTING = "hint.systemfaltet";

export const closeQuestion: ConfirmQuestion = {
  titel: "Stäng till systemfältet?",
  bekräfta: "Stäng",
  text: isMac
    ? "Vimra fortsätter köra i menyraden, så att snabbkommandot och synken fungerar med fönstret stängt. Ikonen uppe till höger tar dig tillbaka, och Vimra i docken likaså. Avsluta helt gör du i menyn under ditt namn."
    : "Vimra fortsätter köra i systemfältet, så att snabbkommandot och synken fungerar med fönstret stängt. Ikonen nere till höger tar dig tillbaka. Avsluta helt gör du i menyn under ditt namn.",
};

/**
 * `ask` is the window's confirmation; `ready` says whether the window shows
 * its content (a window that is loading or showing an error hides at once).
 */
export async function closeToTray(ask: (question: ConfirmQuestion) => Promise<boolean>, ready: boolean): Promise<void> {
  if (ready) {
    let agreed: string | null = null;
    try {
      agreed = await getSetting(CLOSE_HINT_SETTING);
    } catch {
      // Unreadable: ask, as if never agreed.
    }
    if (agreed === null || agreed === "") {
      if (!(await ask(closeQuestion))) return;
      await setSetting(CLOSE_HINT_SETTING, new Date().toISOString()).catch(() => {});
    }
  }
  await hideMainWindow();
}
