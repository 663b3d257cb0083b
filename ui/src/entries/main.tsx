// The main window's script: the application's root and the main window's own
// start-up steps.

import { boot } from "../boot";
import App from "../views/App";
import { migrateSavedFilters, tidy } from "../views/mainStartUp";

boot(App, { migrateSavedFilters, tidy });
