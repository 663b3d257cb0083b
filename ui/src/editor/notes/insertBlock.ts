// Where a block of its own goes in a text: line breaks before and after it
// as needed, and the cursor after it.

/** The text to insert at `at` and the cursor's offset from `at` afterwards. */
export function blockInsertion(doc: string, at: number, block: string): { insert: string; cursor: number } {
  const lineStart = at === 0 || doc[at - 1] === "\n";
  const lineEnd = at === doc.length || doc[at] === "\n";
  const insert = `${lineStart ? "" : "\n"}${block}${lineEnd ? "" : "\n"}`;
  return { insert, cursor: insert.length };
}
