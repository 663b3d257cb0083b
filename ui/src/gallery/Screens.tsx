// The filter pages, the settings and log views and the Todoist import's
// banner with sample data, for a look by eye at both themes (?visa=skarmar).
// Without a native side the settings and log views show their failure and
// empty states.

import type { FilterContext } from "../filter/filterLanguage";
import { TodoistReportBanner } from "../import/TodoistImport";
import { LogView } from "../settings/log/LogView";
import { SettingsView } from "../settings/view/SettingsView";
import type { FilterRow, FilterWithState, TagRow, TagWithCount } from "../store/reads";
import { FilterPage } from "../views/filters/FilterPage";
import { FiltersPage } from "../views/filters/FiltersPage";
import { TagPage } from "../views/filters/TagPage";
import { NotificationsList } from "../views/notifications/NotificationsView";
import type { NotificationRow } from "../store/reads";

const STAMPS = { sort_index: "a0", deleted_at: null, created_at: "", updated_at: "" };
const filter = (id: string, name: string, query: string, color: string | null, favorite: number): FilterRow => ({
  id,
  name,
  query,
  color,
  favorite,
  ...STAMPS,
});
const FILTERS: FilterWithState[] = [
  { ...filter("f1", "Veckans ärenden", "nästa vecka & !#Parkerat", "blå", 1), error: null, task_count: 7 },
  { ...filter("f2", "Gammalt projekt", "@Flytt", "orange", 0), error: "Det finns inget projekt som heter ”Flytt”", task_count: 0 },
  { ...filter("f3", "", "", null, 0), error: null, task_count: 0 },
];
const tag = (id: string, name: string, color: string | null, favorite: number): TagRow => ({ id, name, color, favorite, ...STAMPS });
const TAGS: TagWithCount[] = [
  { ...tag("t1", "Hemma", "grön", 1), task_count: 4 },
  { ...tag("t2", "Parkerat", null, 0), task_count: 0 },
];
const CTX: FilterContext = { idag: "2026-12-14", projekt: [], områden: [], rubriker: [], taggar: [{ id: "t2", name: "Parkerat" }], mig: null };
const none = () => {};
const notification = (id: string, kind: string, title: string, body: string, occurred: string, read: boolean): NotificationRow => ({
  id,
  kind,
  title,
  body,
  occurred_at: occurred,
  read_at: read ? occurred : null,
  ref_type: "task",
  ref_id: null,
  created_at: occurred,
  updated_at: occurred,
});
const NOTIFICATIONS: NotificationRow[] = [
  notification("n1", "planner_konflikt", "Din ändring av ”Budget 2027” ersattes", "Någon annan hade ändrat uppgiften i Planner efter dig, så deras version gäller. Det du skrev finns inte kvar.", "2026-12-14T08:05:00Z", false),
  notification("n2", "planner_borttagen", "”Boka lokal” togs bort i Planner", "", "2026-12-13T15:40:00Z", false),
  notification("n3", "planner_omtilldelad", "”Granska avtal” är inte längre tilldelad dig", "Uppgiften finns kvar i Planner men är inte längre tilldelad dig, så den visas inte längre här.", "2026-12-01T09:00:00Z", true),
];
const resolved = async () => {};

export function Screens() {
  return (
    <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 36, padding: 24 }}>
      <div>
        <FiltersPage filters={FILTERS} tags={TAGS} onOpen={none} onChanged={none} />
        <FilterPage filter={FILTERS[0]!} ctx={CTX} onChanged={none} onRemoved={none} antalResultat={0} />
        <TagPage tag={TAGS[0]!} onChanged={none} onRemoved={none} />
        <NotificationsList urval="alla" setUrval={none} items={NOTIFICATIONS} markRead={resolved} markAll={resolved} today="2026-12-14" />
      </div>
      <div>
        <SettingsView />
        <TodoistReportBanner
          status={{
            sort: "klar",
            token: "",
            igen: none,
            rapport: {
              projektnamn: "Hemma",
              uppgifter: 12,
              rubriker: 2,
              punkter: 5,
              kommentarer: 3,
              hamtadeBilagor: 1,
              misslyckadeBilagor: 2,
              nyaTaggar: ["inköp", "mat"],
              ersatta: { uppgifter: 3 },
              varningar: ["«Boka tåg»: datumet «kl 14» gick inte att tolka, så uppgiften kom in utan dag."],
            },
          }}
          onStang={none}
        />
        <LogView />
      </div>
    </div>
  );
}
