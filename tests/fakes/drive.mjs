// A stateful drive for the fake Graph: the signed-in user's OneDrive with its
// app folder, and one document library per group, made on first use. Folders
// are looked up by path and made under a root ("fail" on a name that exists
// answers 409); files arrive as one PUT of their content or through an upload
// session (the session's address on a SharePoint host, pieces with
// Content-Range, 202 until the last, which answers the item); items are read
// with a download address, downloaded, deleted (404 once gone) and found
// again through their shared link (/shares/u!…/driveItem).
//
// `answer` gives null for a request it does not serve, so the fake Graph
// falls through to its other routes. Failures are scripted through the
// fakes' per-route script queue, which is consulted first.

import { Buffer } from "node:buffer";

const json = (status, body) => ({
  status,
  headers: { "content-type": "application/json; charset=utf-8" },
  body: body === undefined ? "" : JSON.stringify(body),
});
const graphError = (status, code, message) => json(status, { error: { code, message } });

const APP_ROOT = "/me/drive/special/approot";
const UPLOAD_HOST = "upload.sharepoint.com";
const DOWNLOAD_HOST = "files.sharepoint.com";

export function createDrive() {
  const model = {
    // drive id -> { id, owner, rootId, items: Map<item id, item> }
    drives: new Map(),
    // upload session id -> { driveId, parentId, name, size, received: Buffer[] , next }
    sessions: new Map(),
    counter: 0,
  };

  const nextId = (prefix) => {
    model.counter += 1;
    return `${prefix}${String(model.counter).padStart(6, "0")}`;
  };

  function makeDrive(id, owner, webBase) {
    const rootId = nextId("01ROOT");
    const drive = { id, owner, webBase, rootId, items: new Map() };
    drive.items.set(rootId, { id: rootId, name: "root", parentId: null, folder: true, webUrl: webBase });
    model.drives.set(id, drive);
    return drive;
  }

  function meDrive() {
    const id = "b!me-drive";
    const drive = model.drives.get(id) ?? makeDrive(id, "me", "https://contoso-my.sharepoint.com/personal/test/Documents");
    if (!drive.appRootId) {
      const approot = addItem(drive, drive.rootId, "Vimra", true);
      approot.webUrl = `${drive.webBase}/Apps/Vimra`;
      drive.appRootId = approot.id;
    }
    return drive;
  }

  function groupDrive(groupId) {
    const id = `b!grp-${groupId.replace(/-/g, "")}`;
    return model.drives.get(id) ?? makeDrive(id, groupId, `https://contoso.sharepoint.com/sites/${groupId}/Shared%20Documents`);
  }

  function addItem(drive, parentId, name, folder, content) {
    const parent = drive.items.get(parentId);
    const item = {
      id: nextId("01ITEM"),
      name,
      parentId,
      folder,
      content: content ?? null,
      webUrl: `${parent.webUrl}/${encodeURIComponent(name)}`,
    };
    drive.items.set(item.id, item);
    return item;
  }

  const childNamed = (drive, parentId, name) =>
    [...drive.items.values()].find((i) => i.parentId === parentId && i.name.toLowerCase() === name.toLowerCase());

  function view(drive, item) {
    const out = {
      id: item.id,
      name: item.name,
      webUrl: item.webUrl,
      parentReference: { driveId: drive.id, id: item.parentId ?? undefined },
    };
    if (item.folder) out.folder = { childCount: [...drive.items.values()].filter((i) => i.parentId === item.id).length };
    else {
      out.size = item.content.length;
      out.file = { mimeType: item.mimeType ?? "application/octet-stream" };
    }
    return out;
  }

  // A root path of the page ("/me/drive/special/approot" or
  // "/groups/<id>/drive/root") as its drive and folder.
  function rootOf(path) {
    if (path === APP_ROOT) {
      const drive = meDrive();
      return { drive, folderId: drive.appRootId };
    }
    const group = /^\/groups\/([^/:]+)\/drive\/root$/.exec(path);
    if (group) {
      const drive = groupDrive(group[1]);
      return { drive, folderId: drive.rootId };
    }
    return null;
  }

  // Walks the folders of `names` under a root; null when one is missing.
  function walk(drive, folderId, names) {
    let at = drive.items.get(folderId);
    for (const name of names) {
      at = childNamed(drive, at.id, name);
      if (!at) return null;
    }
    return at;
  }

  // Splits "<root>:/a/b/c" (and an optional ":/content" or
  // ":/createUploadSession" after it) into root, names and action.
  function addressed(path) {
    const colon = path.indexOf(":/");
    if (colon < 0) return null;
    const root = rootOf(path.slice(0, colon));
    if (!root) return null;
    let rest = path.slice(colon + 2);
    let action = null;
    for (const suffix of [":/content", ":/createUploadSession"]) {
      if (rest.endsWith(suffix)) {
        action = suffix.slice(2);
        rest = rest.slice(0, -suffix.length);
      }
    }
    const names = rest.split("/").filter((s) => s !== "").map((s) => decodeURIComponent(s));
    return { ...root, names, action };
  }

  function store(drive, parentId, name, bytes) {
    const existing = childNamed(drive, parentId, name);
    if (existing && !existing.folder) {
      existing.content = bytes;
      return existing;
    }
    return addItem(drive, parentId, name, false, bytes);
  }

  function findItem(driveId, itemId) {
    const drive = model.drives.get(driveId);
    const item = drive?.items.get(itemId);
    return drive && item ? { drive, item } : null;
  }

  const api = {
    model,
    reset() {
      model.drives.clear();
      model.sessions.clear();
      model.counter = 0;
    },
    /** The files of a root's folder path, by name, as {name, content (text), id, webUrl}. */
    filesIn(rootPath, folders = []) {
      const root = rootOf(rootPath);
      const folder = walk(root.drive, root.folderId, folders);
      if (!folder) return null;
      return [...root.drive.items.values()]
        .filter((i) => i.parentId === folder.id && !i.folder)
        .map((i) => ({ name: i.name, content: i.content.toString("utf8"), id: i.id, webUrl: i.webUrl }));
    },
    /** The drive id of a root, as Graph would say it. */
    driveIdOf(rootPath) {
      return rootOf(rootPath).drive.id;
    },
    /** Every file of every drive. */
    allFiles() {
      return [...model.drives.values()].flatMap((d) =>
        [...d.items.values()].filter((i) => !i.folder).map((i) => ({ driveId: d.id, id: i.id, name: i.name })),
      );
    },
    /** A file put straight into a drive (as if someone else uploaded it). */
    putFile(rootPath, folders, name, text) {
      const root = rootOf(rootPath);
      let folderId = root.folderId;
      for (const f of folders) folderId = (childNamed(root.drive, folderId, f) ?? addItem(root.drive, folderId, f, true)).id;
      const item = store(root.drive, folderId, name, Buffer.from(text));
      return { driveId: root.drive.id, itemId: item.id, webUrl: item.webUrl };
    },

    answer(method, url, headers, bodyBuffer, host) {
      if (host === UPLOAD_HOST) return uploadPiece(method, url, headers, bodyBuffer);
      if (host === DOWNLOAD_HOST) return download(method, url);
      if (host !== "graph.microsoft.com" || !url.pathname.startsWith("/v1.0/")) return null;
      const path = url.pathname.slice("/v1.0".length);

      if (method === "GET" && path === APP_ROOT) {
        const drive = meDrive();
        return json(200, view(drive, drive.items.get(drive.appRootId)));
      }
      const groupDriveMatch = /^\/groups\/([^/:]+)\/drive$/.exec(path);
      if (method === "GET" && groupDriveMatch) {
        const drive = groupDrive(groupDriveMatch[1]);
        return json(200, { id: drive.id, driveType: "documentLibrary", webUrl: drive.webBase });
      }
      const children = /^(.*)\/children$/.exec(path);
      if (method === "POST" && children) {
        const root = rootOf(children[1]);
        if (!root) return null;
        const body = JSON.parse(bodyBuffer.toString("utf8") || "{}");
        if (typeof body.name !== "string" || body.name === "") return graphError(400, "invalidRequest", "name is required");
        const existing = childNamed(root.drive, root.folderId, body.name);
        if (existing) {
          if (body["@microsoft.graph.conflictBehavior"] === "fail")
            return graphError(409, "nameAlreadyExists", "The specified item name already exists.");
          return json(200, view(root.drive, existing));
        }
        return json(201, view(root.drive, addItem(root.drive, root.folderId, body.name, body.folder !== undefined)));
      }
      const at = addressed(path);
      if (at) {
        if (at.action === null && method === "GET") {
          const item = walk(at.drive, at.folderId, at.names);
          return item ? json(200, view(at.drive, item)) : graphError(404, "itemNotFound", "The resource could not be found.");
        }
        const parent = walk(at.drive, at.folderId, at.names.slice(0, -1));
        if (!parent) return graphError(404, "itemNotFound", "The parent folder does not exist.");
        const name = at.names.at(-1);
        if (at.action === "content" && method === "PUT") {
          const item = store(at.drive, parent.id, name, Buffer.from(bodyBuffer));
          return json(201, view(at.drive, item));
        }
        if (at.action === "createUploadSession" && method === "POST") {
          const id = nextId("SESSION");
          model.sessions.set(id, { driveId: at.drive.id, parentId: parent.id, name, received: [], next: 0 });
          return json(200, {
            uploadUrl: `https://${UPLOAD_HOST}/session/${id}`,
            expirationDateTime: "2099-01-01T00:00:00Z",
          });
        }
        return null;
      }
      const itemMatch = /^\/drives\/([^/]+)\/items\/([^/]+)$/.exec(path);
      if (itemMatch) {
        const found = findItem(itemMatch[1], itemMatch[2]);
        if (method === "DELETE") {
          if (!found) return graphError(404, "itemNotFound", "The resource could not be found.");
          found.drive.items.delete(found.item.id);
          return { status: 204, headers: {}, body: "" };
        }
        if (method === "GET") {
          if (!found) return graphError(404, "itemNotFound", "The resource could not be found.");
          return json(200, {
            ...view(found.drive, found.item),
            "@microsoft.graph.downloadUrl": `https://${DOWNLOAD_HOST}/download/${found.drive.id}/${found.item.id}`,
          });
        }
      }
      const share = /^\/shares\/u!([A-Za-z0-9_-]+)\/driveItem$/.exec(path);
      if (share && method === "GET") {
        const target = Buffer.from(share[1], "base64url").toString("utf8");
        for (const drive of model.drives.values()) {
          for (const item of drive.items.values()) {
            if (item.webUrl === target) return json(200, view(drive, item));
          }
        }
        return graphError(404, "itemNotFound", "The sharing link could not be found.");
      }
      return null;
    },
  };

  function uploadPiece(method, url, headers, bodyBuffer) {
    const id = /^\/session\/([^/]+)$/.exec(url.pathname)?.[1];
    const session = id ? model.sessions.get(id) : undefined;
    if (!session) return graphError(404, "itemNotFound", "No such upload session.");
    if (method === "DELETE") {
      model.sessions.delete(id);
      return { status: 204, headers: {}, body: "" };
    }
    if (method !== "PUT") return graphError(405, "invalidRequest", "PUT pieces to an upload session.");
    const range = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(headers["content-range"] ?? "");
    if (!range) return graphError(400, "invalidRange", "Content-Range is required.");
    const [from, to, total] = range.slice(1).map(Number);
    if (from !== session.next || to - from + 1 !== bodyBuffer.length)
      return graphError(416, "invalidRange", `Expected the piece from ${session.next}.`);
    session.received.push(Buffer.from(bodyBuffer));
    session.next = to + 1;
    if (session.next < total) return json(202, { nextExpectedRanges: [`${session.next}-`] });
    model.sessions.delete(id);
    const drive = model.drives.get(session.driveId);
    const item = store(drive, session.parentId, session.name, Buffer.concat(session.received));
    return json(201, view(drive, item));
  }

  function download(method, url) {
    const m = /^\/download\/([^/]+)\/([^/]+)$/.exec(url.pathname);
    const found = m ? findItem(m[1], m[2]) : null;
    if (method !== "GET" || !found) return graphError(404, "itemNotFound", "Gone.");
    return { status: 200, headers: { "content-type": "application/octet-stream" }, body: found.item.content };
  }

  return api;
}
