// Importing a Todoist export into a project against the real store and the
// real download command: the host runs as a test instance whose requests go
// to the loopback fakes, where a Todoist file host serves the files.

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { setTransport } from "../bridge";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { select } from "../store/db";
import { loadComments } from "../store/reads";
import { withAttachmentFiles } from "../store/purge";
import { createHeading, createProject, createTag, setProjectNotes } from "../store/structure";
import { createTask, setTaskTitle } from "../store/tasks";
import { importTodoistExport } from "./todoistImport";

interface Fakes {
  state: { requests: { method: string; host: string; path: string; headers: Record<string, string | undefined> }[] };
  script(route: string, answers: { status?: number; headers?: Record<string, string>; body?: string }[]): void;
  testNetwork(): unknown;
  close(): Promise<void>;
}

let host: BridgeHost;
let fakes: Fakes;
let fakesDir: string;
const TOKEN = "hemlig-token-123";

beforeAll(async () => {
  fakesDir = mkdtempSync(join(tmpdir(), "vimra-todoist-fakes-"));
  const module = (await import(/* @vite-ignore */ new URL("../../../tests/fakes/fakes.mjs", import.meta.url).href)) as {
    startFakes(dir: string): Promise<Fakes>;
  };
  fakes = await module.startFakes(fakesDir);
  host = await startBridgeHost({ args: ["--test-instance"] });
  writeFileSync(join(host.dataDir, "test-network.json"), JSON.stringify(fakes.testNetwork()));
  setTransport(host.transport("main"));
}, 30_000);
afterAll(async () => {
  setTransport(null);
  await host?.close();
  await fakes?.close();
  rmSync(fakesDir, { recursive: true, force: true });
});

const file = (body: string) => ({ status: 200, headers: { "content-type": "text/plain" }, body });
const fileRequests = (path: string) =>
  fakes.state.requests.filter((r) => r.host === "files.todoist.com" && r.path === path);

const HEADER = "TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE,DEADLINE,IS_COLLAPSED";
const q = (text: string) => `"${text.replace(/"/g, '""')}"`;
const marker = (name: string, url: string) => `[[file {"file_name":"${name}","file_url":"${url}"}]]`;
const FIXTURE = [
  HEADER,
  "meta,,Projektets beskrivning,,,,,,,,,",
  `note,${q(`Startmöte ${marker("plan.txt", "https://files.todoist.com/ok/plan.txt")}`)},,,,,,2026-03-05,,,,`,
  `task,Handla @inköp @🛒mat,Mjölk och bröd,1,1,,,varje måndag,sv,,2026-12-20,`,
  "task,Mjölk,,,2,,,,,,,",
  "task,Fil,,,3,,,,,,,",
  `note,${q(`Se kvittot ${marker("kvitto.pdf", "https://files.todoist.com/privat/kvitto.pdf")}`)},,,,,,,,,,`,
  "section,Resa,Sommaren,,,,,,,,,true",
  "task,Boka tåg @inköp @Jobb @🛒mat,,1,1,,,kl 14,,,någon gång,",
  "task,Packa,,4,1,,,2026-02-30,,,,",
  "task,Boka hotell,,3,1,,,2026-06-01 kl 9,,,,",
].join("\n");

async function projectWithContent(name: string) {
  const projectId = await createProject(null, name);
  const headingA = await createHeading(projectId, "A");
  await createHeading(projectId, "B");
  for (const [title, heading] of [
    ["Gammal 1", null],
    ["Gammal 2", headingA],
    ["Gammal 3", headingA],
  ] as const) {
    const id = await createTask("anytime", { projectId, headingId: heading });
    await setTaskTitle(id, title);
  }
  await setProjectNotes(projectId, "Egen anteckning");
  return projectId;
}

const liveTasks = (projectId: string) =>
  select<{ id: string; title: string; notes: string; when_type: string; when_date: string | null; deadline: string | null; repeat_rule: string | null; heading_id: string | null }>(
    "SELECT id, title, notes, when_type, when_date, deadline, repeat_rule, heading_id FROM tasks WHERE project_id = $1 AND deleted_at IS NULL ORDER BY heading_id IS NOT NULL, sort_index",
    [projectId],
  );

describe("importing an export into a project", () => {
  it("replaces the content, writes every part, and retries the failed file with the token", async () => {
    fakes.script("GET files.todoist.com/ok/plan.txt", [file("plan"), file("plan")]);
    fakes.script("GET files.todoist.com/privat/kvitto.pdf", [{ status: 401, body: "" }, file("kvitto")]);
    await createTag("jobb");
    const projectId = await projectWithContent("");
    const report = await importTodoistExport(projectId, "/hem/Hemma [123].csv", FIXTURE, { idag: "2026-12-14" });

    expect(report).toMatchObject({
      projektnamn: "Hemma",
      uppgifter: 4,
      rubriker: 1,
      punkter: 2,
      kommentarer: 2,
      hamtadeBilagor: 1,
      misslyckadeBilagor: 1,
      nyaTaggar: ["inköp", "mat"],
      ersatta: { uppgifter: 3 },
    });
    expect(report.varningar).toEqual([
      "Projektet hade delposter i flera nivåer. Vimra har en nivå — checklistan på uppgiften — så de djupare låg i samma lista.",
      "Projektets anteckning ersattes av beskrivningen och kommentarerna från Todoist. Den tidigare texten fanns bara i Vimra och går inte att hämta tillbaka.",
      expect.stringMatching(/^«\u2068Handla\u2069»: bilagan \u2068kvitto\.pdf\u2069 kunde inte hämtas\. .*401/u),
      "Någon kommentar saknade datum i filen och fick importtillfället som tid. Den ligger därför sist i tråden.",
      "Taggen «\u2068🛒mat\u2069» heter «\u2068mat\u2069» i Vimra — en emoji först i namnet ligger i en egen kolumn, och taggar har ingen sådan.",
      "«\u2068Boka tåg\u2069»: datumet «\u2068kl 14\u2069» gick inte att tolka, så uppgiften kom in utan dag.",
      "«\u2068Boka tåg\u2069»: deadlinen «\u2068någon gång\u2069» gick inte att tolka och kom inte med.",
      "«\u2068Packa\u2069»: datumet «\u20682026-02-30\u2069» gick inte att tolka, så uppgiften kom in utan dag.",
      "«\u2068Boka hotell\u2069»: «\u2068kl 9\u2069» i datumet togs inte med. Vimra schemalägger dagar, inte klockslag.",
      "3 uppgifter hade prioritet i Todoist. Vimra har ingen prioritet, så den kom inte med.",
    ]);

    const [project] = await select<{ name: string; notes: string }>("SELECT name, notes FROM projects WHERE id = $1", [projectId]);
    expect(project).toEqual({ name: "Hemma", notes: "Projektets beskrivning\n\n## Kommentarer från Todoist\n\n**2026-03-05**\n\nStartmöte" });
    expect(await select("SELECT id FROM attachments WHERE attachable_type = 'project' AND attachable_id = $1", [projectId])).toHaveLength(1);

    const trashed = await select<{ title: string }>("SELECT title FROM tasks WHERE project_id = $1 AND deleted_at IS NOT NULL ORDER BY title", [projectId]);
    expect(trashed.map((t) => t.title)).toEqual(["Gammal 1", "Gammal 2", "Gammal 3"]);
    const headings = await select<{ name: string; notes: string; collapsed: number }>(
      "SELECT name, notes, collapsed FROM headings WHERE project_id = $1 AND deleted_at IS NULL",
      [projectId],
    );
    expect(headings).toEqual([{ name: "Resa", notes: "Sommaren", collapsed: 1 }]);

    const tasks = await liveTasks(projectId);
    expect(tasks.map((t) => [t.title, t.when_type, t.when_date, t.deadline])).toEqual([
      ["Handla", "scheduled", "2026-12-14", "2026-12-20"],
      ["Boka tåg", "anytime", null, null],
      ["Packa", "anytime", null, null],
      ["Boka hotell", "scheduled", "2026-06-01", null],
    ]);
    const handla = tasks[0]!;
    expect(handla.notes).toBe("Mjölk och bröd");
    expect(JSON.parse(handla.repeat_rule!).pattern).toMatchObject({ type: "weekly", daysOfWeek: ["monday"] });
    const items = await select<{ title: string }>("SELECT title FROM checklist_items WHERE task_id = $1 ORDER BY sort_index", [handla.id]);
    expect(items.map((i) => i.title)).toEqual(["Mjölk", "Fil"]);
    const comments = await select<{ body: string }>("SELECT body FROM comments WHERE task_id = $1", [handla.id]);
    expect(comments.map((c) => c.body)).toEqual([
      "*om Fil*\n\nSe kvittot\n\n[kvitto.pdf](https://files.todoist.com/privat/kvitto.pdf)",
    ]);
    const tagsOf = async (taskId: string) =>
      (await select<{ name: string }>("SELECT g.name FROM task_tags tt JOIN tags g ON g.id = tt.tag_id WHERE tt.task_id = $1 ORDER BY g.name", [taskId])).map((r) => r.name);
    expect(await tagsOf(handla.id)).toEqual(["inköp", "mat"]);
    expect(await tagsOf(tasks[1]!.id)).toEqual(["inköp", "jobb", "mat"]);

    // The token stays out of everything the import wrote.
    const again = await importTodoistExport(projectId, "/hem/Hemma [123].csv", FIXTURE, { idag: "2026-12-14", token: ` ${TOKEN} ` });
    expect(again).toMatchObject({ hamtadeBilagor: 2, misslyckadeBilagor: 0, nyaTaggar: [], ersatta: { uppgifter: 4 } });
    expect(fileRequests("/privat/kvitto.pdf").map((r) => r.headers.authorization)).toEqual([undefined, `Bearer ${TOKEN}`]);
    const [retried] = await liveTasks(projectId);
    const [comment] = await select<{ id: string; body: string }>("SELECT id, body FROM comments WHERE task_id = $1", [retried!.id]);
    expect(comment!.body).toBe("*om Fil*\n\nSe kvittot");
    expect(await select("SELECT id FROM attachments WHERE attachable_type = 'comment' AND attachable_id = $1", [comment!.id])).toHaveLength(1);
    for (const table of ["settings", "change_queue", "app_log"]) {
      const rows = await select<Record<string, unknown>>(`SELECT * FROM ${table}`);
      expect(JSON.stringify(rows)).not.toContain(TOKEN);
    }
  });

  it("fetches a file only while no purge can run: under the attachment files' lock", async () => {
    fakes.script("GET files.todoist.com/ok/las.txt", [file("lås")]);
    const projectId = await createProject(null, "Låst");
    const csv = [HEADER, `note,${q(`Fil ${marker("las.txt", "https://files.todoist.com/ok/las.txt")}`)},,,,,,2026-03-05,,,,`].join("\n");
    let release!: () => void;
    const held = withAttachmentFiles(() => new Promise<void>((resolve) => (release = resolve)));
    const importing = importTodoistExport(projectId, "/hem/Låst.csv", csv, { idag: "2026-12-14" });
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(fileRequests("/ok/las.txt")).toHaveLength(0);
    release();
    await held;
    expect((await importing).hamtadeBilagor).toBe(1);
    expect(fileRequests("/ok/las.txt")).toHaveLength(1);
  });

  it("keeps a named project's name and notes when the export has neither description nor comments", async () => {
    const projectId = await createProject(null, "Mitt");
    await setProjectNotes(projectId, "Kvar");
    const report = await importTodoistExport(projectId, "Annat.csv", `${HEADER}\ntask,En,,,,,,,,,,`, { idag: "2026-12-14" });
    expect(report.varningar).toEqual([]);
    expect(await select("SELECT name, notes FROM projects WHERE id = $1", [projectId])).toEqual([{ name: "Mitt", notes: "Kvar" }]);
  });

  it("keeps the file's order among comments of the same time in the task's thread", async () => {
    const projectId = await createProject(null, "Tråd");
    // Eight comments of one day share its midnight; eight without a date
    // share the import's time (or follow it a second later).
    const notes = Array.from({ length: 16 }, (_, i) => `note,Kommentar ${i + 1},,,,,,${i < 8 ? "2026-03-05" : ""},,,,`);
    await importTodoistExport(projectId, "Tråd.csv", [HEADER, "task,Samtal,,,1,,,,,,,", ...notes].join("\n"), { idag: "2026-12-14" });
    const [task] = await liveTasks(projectId);
    const thread = await loadComments(task!.id);
    expect(thread.map((c) => c.body)).toEqual(Array.from({ length: 16 }, (_, i) => `Kommentar ${i + 1}`));
  });

  it.each([
    ["", "Filen är tom."],
    ["a,b\n1,2", "Filen ser inte ut som en Todoist-export: kolumnerna TYPE och CONTENT saknas."],
  ])("changes nothing when the file cannot be read: %j", async (text, message) => {
    const projectId = await projectWithContent("Orörd");
    await expect(importTodoistExport(projectId, "x.csv", text)).rejects.toThrow(message);
    expect(await liveTasks(projectId)).toHaveLength(3);
  });
});
