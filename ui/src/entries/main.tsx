// The main window's script: the first picture's reads, the application's root
// and the main window's own start-up steps. The steps that follow the first picture (the rewrite of
// saved filters, the tidying) are fetched only then, with their store code,
// as is the rest of the window's code.

import { boot } from "../boot";
import App from "../views/App";
import { afterFirstPicture, firstPictureRead } from "../views/main/firstPicture";
import { startFirstReads } from "../views/main/firstReads";
import { afterFirstActions, loadTheRest } from "../views/main/later";

const steps = () => import("../views/mainStartUp");

startFirstReads();
void afterFirstPicture().then(loadTheRest);
boot(App, {
  migrateSavedFilters: async () => (await steps()).migrateSavedFilters(),
  tidy: () => void steps().then((later) => later.tidy(), () => {}),
  firstPicture: firstPictureRead,
  afterFirstPicture,
  afterFirstActions,
});
