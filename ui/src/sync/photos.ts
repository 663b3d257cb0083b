// Users' photos from Microsoft Graph, through the native side.

import { invoke } from "../bridge";

/** The user's photo as a data address, or null when the user has none; rejects with the command's text. */
export async function getUserPhoto(oid: string): Promise<string | null> {
  const photo = await invoke<string | null>("graph_photo", { oid });
  return typeof photo === "string" && photo !== "" ? photo : null;
}
