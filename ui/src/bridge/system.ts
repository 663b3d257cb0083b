// The shell's services as the page uses them: its own window, application
// information, native dialogs, the opener, start at log-on and restart. Each
// call goes through the shell's access check; a refusal or a failure arrives
// as the rejection's text.

import { invoke } from "./index";

export interface LogicalSize {
  width: number;
  height: number;
}

/** The window this page runs in. */
export const currentWindow = {
  /** Sets the page area's size in logical pixels (also for the panel, which the user cannot resize). */
  setSize: (size: LogicalSize) => invoke<null>("window:set_size", { width: size.width, height: size.height }),
  innerSize: () => invoke<LogicalSize>("window:inner_size"),
  isVisible: () => invoke<boolean>("window:is_visible"),
  theme: () => invoke<"dark" | "light">("window:theme"),
};

export const appInfo = {
  name: () => invoke<string>("app:name"),
  version: () => invoke<string>("app:version"),
  identifier: () => invoke<string>("app:identifier"),
};

export type MessageKind = "info" | "warning" | "error";

/** A native message box; resolves once it is closed (true for OK). */
export function message(text: string, options: { title?: string; kind?: MessageKind } = {}) {
  return invoke<boolean>("dialog:message", { message: text, ...options });
}

/** A native yes/no question; resolves true for Yes. */
export function ask(text: string, options: { title?: string; kind?: MessageKind } = {}) {
  return invoke<boolean>("dialog:message", { message: text, buttons: "yes_no", ...options });
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: FileFilter[];
  defaultPath?: string;
}

/** The system's file chooser: null when cancelled, a path, or paths with `multiple`. */
export function openFile(options: OpenOptions & { multiple: true }): Promise<string[] | null>;
export function openFile(options?: OpenOptions): Promise<string | null>;
export function openFile(options: OpenOptions = {}) {
  return invoke<string | string[] | null>("dialog:open", { ...options });
}

export function saveFile(options: Omit<OpenOptions, "multiple" | "directory"> = {}) {
  return invoke<string | null>("dialog:save", { ...options });
}

/** Hands a web, mail or telephone address to the system. */
export const openUrl = (url: string) => invoke<null>("opener:open_url", { url });
/** Opens a file of the attachment store with its program. */
export const openPath = (path: string) => invoke<null>("opener:open_path", { path });
/** Shows a file of the attachment store in the file manager. */
export const revealItemInDir = (path: string) => invoke<null>("opener:reveal_item_in_dir", { path });

export const autostart = {
  enable: () => invoke<null>("autostart:enable"),
  disable: () => invoke<null>("autostart:disable"),
  isEnabled: () => invoke<boolean>("autostart:is_enabled"),
};

/** Starts the program anew with the same command line. */
export const relaunch = () => invoke<null>("process:restart");
