// The main window's script: the first picture's reads, the application's root
// and the main window's own start-up steps. The steps that follow the first picture (the rewrite of
// saved filters, the tidying) are fetched only then, with their store code,
// as is the rest of the window's code.

import { boot } from "../boot";
import App from "../views/App";
import { afterFirstPicture, firstPictureRead } from "../views/main/firstPicture";
import { readFirstPicture, startFirstReads } from "../views/main/firstReads";
import { FIRST_PICTURE_WAIT_MS } from "../views/startUp";
import { afterFirstActions, loadTheRest } from "../views/main/later";

const steps = () => import("../views/mainStartUp");

startFirstReads();
// The root is drawn once the first picture's reads are in (or after the
// longest a start waits for them). The window is asked to show as they come
// in, and the root is drawn in the task after that request: a message the
// page posts leaves only when its thread lets go, so the shell maps the
// window while the page draws, and the window's first frame, which waits for
// the drawing, already holds the picture.
const firstRead = readFirstPicture();
void afterFirstPicture().then(loadTheRest);
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
void boot(
  App,
  {
    migrateSavedFilters: async () => (await steps()).migrateSavedFilters(),
    tidy: () => void steps().then((later) => later.tidy(), () => {}),
    firstPicture: () => firstPictureRead(),
    afterFirstPicture,
    afterFirstActions,
  },
  Promise.race([firstRead, new Promise((resolve) => setTimeout(resolve, FIRST_PICTURE_WAIT_MS))]).then(nextTask),
);
