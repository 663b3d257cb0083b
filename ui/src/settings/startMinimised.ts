// Whether a start at log-on keeps the main window hidden (`ui.minimerad-vid-start`).

import { getSetting, setSetting } from "../store/settings";

export const START_MINIMISED_SETTING = "ui.minimerad-vid-start";

/** True only for "1"; a missing setting counts as off. */
export async function isStartMinimised(): Promise<boolean> {
  return (await getSetting(START_MINIMISED_SETTING)) === "1";
}

export function setStartMinimised(on: boolean): Promise<void> {
  return setSetting(START_MINIMISED_SETTING, on ? "1" : "0");
}
