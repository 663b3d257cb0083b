// A stateful Planner for the fake Graph: plans, buckets, groups, users and
// tasks with their details (description, checklist, references), each task
// and each details record under an etag of its own that changes with every
// write. Writes must name the current etag in If-Match: a stale one gets 412,
// a missing one 400, a task that is gone 404, as Graph does. Tasks list under
// /me/planner/tasks only while they are assigned to the signed-in user.
//
// Answers are plain objects {status, headers, body}; `plannerAnswer` gives
// null for a request it does not serve, so the fake Graph falls through to its
// other routes. Failures are scripted through the fakes' ordinary per-route
// script queue, which is consulted before this model.

const json = (status, body) => ({
  status,
  headers: { "content-type": "application/json; charset=utf-8" },
  body: body === undefined ? "" : JSON.stringify(body),
});
const graphError = (status, code, message) => json(status, { error: { code, message } });

// Graph's timestamps carry seven fractional digits.
const graphTime = (ms) => new Date(ms).toISOString().replace(/\.(\d{3})Z$/, ".$10000Z");

export function createPlanner() {
  const model = {
    plans: new Map(),
    buckets: new Map(),
    groups: [],
    users: new Map(),
    tasks: new Map(),
    // Tasks deleted for good: their ids answer 404.
    deleted: new Set(),
    // Items per page of every collection (tests of paging set it low).
    pageSize: 100,
    version: 0,
    // The clock of completions and etags; tests may set it.
    now: () => Date.now(),
  };

  const nextEtag = () => {
    model.version += 1;
    return `W/"JzEtVGFzayAg${Buffer.from(`v${model.version}`).toString("base64")}"`;
  };

  function taskView(t) {
    return {
      "@odata.etag": t.etag,
      planId: t.planId,
      bucketId: t.bucketId,
      title: t.title,
      percentComplete: t.percentComplete,
      dueDateTime: t.dueDateTime,
      completedDateTime: t.completedDateTime,
      hasDescription: t.details.description !== "",
      checklistItemCount: Object.keys(t.details.checklist).length,
      referenceCount: Object.keys(t.details.references).length,
      assignments: Object.fromEntries(
        t.assignees.map((oid) => [oid, { "@odata.type": "#microsoft.graph.plannerAssignment", orderHint: "8585" }]),
      ),
      id: t.id,
    };
  }

  function detailsView(t) {
    return {
      "@odata.etag": t.details.etag,
      description: t.details.description,
      previewType: "automatic",
      checklist: structuredClone(t.details.checklist),
      references: structuredClone(t.details.references),
      id: t.id,
    };
  }

  const api = {
    model,
    reset() {
      model.plans.clear();
      model.buckets.clear();
      model.groups = [];
      model.users.clear();
      model.tasks.clear();
      model.deleted.clear();
      model.pageSize = 100;
      model.now = () => Date.now();
    },
    addUser(id, displayName) {
      model.users.set(id.toLowerCase(), { id, displayName });
    },
    addGroup(group) {
      model.groups.push({ displayName: "", ...group });
    },
    // plan: {id, title, groupId?, container?, owner?, mine?}
    addPlan(plan) {
      const container =
        plan.container !== undefined
          ? plan.container
          : plan.groupId
            ? { containerId: plan.groupId, type: "group", url: `https://graph.microsoft.com/v1.0/groups/${plan.groupId}` }
            : undefined;
      const stored = { mine: true, ...plan, container };
      model.plans.set(plan.id, stored);
      return stored;
    },
    addBucket(bucket) {
      model.buckets.set(bucket.id, bucket);
    },
    // task: {id, planId, title, assignees, dueDateTime, percentComplete, completedDateTime,
    //        description, checklist, references}
    addTask(task) {
      const t = {
        id: task.id,
        planId: task.planId ?? "plan-1",
        bucketId: task.bucketId ?? null,
        title: task.title ?? "",
        percentComplete: task.percentComplete ?? 0,
        dueDateTime: task.dueDateTime ?? null,
        completedDateTime: task.completedDateTime ?? null,
        assignees: [...(task.assignees ?? [])],
        etag: nextEtag(),
        details: {
          etag: nextEtag(),
          description: task.description ?? "",
          checklist: structuredClone(task.checklist ?? {}),
          references: structuredClone(task.references ?? {}),
        },
      };
      model.tasks.set(t.id, t);
      model.deleted.delete(t.id);
      return t;
    },
    task(id) {
      return model.tasks.get(id);
    },
    // Someone else's edit: the fields change and the task gets a new etag.
    editTask(id, fields) {
      const t = model.tasks.get(id);
      const { description, checklist, references, ...own } = fields;
      Object.assign(t, own);
      t.etag = nextEtag();
      if (description !== undefined || checklist !== undefined || references !== undefined) {
        if (description !== undefined) t.details.description = description;
        if (checklist !== undefined) t.details.checklist = structuredClone(checklist);
        if (references !== undefined) t.details.references = structuredClone(references);
        t.details.etag = nextEtag();
      }
      return t;
    },
    deleteTask(id) {
      model.tasks.delete(id);
      model.deleted.add(id);
    },
  };

  function page(items, url, skip) {
    const slice = items.slice(skip, skip + model.pageSize);
    const body = { value: slice };
    if (skip + model.pageSize < items.length) {
      const next = new URL(url.href);
      next.searchParams.set("$skip", String(skip + model.pageSize));
      body["@odata.nextLink"] = `https://graph.microsoft.com${next.pathname}${next.search}`;
    }
    return json(200, body);
  }

  function applyTaskPatch(t, patch) {
    for (const field of ["title", "dueDateTime", "bucketId"]) if (field in patch) t[field] = patch[field];
    if ("percentComplete" in patch) {
      const before = t.percentComplete;
      t.percentComplete = Number(patch.percentComplete);
      if (t.percentComplete >= 100 && before < 100) t.completedDateTime = graphTime(model.now());
      if (t.percentComplete < 100) t.completedDateTime = null;
    }
    if (patch.assignments && typeof patch.assignments === "object") {
      for (const [oid, value] of Object.entries(patch.assignments)) {
        t.assignees = t.assignees.filter((a) => a !== oid);
        if (value !== null) t.assignees.push(oid);
      }
    }
  }

  function mergeMap(target, patch) {
    for (const [key, value] of Object.entries(patch)) {
      if (value === null) delete target[key];
      else {
        const { "@odata.type": _type, ...fields } = value;
        target[key] = { ...(target[key] ?? {}), ...fields };
      }
    }
  }

  function applyDetailsPatch(t, patch) {
    if ("description" in patch) t.details.description = patch.description ?? "";
    if (patch.checklist && typeof patch.checklist === "object") {
      mergeMap(t.details.checklist, patch.checklist);
      for (const item of Object.values(t.details.checklist)) item.isChecked ??= false;
    }
    if (patch.references && typeof patch.references === "object") mergeMap(t.details.references, patch.references);
  }

  /** The answer for a Graph request this model serves, or null. */
  function answer(method, url, headers, body, userId) {
    const path = url.pathname;
    const skip = Number(url.searchParams.get("$skip") ?? 0);
    const me = userId.toLowerCase();
    let m;
    if (method === "GET" && path === "/v1.0/me/planner/tasks") {
      const mine = [...model.tasks.values()].filter((t) => t.assignees.some((a) => a.toLowerCase() === me));
      return page(mine.map(taskView), url, skip);
    }
    if (method === "GET" && path === "/v1.0/me/planner/plans") {
      return page([...model.plans.values()].filter((p) => p.mine).map(planView), url, skip);
    }
    if (method === "GET" && /^\/v1\.0\/me\/(transitiveMemberOf|memberOf)\/microsoft\.graph\.group$/.test(path)) {
      return page(model.groups, url, skip);
    }
    if (method === "GET" && (m = /^\/v1\.0\/groups\/([^/]+)\/planner\/plans$/.exec(path))) {
      const plans = [...model.plans.values()].filter((p) => p.container?.containerId === m[1] || p.owner === m[1]);
      return page(plans.map(planView), url, skip);
    }
    if (method === "GET" && (m = /^\/v1\.0\/planner\/plans\/([^/]+)$/.exec(path))) {
      const plan = model.plans.get(m[1]);
      return plan ? json(200, planView(plan)) : graphError(404, "NotFound", "The requested item is not found.");
    }
    if (method === "GET" && (m = /^\/v1\.0\/planner\/plans\/([^/]+)\/(buckets|tasks)$/.exec(path))) {
      if (!model.plans.has(m[1])) return graphError(404, "NotFound", "The requested item is not found.");
      const items =
        m[2] === "buckets"
          ? [...model.buckets.values()].filter((b) => b.planId === m[1])
          : [...model.tasks.values()].filter((t) => t.planId === m[1]).map(taskView);
      return page(items, url, skip);
    }
    if (method === "GET" && (m = /^\/v1\.0\/users\/([^/]+)$/.exec(path))) {
      const user = model.users.get(m[1].toLowerCase());
      return user ? json(200, { displayName: user.displayName }) : graphError(404, "Request_ResourceNotFound", "no user");
    }
    if ((m = /^\/v1\.0\/planner\/tasks\/([^/]+)(\/details)?$/.exec(path))) {
      const t = model.tasks.get(m[1]);
      const details = m[2] !== undefined;
      if (!t) return graphError(404, "NotFound", "The requested item is not found.");
      if (method === "GET") return json(200, details ? detailsView(t) : taskView(t));
      if (method !== "PATCH" && !(method === "DELETE" && !details)) return null;
      const ifMatch = headers["if-match"];
      if (!ifMatch) return graphError(400, "BadRequest", "The If-Match header must be specified for this kind of request.");
      const current = details ? t.details.etag : t.etag;
      if (ifMatch !== current) {
        return graphError(412, "PreconditionFailed", "The request is forbidden by a precondition: the etag does not match.");
      }
      if (method === "DELETE") {
        api.deleteTask(t.id);
        return json(204);
      }
      let patch;
      try {
        patch = JSON.parse(body);
      } catch {
        return graphError(400, "BadRequest", "The body is not JSON.");
      }
      if (details) {
        applyDetailsPatch(t, patch);
        t.details.etag = nextEtag();
      } else {
        applyTaskPatch(t, patch);
        t.etag = nextEtag();
      }
      const wanted = /return=representation/.test(headers.prefer ?? "");
      return wanted ? json(200, details ? detailsView(t) : taskView(t)) : json(204);
    }
    return null;
  }

  function planView(p) {
    const view = { "@odata.etag": `W/"plan-${p.id}"`, id: p.id, title: p.title };
    if (p.container !== undefined) view.container = p.container;
    if (p.owner !== undefined) view.owner = p.owner;
    return view;
  }

  api.answer = answer;
  return api;
}
