// @vitest-environment happy-dom
// The notifications view against the real store through the bridge host:
// the selection, marking read, the texts of an empty list, and titles shown
// as text.

import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emptyTables, HERE, rows, sql, usePageHost } from "../../test/testRows";
import { setSetting } from "../../store/settings";
import { createNotification } from "../../sync/notifications";
import { AWKWARD_NAMES } from "../../test/awkwardNames";
import { shownText } from "../../ui/text";
import { notificationIcon, NotificationsView } from "./NotificationsView";

afterEach(() => cleanup());

describe("the notifications view", () => {
  usePageHost();
  beforeEach(async () => {
    await emptyTables();
    await sql("DELETE FROM notifications");
    await setSetting("sync.device_id", HERE);
  });

  it.each([
    ["planner_borttagen", "trash"],
    ["planner_omtilldelad", "planner"],
    ["planner_konflikt", "pen"],
    ["något_nytt", "bell"],
    ["constructor", "bell"],
  ])("the icon of %s is %s", (kind, icon) => {
    expect(notificationIcon(kind)).toBe(icon);
  });

  it("marks one read on click, then all; the list under Olästa empties", async () => {
    for (const key of ["a", "b"]) {
      await createNotification({ sort: "avisering.planner.konflikt", nyckel: key, kind: "planner_konflikt", title: `<b>${key}</b>` });
    }
    const onChanged = vi.fn();
    render(<NotificationsView onChanged={onChanged} />);
    const user = userEvent.setup();
    // Shown as text: the markup stays visible characters.
    await screen.findByText("<b>a</b>");
    await user.click(screen.getByText("<b>a</b>"));
    await waitFor(() => expect(onChanged).toHaveBeenCalledTimes(1));
    expect(await rows("SELECT title FROM notifications WHERE read_at IS NULL")).toEqual([{ title: "<b>b</b>" }]);
    await user.click(screen.getByRole("radio", { name: "Olästa" }));
    await user.click(await screen.findByRole("button", { name: "Markera alla som lästa" }));
    await screen.findByText("Inget oläst.");
    expect(screen.queryByRole("button", { name: "Markera alla som lästa" })).toBeNull();
    expect(onChanged).toHaveBeenCalledTimes(2);
  });

  it.each(AWKWARD_NAMES)("a title with a %s name is drawn with the name isolated and cut, and stays whole", async (_, name) => {
    const title = `”${name}” togs bort i Planner`;
    await createNotification({ sort: "avisering.planner.borttagen", nyckel: "PT-1", kind: "planner_borttagen", title });
    const { container } = render(<NotificationsView onChanged={() => {}} />);
    await waitFor(() => expect(container.querySelector(".avisering-titel bdi")).not.toBeNull());
    const drawn = container.querySelector(".avisering-titel")!;
    expect(drawn.querySelector("bdi")!.textContent).toBe(shownText(name));
    expect(drawn.textContent).toBe(`”${shownText(name)}” togs bort i Planner`);
    expect(await rows("SELECT title FROM notifications")).toEqual([{ title }]);
  });

  it("an empty list under Alla says so", async () => {
    render(<NotificationsView onChanged={() => {}} />);
    await screen.findByText("Inga aviseringar.");
  });
});
