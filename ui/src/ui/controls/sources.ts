// The chip that says where a task came from: its text, its tooltip, and
// which addresses it may open. Only web, mail and telephone addresses are
// opened, and only through the shell's checked opener.

import { sourceName } from "../../views/main/viewLists";

const OPENABLE = new Set(["http:", "https:", "mailto:", "tel:"]);

/** True for a well-formed http, https, mailto or tel address. */
export function isOpenableAddress(address: string | null | undefined): address is string {
  if (!address) return false;
  try {
    return OPENABLE.has(new URL(address).protocol);
  } catch {
    return false;
  }
}

export interface SourceFields {
  sourceType: string | null | undefined;
  sourceLabel: string | null | undefined;
  sourceUrl: string | null | undefined;
}

export function sourceChipText({ sourceType, sourceLabel }: SourceFields): string {
  return sourceLabel || sourceName(sourceType) || "Okänd källa";
}

export function sourceChipTip(fields: SourceFields): string {
  const name = sourceName(fields.sourceType);
  if (isOpenableAddress(fields.sourceUrl)) return `Öppna i ${name ?? "källan"}`;
  if (name && fields.sourceLabel) return `${name}: ${fields.sourceLabel}`;
  return sourceChipText(fields);
}
