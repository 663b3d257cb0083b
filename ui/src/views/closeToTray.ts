// Closing the main window hides it to the tray. Until the user has agreed
// once, the page first asks whether that is what they want.

import { hideMainWindow } from "../bridge/app";
import { getSetting, setSetting } from "../store/settings";
import type { ConfirmQuestion } from "../ui/confirm/ConfirmDialog";
import { isMac } from "../ui/platform";

export const CLOSE_HINT_SETTING = "hint.systemfaltet";

export const closeQuestion: ConfirmQuestion = {
  titel: "Stäng till systemfältet?",
  bekräfta: "Stäng",
  text: isMac
    ? "Vimra fortsätter köra i menyraden, så att snabbkommandot och synken fungerar med fönstret stängt. Ikonen uppe till höger tar dig tillbaka, och Vimra i docken likaså. Avsluta helt gör du i menyn under ditt namn."
    : "Vimra fortsätter köra i systemfältet, så att snabbkommandot och synken fungerar med fönstret stängt. Ikonen nere till höger tar dig tillbaka. Avsluta helt gör du i menyn under ditt namn.",
};

/**
 * Where no tray host shows the icon (a stock GNOME desktop has none), the
 * way back is starting Vimra again: a second start brings the window.
 */
export const closeQuestionWithoutIcon: ConfirmQuestion = {
  titel: "Stäng fönstret?",
  bekräfta: "Stäng",
  text: "Vimra fortsätter köra i bakgrunden, så att snabbkommandot och synken fungerar med fönstret stängt. Skrivbordet visar ingen ikon för Vimra i systemfältet, så fönstret tar du fram genom att starta Vimra igen. Avsluta helt gör du i menyn under ditt namn.",
};

/**
 * `ask` is the window's confirmation; `ready` says whether the window shows
 * its content (a window that is loading or showing an error hides at once);
 * `iconShown` whether a tray host shows the tray icon now.
 */
export async function closeToTray(
  ask: (question: ConfirmQuestion) => Promise<boolean>,
  ready: boolean,
  iconShown = true,
): Promise<void> {
  if (ready) {
    let agreed: string | null = null;
    try {
      agreed = await getSetting(CLOSE_HINT_SETTING);
    } catch {
      // Unreadable: ask, as if never agreed.
    }
    if (agreed === null || agreed === "") {
      if (!(await ask(iconShown || isMac ? closeQuestion : closeQuestionWithoutIcon))) return;
      await setSetting(CLOSE_HINT_SETTING, new Date().toISOString()).catch(() => {});
    }
  }
  await hideMainWindow();
}
