/// <reference types="node" />
// The page's floors (scripts/checkLayers.mjs): the real tree has no import
// that runs upward, and the check finds each kind of wrong import in a tree
// made for the purpose.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { checkLayers } from "../scripts/checkLayers.mjs";

describe("the page's floors", () => {
  it("every import of the page runs downward", () => {
    expect(checkLayers()).toEqual([]);
  });

  const root = mkdtempSync(join(tmpdir(), "vimra-floors-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  let made = 0;
  function tree(files: Record<string, string>): string {
    const src = join(root, String(made++));
    const all: Record<string, string> = {
      "bridge/index.ts": "export const x = 1;",
      "store/db.ts": "",
      "filter/filterLanguage.ts": "",
      "sync/exchange.ts": "",
      "ui/controls/Menu.tsx": "",
      "ui/style/style.css": "",
      "views/App.tsx": "",
      "editor/card/TaskCard.tsx": "",
      "settings/theme.ts": "",
      "test/pageModules.ts": "",
      ...files,
    };
    for (const [path, text] of Object.entries(all)) {
      mkdirSync(dirname(join(src, path)), { recursive: true });
      writeFileSync(join(src, path), text);
    }
    return src;
  }

  it.each<[what: string, path: string, text: string, offence: string | null]>([
    ["a screen imports a shared control", "views/main/Sidebar.tsx", 'import { Menu } from "../../ui/controls/Menu";', null],
    ["views composes the card", "views/main/List.tsx", 'import { TaskCard } from "../../editor/card/TaskCard";', null],
    ["the store runs the filter language", "store/reads.ts", 'import { compile } from "../filter/filterLanguage";', null],
    ["a control reaches the bridge's index", "ui/controls/Popover.tsx", 'import { invoke } from "../../bridge";', null],
    ["a test imports a test helper", "views/App.test.tsx", 'import { freshPage } from "../test/pageModules";', null],
    ["a commented-out import", "sync/planner.ts", '// import { App } from "../views/App";', null],
    ["a control imports a screen", "ui/controls/Chip.tsx", 'import { App, LOKALA_FÄLT } from "../../views/App";', "ui/controls/Chip.tsx:1 imports views/App: ui/ lies below views/"],
    ["sync imports a component", "sync/comments.ts", 'export { Menu } from "../ui/controls/Menu";', "sync/comments.ts:1 imports ui/controls/Menu: sync/ lies below ui/"],
    ["the store imports sync through import()", "store/x.ts", '\nconst m = await import("../sync/exchange");', "store/x.ts:2 imports sync/exchange: store/ lies below sync/"],
    ["the card imports the main window", "editor/card/Menu.tsx", 'import type { App } from "../../views/App";', "editor/card/Menu.tsx:1 imports views/App: editor/ does not import views/"],
    ["settings import the main window", "settings/view.ts", 'import "../views/App";', "settings/view.ts:1 imports views/App: settings/ does not import views/"],
    ["a page module imports a test helper", "views/List.tsx", 'import { freshPage } from "../test/pageModules";', "views/List.tsx:1 imports test/pageModules: only tests import test helpers"],
    ["the shared sheet imports a screen's sheet", "ui/style/more.css", '@import "../../editor/card/card.css";', "ui/style/more.css:1 imports editor/card/card.css: ui/ lies below editor/"],
    ["a folder on no floor", "widgets/Thing.tsx", 'import { Menu } from "../ui/controls/Menu";', "widgets/Thing.tsx:1 imports ui/controls/Menu: widgets/ lies on no floor (add it to scripts/checkLayers.mjs)"],
  ])("%s", (_what, path, text, offence) => {
    expect(checkLayers(tree({ [path]: text }))).toEqual(offence === null ? [] : [offence]);
  });
});
