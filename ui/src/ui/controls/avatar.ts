// Initials and the page's photo cache: one request per user for the life of
// the page, shared by every avatar that asks, a failure kept as no photo.

import { getUserPhoto } from "../../sync/photos";

/** First letter of the first word and, with two words or more, of the last; "?" for none. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? "").trim().split(/\s+/u).filter(Boolean);
  if (words.length === 0) return "?";
  const first = [...words[0]!][0] ?? "";
  const last = words.length > 1 ? ([...words[words.length - 1]!][0] ?? "") : "";
  return (first + last).toUpperCase();
}

const photos = new Map<string, Promise<string | null>>();

/** The photo of `oid`, pending or settled; never rejects. */
export function cachedPhoto(oid: string): Promise<string | null> {
  let entry = photos.get(oid);
  if (!entry) {
    entry = getUserPhoto(oid).catch(() => null);
    photos.set(oid, entry);
  }
  return entry;
}

/** Forgets every photo (sign-out, database rebuild). */
export function clearPhotoCache(): void {
  photos.clear();
}

/** Only an image given inline is drawn; any other address is no photo. */
export function isInlineImage(address: string | null): address is string {
  return address !== null && /^data:image\/(png|jpe?g|gif|webp|bmp);base64,/i.test(address);
}
