// Reading the desktop entry files the app writes: the groups with their keys,
// and the command line an Exec value stands for.
import assert from "node:assert/strict";

// A desktop entry file as { group: { key: value } }.
export function desktopGroups(text) {
  const groups = {};
  let current;
  for (const line of text.split("\n")) {
    if (line === "" || line.startsWith("#")) continue;
    const header = /^\[(.+)\]$/.exec(line);
    if (header) {
      assert.ok(!(header[1] in groups), `group [${header[1]}] appears twice`);
      current = groups[header[1]] = {};
      continue;
    }
    const eq = line.indexOf("=");
    assert.ok(current && eq > 0, `stray line in the desktop entry: ${line}`);
    const key = line.slice(0, eq).trimEnd();
    assert.ok(!(key in current), `${key} appears twice in one group`);
    current[key] = line.slice(eq + 1).trimStart();
  }
  return groups;
}

// The command line an Exec value runs: the string escapes undone first, then
// the words split, double quotes and their backslash escapes, and %%.
export function execArguments(value) {
  const text = value.replace(/\\(.)/g, (_, c) => ({ s: " ", n: "\n", t: "\t", r: "\r", "\\": "\\" })[c] ?? `\\${c}`);
  const args = [];
  let word = null;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === " ") {
      if (word !== null) args.push(word);
      word = null;
    } else if (c === '"') {
      word ??= "";
      for (i++; i < text.length && text[i] !== '"'; i++) {
        if (text[i] === "\\" && '"`$\\'.includes(text[i + 1])) i++;
        word += text[i];
      }
      assert.ok(i < text.length, `unclosed quote in Exec=${value}`);
    } else if (c === "%") {
      assert.equal(text[i + 1], "%", `field code in Exec=${value}`);
      word = (word ?? "") + "%";
      i++;
    } else {
      word = (word ?? "") + c;
    }
  }
  if (word !== null) args.push(word);
  return args;
}
