// The chip that says where a task came from: the icon and name of each kind
// of source, its text, its tooltip, and which addresses it may open. Only
// web, mail and telephone addresses are opened, and only through the shell's
// checked opener.

import { inSentence } from "../../data/text/isolate";
import type { IconName } from "../icons/iconPaths";

const SOURCE_ICONS: Readonly<Record<string, IconName>> = { planner: "planner", outlook: "outlook", teams: "teams" };
const SOURCE_NAMES: Readonly<Record<string, string>> = { planner: "Planner", outlook: "Outlook", teams: "Teams" };

/** A task's `source_type` as an icon; any other kind gets `source`. */
export function sourceIcon(sourceType: string | null | undefined): IconName {
  return (sourceType && Object.hasOwn(SOURCE_ICONS, sourceType) && SOURCE_ICONS[sourceType]) || "source";
}

/** The display name of a source kind, or null for kinds without one. */
export function sourceName(sourceType: string | null | undefined): string | null {
  return (sourceType && Object.hasOwn(SOURCE_NAMES, sourceType) && SOURCE_NAMES[sourceType]) || null;
}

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
  if (name && fields.sourceLabel) return `${name}: ${inSentence(fields.sourceLabel)}`;
  return sourceChipText(fields);
}
