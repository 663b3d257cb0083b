// The script of every other window (the quick-entry panel): its root only.

import { boot } from "../boot";
import QuickEntryPanel from "../editor/QuickEntryPanel";

boot(QuickEntryPanel);
