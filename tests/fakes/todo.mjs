// The To Do part of the fake Graph: the signed-in user's task lists, among
// them (once a mail is flagged) the well-known list "flaggedEmails", whose
// tasks carry the mail as a linked resource. Reads are paged like Graph's
// (an @odata.nextLink with a skip token while more remain); a PATCH of a
// task's status answers the task as To Do keeps it.
//
// Scriptable: `flag` puts a flagged mail in the list (creating the list the
// first time), `complete`/`reopen` change a task as Outlook would, `unflag`
// removes the task, `keepStatus` makes To Do refuse status writes to a task
// (it answers its old status), `pageSize` sets how many items a page holds.

const FLAGGED = "flaggedEmails";

export function createTodo() {
  const state = { lists: [], tasks: new Map(), kept: new Set(), pageSize: 100, next: 1 };

  function reset() {
    state.lists.length = 0;
    state.tasks.clear();
    state.kept.clear();
    state.pageSize = 100;
    state.next = 1;
  }

  function flaggedList() {
    let list = state.lists.find((l) => l.wellknownListName === FLAGGED);
    if (!list) {
      list = { id: `AAMkList${state.next++}=`, displayName: "Flaggad e-post", wellknownListName: FLAGGED };
      state.lists.push(list);
      state.tasks.set(list.id, []);
    }
    return list;
  }

  const utc = (iso) => ({ dateTime: iso.replace(/Z$/, "").padEnd(27, "0").slice(0, 27), timeZone: "UTC" });

  /**
   * A flagged mail: {title, externalId, created (ISO), due (plain date), webUrl, displayName,
   * completed (ISO), linked: false for a task without a mail}. Answers the To Do task.
   */
  function flag(mail) {
    const list = flaggedList();
    const task = {
      id: `AAMkTask${state.next++}=`,
      title: mail.title ?? "",
      status: mail.completed ? "completed" : "notStarted",
      createdDateTime: mail.created ?? new Date().toISOString(),
      dueDateTime: mail.due ? { dateTime: `${mail.due}T00:00:00.0000000`, timeZone: "UTC" } : undefined,
      completedDateTime: mail.completed ? utc(mail.completed) : undefined,
      linkedResources:
        mail.linked === false
          ? []
          : [{ id: `lr${state.next++}`, applicationName: "Outlook", externalId: mail.externalId, webUrl: mail.webUrl, displayName: mail.displayName }],
    };
    state.tasks.get(list.id).push(task);
    return task;
  }

  function find(taskId) {
    for (const [listId, tasks] of state.tasks) {
      const index = tasks.findIndex((t) => t.id === taskId);
      if (index >= 0) return { listId, tasks, index, task: tasks[index] };
    }
    return null;
  }

  function setStatus(task, status, at = new Date().toISOString()) {
    task.status = status;
    task.completedDateTime = status === "completed" ? utc(at) : undefined;
  }

  function page(items, url, base) {
    const skip = Number(url.searchParams.get("$skiptoken") ?? 0);
    const slice = items.slice(skip, skip + state.pageSize);
    const body = { value: slice };
    if (skip + state.pageSize < items.length) {
      // Graph writes its query names with a literal "$".
      const query = [...url.searchParams].filter(([k]) => k !== "$skiptoken").map(([k, v]) => `${k}=${encodeURIComponent(v)}`);
      query.push(`$skiptoken=${skip + state.pageSize}`);
      body["@odata.nextLink"] = `${base}?${query.join("&")}`;
    }
    return body;
  }

  /** The answer for a Graph request under /v1.0/me/todo, or null when the path is not To Do's. */
  function answer(req, url, body, json) {
    const path = url.pathname;
    if (!path.startsWith("/v1.0/me/todo/")) return null;
    if (path === "/v1.0/me/todo/lists" && req.method === "GET")
      return json(200, page(state.lists, url, "https://graph.microsoft.com/v1.0/me/todo/lists"));
    const tasksOf = /^\/v1\.0\/me\/todo\/lists\/([^/]+)\/tasks$/.exec(path);
    if (tasksOf && req.method === "GET") {
      const tasks = state.tasks.get(decodeURIComponent(tasksOf[1]));
      if (!tasks) return json(404, { error: { code: "ErrorItemNotFound", message: "The specified object was not found in the store." } });
      const expand = url.searchParams.get("$expand") === "linkedResources";
      const items = tasks.map((t) => (expand ? t : { ...t, linkedResources: undefined }));
      return json(200, page(items, url, `https://graph.microsoft.com${path}`));
    }
    const one = /^\/v1\.0\/me\/todo\/lists\/([^/]+)\/tasks\/([^/]+)$/.exec(path);
    if (one && req.method === "PATCH") {
      const found = find(decodeURIComponent(one[2]));
      if (!found || found.listId !== decodeURIComponent(one[1]))
        return json(404, { error: { code: "ErrorItemNotFound", message: "The specified object was not found in the store." } });
      let input;
      try {
        input = JSON.parse(body);
      } catch {
        return json(400, { error: { code: "BadRequest", message: "body is not JSON" } });
      }
      if (typeof input?.status === "string" && !state.kept.has(found.task.id)) setStatus(found.task, input.status);
      return json(200, found.task);
    }
    return json(404, { error: { code: "itemNotFound", message: `no fake for ${req.method} ${path}` } });
  }

  return {
    state,
    reset,
    answer,
    flag,
    /** Completes a task as Outlook would, at `at` (ISO, default now). */
    complete(taskId, at) {
      setStatus(find(taskId).task, "completed", at);
    },
    reopen(taskId) {
      setStatus(find(taskId).task, "notStarted");
    },
    /** The flag is cleared in Outlook: its To Do task goes. */
    unflag(taskId) {
      const found = find(taskId);
      found.tasks.splice(found.index, 1);
    },
    keepStatus(taskId) {
      state.kept.add(taskId);
    },
    task(taskId) {
      return find(taskId)?.task ?? null;
    },
    setPageSize(size) {
      state.pageSize = size;
    },
  };
}
