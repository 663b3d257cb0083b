// The page's folders lie on floors, and a module imports only its own floor
// or the floors below it:
//
//   entries/ gallery/ (and the files at the top of src/)
//   views/ editor/ settings/ import/    screens: views/ composes the others;
//                                       editor/, settings/ and import/ never import views/
//   ui/                                 shared controls, icons, tooltips, dialogs, hooks, style
//   sync/                               exchange, applying, Graph, Planner: logic, no component
//   store/ filter/                      the store and the filter language it runs
//   bridge/ data/                       the native side and the shared record types
//
// Test helpers (src/test/, any testing/ folder) may reach anything, and only
// tests and other helpers may import them. Every import, export … from,
// import() and CSS @import with a relative path is checked; the check fails
// with the list of imports that go the wrong way.
//
// Run from ui/: node scripts/checkLayers.mjs

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const SRC = fileURLToPath(new URL("../src", import.meta.url));

const FLOORS = [
  ["bridge", "data"],
  ["store", "filter"],
  ["sync"],
  ["ui"],
  ["views", "editor", "settings", "import"],
  ["entries", "gallery", "."],
];
const FLOOR = new Map(FLOORS.flatMap((names, floor) => names.map((name) => [name, floor])));
/** Imports within one floor that are not allowed: from → the folders it must not import. */
const SAME_FLOOR_FORBIDDEN = { editor: ["views"], settings: ["views"], import: ["views"] };

const SOURCE = /\.(ts|tsx|css)$/;
// Specifiers of import/export statements, import() and import types, CSS @import.
const SPECIFIER =
  /(?:^|[^\p{L}\p{N}_$.])(?:import|export)\s+(?:type\s+)?(?:[\p{L}\p{N}_$*{}\s,]+?\s+from\s+)?["']([^"']+)["']|\bimport\s*\(\s*["']([^"']+)["']\s*\)|@import\s+(?:url\(\s*)?["']([^"']+)["']/gu;

function sourceFiles(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return SOURCE.test(entry.name) ? [path] : [];
  });
}

/** Block and line comments blanked out (kept the same length), so commented-out imports are not read. */
function withoutComments(text, css) {
  const pattern = css ? /\/\*[\s\S]*?\*\//g : /\/\*[\s\S]*?\*\/|(^|[^:"'`\\])\/\/[^\n]*/g;
  return text.replace(pattern, (match, lead = "") => lead + match.slice(lead.length).replace(/[^\n]/g, " "));
}

/** The top folder under src/ of a path inside it (a folder imports its index); "." for a file at the top. */
function topFolder(src, relativePath) {
  const parts = relativePath.split(sep);
  if (parts.length > 1) return parts[0];
  const path = join(src, relativePath);
  return existsSync(path) && statSync(path).isDirectory() ? parts[0] : ".";
}

const isTest = (rel) => /\.test\.tsx?$/.test(rel);
const isHelper = (rel) => rel.split(sep)[0] === "test" || rel.split(sep).slice(0, -1).includes("testing");

export function checkLayers(src = SRC) {
  const offences = [];
  for (const file of sourceFiles(src)) {
    const from = relative(src, file);
    const text = withoutComments(readFileSync(file, "utf8"), file.endsWith(".css"));
    for (const match of text.matchAll(SPECIFIER)) {
      const specifier = match[1] ?? match[2] ?? match[3];
      if (!specifier.startsWith(".")) continue;
      const target = relative(src, resolve(dirname(file), specifier));
      if (target.startsWith("..")) continue; // outside the page (the loopback fakes of tests)
      const line = text.slice(0, match.index).split("\n").length;
      const where = `${from.split(sep).join("/")}:${line} imports ${target.split(sep).join("/")}`;
      if (isHelper(target)) {
        if (!isTest(from) && !isHelper(from)) offences.push(`${where}: only tests import test helpers`);
        continue;
      }
      if (isHelper(from)) continue;
      const a = topFolder(src, from);
      const b = topFolder(src, target);
      if (a === b) continue;
      const floorA = FLOOR.get(a);
      const floorB = FLOOR.get(b);
      if (floorA === undefined || floorB === undefined) {
        offences.push(`${where}: ${floorA === undefined ? a : b}/ lies on no floor (add it to scripts/checkLayers.mjs)`);
      } else if (floorB > floorA) {
        offences.push(`${where}: ${a}/ lies below ${b}/`);
      } else if (SAME_FLOOR_FORBIDDEN[a]?.includes(b)) {
        offences.push(`${where}: ${a}/ does not import ${b}/`);
      }
    }
  }
  return offences;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const offences = checkLayers();
  if (offences.length > 0) {
    console.error(`Imports that go upward (${offences.length}):\n  ${offences.join("\n  ")}`);
    process.exit(1);
  }
  console.log("Page layers: every import runs downward.");
}
