// The rewrite of saved queries from the earlier prefix characters to the
// current ones. The earlier language wrote a project as "#Namn", an area as
// "##Namn" and a tag as "@Namn"; the current one writes "@Namn", "@@Namn" and
// "#Namn". Only a prefix at the start of a term that names something that
// exists is rewritten; everything else, escapes included, is copied unchanged.

import { isOperator, sameName } from "./filterLanguage";

export interface PrefixNames {
  projekt: readonly string[];
  områden: readonly string[];
  taggar: readonly string[];
}

/** The name that starts at `from`: up to the first unescaped operator character, escapes undone, trimmed. */
function nameAt(query: string, from: number): string {
  let name = "";
  for (let i = from; i < query.length; i++) {
    const char = query[i]!;
    if (char === "\\" && i + 1 < query.length) name += query[++i];
    else if (isOperator(char)) break;
    else name += char;
  }
  return name.trim();
}

function listed(names: readonly string[], name: string): boolean {
  return name !== "" && names.some((candidate) => sameName(candidate, name));
}

function namesProject(names: PrefixNames, name: string): boolean {
  if (listed(names.projekt, name)) return true;
  const slash = name.lastIndexOf("/");
  return slash >= 1 && listed(names.projekt, name.slice(0, slash));
}

/** The query with the earlier prefix characters rewritten; the same text when nothing changes. */
export function migrateFilterPrefixes(query: string, names: PrefixNames): string {
  let out = "";
  let inTerm = false;
  for (let i = 0; i < query.length; i++) {
    const char = query[i]!;
    if (char === "\\" && i + 1 < query.length) {
      out += char + query[++i];
      inTerm = true;
    } else if (isOperator(char)) {
      out += char;
      inTerm = false;
    } else if (/\s/.test(char)) {
      out += char;
    } else if (!inTerm && char === "#" && query[i + 1] === "#" && listed(names.områden, nameAt(query, i + 2))) {
      out += "@@";
      i++;
      inTerm = true;
    } else if (!inTerm && char === "#" && query[i + 1] !== "#" && namesProject(names, nameAt(query, i + 1))) {
      out += "@";
      inTerm = true;
    } else if (!inTerm && char === "@" && listed(names.taggar, nameAt(query, i + 1))) {
      out += "#";
      inTerm = true;
    } else {
      out += char;
      inTerm = true;
    }
  }
  return out;
}
