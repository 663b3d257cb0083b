// Loopback fakes of the outside services: one HTTPS server on 127.0.0.1 that
// plays the Microsoft identity platform (authorize and token endpoints),
// Graph, drive storage, Todoist file hosts, the backend service and the update
// host, told apart by the Host header. The program reaches it through its test
// network (CONNECT_TO and an extra CA), so every address stays the real one.
//
// The certificate authority and the server's certificate (valid for every
// faked host) are made when the server starts, with the openssl command line,
// in the folder the caller gives.
//
// Behaviour is scriptable per test: a queue of answers per route
// ("POST login.microsoftonline.com/<tenant>/oauth2/v2.0/token"), each {pass:
// true} (the service's own answer, this once) or one with status,
// headers, body (or bodyBytes: that many bytes; bodyBase64: binary bytes, a
// package of the update host; omitLength: sent without a declared length;
// cutAfter: the whole length declared, that many bytes sent, then the
// connection dropped; drip: {bytes, everyMs}: the whole length declared, then
// the body that many bytes at a time, one piece every everyMs, a server that
// is slow but never still; closeAfter: the connection closed once the whole
// answer is sent, without a word of it beforehand, as a server ends an idle
// kept connection), a delay, or a connection that is accepted and never
// answered; an answer with `query` waits for the request with those query
// values.
// Unscripted requests get the default behaviour of the service: a token
// endpoint that knows the refresh tokens and codes it issued, an authorize
// endpoint that redirects to the given redirect address with a code, and a
// Graph /me for the tokens it issued, and the backend service (below). Every
// request is recorded, with the number of the TCP connection it came on
// (counted from 1 since the server started, never reset), so a test sees
// which requests shared a connection.
//
// The backend service (backend.vimra.example) keeps per user (the oid the
// access token was issued for) an append-only change log numbered from 1 in
// arrival order, the change ids it has stored (a change sent again is counted
// as a duplicate and not stored twice), and the captures offered until they
// are acknowledged. It accepts only access tokens issued for the API scope
// (`apiScope`, any scope naming it) and answers 401 otherwise.
import { createDrive } from "./drive.mjs";
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";
import { createTodo } from "./todo.mjs";
import { createPlanner } from "./planner.mjs";

export const HOSTS = [
  "login.microsoftonline.com",
  "graph.microsoft.com",
  "*.sharepoint.com",
  "*.onedrive.com",
  "*.svc.ms",
  "todoist.com",
  "*.todoist.com",
  "doist.com",
  "*.doist.com",
  "files.example.net",
  "backend.vimra.example",
  "updates.vimra.example",
  "localhost",
];

function makeCertificates(dir) {
  const run = (args) => execFileSync("openssl", args, { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
  const ca = join(dir, "ca.pem");
  run(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", "ca.key", "-out", ca, "-days", "2", "-subj", "/CN=Vimra test CA",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
  run(["req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=vimra-fakes"]);
  const names = HOSTS.map((h) => `DNS:${h}`).concat(["IP:127.0.0.1"]).join(",");
  writeFileSync(join(dir, "server.ext"),
    `subjectAltName=${names}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`);
  run(["x509", "-req", "-in", "server.csr", "-CA", ca, "-CAkey", "ca.key", "-CAcreateserial",
    "-out", "server.pem", "-days", "2", "-extfile", "server.ext"]);
  return { ca, key: readFileSync(join(dir, "server.key")), cert: readFileSync(join(dir, "server.pem")) };
}

const token = (prefix) => `${prefix}-${randomBytes(12).toString("base64url")}`;
const s256 = (verifier) => createHash("sha256").update(verifier, "ascii").digest("base64url");

// The scope of the backend service's API in the test configuration.
export const API_SCOPE = "api://vimra-backend.test/access_as_user";

const DEFAULT_USER = {
  id: "00000000-0000-0000-0000-0000000000a1",
  displayName: "Test Testsson",
  mail: "test@vimra.example",
  userPrincipalName: "test@vimra.example",
};

export async function startFakes(dir) {
  const { ca, key, cert } = makeCertificates(dir);
  const state = {
    // The stateful OneDrive and group libraries behind the fake Graph (drive.mjs).
    drive: createDrive(),
    scripts: new Map(),
    requests: [],
    refreshTokens: new Set(),
    accessTokens: new Set(),
    codes: new Map(),
    user: { ...DEFAULT_USER },
    expiresIn: 3600,
    rotate: true,
    // access token -> { scope, oid }
    tokenInfo: new Map(),
    apiScope: API_SCOPE,
    // oid -> { log: [...], seen: Set, captures: [...] }
    backend: new Map(),
    // The stateful Planner behind the fake Graph (planner.mjs).
    planner: createPlanner(),
    // Planner task id -> its chat (beta): { messages: [...] }; see chatAnswer.
    chats: new Map(),
    chatPageSize: 20,
    // Todoist's file host: path -> { body, contentType, token }
    todoistFiles: new Map(),
  };
  const hanging = new Set();
  const dripping = new Set();
  // To Do (flagged mail) of the fake Graph, in its own module.
  const todo = createTodo();

  function reset() {
    state.drive.reset();
    state.scripts.clear();
    state.requests.length = 0;
    state.refreshTokens.clear();
    state.accessTokens.clear();
    state.codes.clear();
    state.user = { ...DEFAULT_USER };
    state.expiresIn = 3600;
    state.rotate = true;
    state.tokenInfo.clear();
    state.apiScope = API_SCOPE;
    state.backend.clear();
    state.planner.reset();
    state.chats.clear();
    state.chatPageSize = 20;
    state.todoistFiles.clear();
    todo.reset();
  }

  function backendOf(oid) {
    let account = state.backend.get(oid);
    if (!account) state.backend.set(oid, (account = { log: [], seen: new Set(), captures: [] }));
    return account;
  }

  function issueTokens(scope) {
    const access = token("at");
    state.accessTokens.add(access);
    state.tokenInfo.set(access, { scope: scope ?? "", oid: state.user.id });
    const answer = { token_type: "Bearer", scope, expires_in: state.expiresIn, access_token: access };
    const refresh = token("rt");
    state.refreshTokens.add(refresh);
    answer.refresh_token = refresh;
    return answer;
  }

  const json = (status, body, headers = {}) => ({
    status, headers: { "content-type": "application/json; charset=utf-8", ...headers }, body: JSON.stringify(body),
  });
  const invalidGrant = (description) =>
    json(400, { error: "invalid_grant", error_description: description, error_codes: [70000] });

  function defaultAnswer(req, url, body, bytes) {
    const host = req.headers.host?.replace(/:\d+$/, "");
    const path = url.pathname;
    const stored = state.drive.answer(req.method, url, req.headers, bytes, host);
    if (stored) return stored;
    // Todoist's file host hands a file over only for the owner's API token;
    // without it (or with another) it answers with its sign-in web page, as
    // the real one does.
    if (host === "files.todoist.com" && req.method === "GET") {
      const file = state.todoistFiles.get(path);
      if (!file) return { status: 404, headers: { "content-type": "text/plain" }, body: "not found" };
      if (req.headers.authorization !== `Bearer ${file.token}`) {
        return { status: 200, headers: { "content-type": "text/html; charset=utf-8" }, body: "<!DOCTYPE html><html><body>Log in to Todoist</body></html>" };
      }
      return { status: 200, headers: { "content-type": file.contentType }, body: file.body };
    }
    if (host === "login.microsoftonline.com" && /^\/[^/]*\/oauth2\/v2\.0\/token$/.test(path) && req.method === "POST") {
      const form = new URLSearchParams(body);
      const grant = form.get("grant_type");
      if (grant === "refresh_token") {
        const rt = form.get("refresh_token");
        if (!state.refreshTokens.has(rt)) return invalidGrant("AADSTS70000: The refresh token is not valid.");
        if (state.rotate) state.refreshTokens.delete(rt);
        const answer = issueTokens(form.get("scope"));
        if (!state.rotate) delete answer.refresh_token;
        return json(200, answer);
      }
      if (grant === "authorization_code") {
        const code = state.codes.get(form.get("code"));
        if (!code) return invalidGrant("AADSTS70000: The code is not valid.");
        state.codes.delete(form.get("code"));
        if (s256(form.get("code_verifier") ?? "") !== code.challenge)
          return invalidGrant("AADSTS501481: The code verifier does not match the challenge.");
        if (form.get("redirect_uri") !== code.redirect_uri)
          return invalidGrant("AADSTS70000: The redirect address does not match.");
        return json(200, issueTokens(form.get("scope")));
      }
      return json(400, { error: "unsupported_grant_type" });
    }
    if (host === "login.microsoftonline.com" && /^\/[^/]*\/oauth2\/v2\.0\/authorize$/.test(path) && req.method === "GET") {
      const q = url.searchParams;
      if (q.get("code_challenge_method") !== "S256" || !q.get("code_challenge") || !q.get("redirect_uri"))
        return { status: 400, headers: { "content-type": "text/html" }, body: "<p>bad request</p>" };
      const code = token("code");
      state.codes.set(code, { challenge: q.get("code_challenge"), redirect_uri: q.get("redirect_uri") });
      const location = `${q.get("redirect_uri")}?code=${encodeURIComponent(code)}&state=${encodeURIComponent(q.get("state") ?? "")}`;
      return { status: 302, headers: { location }, body: "" };
    }
    if (host === "graph.microsoft.com" && path === "/v1.0/me" && req.method === "GET") {
      const bearer = (req.headers.authorization ?? "").replace(/^Bearer /, "");
      if (!state.accessTokens.has(bearer))
        return json(401, { error: { code: "InvalidAuthenticationToken", message: "Access token is empty." } });
      return json(200, { "@odata.context": "https://graph.microsoft.com/v1.0/$metadata#users/$entity", ...state.user });
    }
    if (host === "graph.microsoft.com" && url.pathname.startsWith("/v1.0/me/todo/")) {
      const bearer = (req.headers.authorization ?? "").replace(/^Bearer /, "");
      if (!state.accessTokens.has(bearer))
        return json(401, { error: { code: "InvalidAuthenticationToken", message: "Access token is empty." } });
      return todo.answer(req, url, body, json);
    }
    if (host === "backend.vimra.example") return backendAnswer(req, url, body);
    if (host === "graph.microsoft.com") {
      const planned = state.planner.answer(req.method, url, req.headers, body, state.user.id);
      if (planned) return planned;
    }
    const chat = host === "graph.microsoft.com" ? chatAnswer(req, url, body) : null;
    if (chat) return chat;
    return json(404, { error: { code: "itemNotFound", message: `no fake for ${req.method} ${host}${path}` } });
  }

  const CHANGE_FIELDS = ["change_id", "entity_type", "entity_id", "field", "occurred_at"];

  function backendAnswer(req, url, body) {
    const bearer = (req.headers.authorization ?? "").replace(/^Bearer /, "");
    const info = state.tokenInfo.get(bearer);
    if (!info || !state.accessTokens.has(bearer) || !info.scope.split(" ").includes(state.apiScope))
      return json(401, { error: "unauthorized" });
    const account = backendOf(info.oid);
    const path = url.pathname;
    let input = null;
    if (req.method === "POST") {
      try {
        input = JSON.parse(body);
      } catch {
        return json(400, { error: "body is not JSON" });
      }
    }
    if (path === "/api/me" && req.method === "GET")
      return json(200, { display_name: state.user.displayName, version: account.log.length });
    if (path === "/api/changes" && req.method === "POST") {
      const changes = input?.changes;
      if (typeof input?.device_id !== "string" || input.device_id === "" || !Array.isArray(changes) || changes.length > 500)
        return json(400, { error: "device_id and up to 500 changes are required" });
      for (const c of changes) {
        if (typeof c !== "object" || c === null || CHANGE_FIELDS.some((f) => typeof c[f] !== "string")
          || !(c.value === null || typeof c.value === "string"))
          return json(400, { error: "malformed change" });
      }
      let accepted = 0;
      let duplicates = 0;
      for (const c of changes) {
        if (account.seen.has(c.change_id)) {
          duplicates += 1;
          continue;
        }
        account.seen.add(c.change_id);
        accepted += 1;
        account.log.push({
          entity_type: c.entity_type, entity_id: c.entity_id, field: c.field, value: c.value,
          // The service writes times with an offset rather than "Z".
          occurred_at: c.occurred_at.replace(/Z$/, "+00:00"),
          device_id: input.device_id, version: account.log.length + 1,
        });
      }
      return json(200, { accepted, duplicates, version: account.log.length });
    }
    if (path === "/api/changes" && req.method === "GET") {
      const since = Number(url.searchParams.get("since"));
      const limit = Number(url.searchParams.get("limit"));
      if (!Number.isInteger(since) || since < 0 || !Number.isInteger(limit) || limit < 1 || limit > 500)
        return json(400, { error: "since and limit are required" });
      // Versions are positions in the log, from 1.
      const changes = account.log.slice(since, since + limit);
      return json(200, { changes, has_more: since + limit < account.log.length });
    }
    if (path === "/api/captures" && req.method === "GET") return json(200, { captures: account.captures });
    if (path === "/api/captures/ack" && req.method === "POST") {
      if (!Array.isArray(input?.ids)) return json(400, { error: "ids are required" });
      const ids = new Set(input.ids);
      const before = account.captures.length;
      account.captures = account.captures.filter((c) => !ids.has(c.id));
      return json(200, { acked: before - account.captures.length });
    }
    return json(404, { error: `no such route ${req.method} ${path}` });
  }

  // The chats of Planner tasks (beta): a task's chat exists once it was
  // seeded or its first message was posted; messages are listed in the order
  // they were posted, state.chatPageSize to a page; a deletion keeps the
  // message with its deletion time and no content, as Graph does.
  let chatMessageNumber = 0;
  function chatOf(taskId) {
    let chat = state.chats.get(taskId);
    if (!chat) state.chats.set(taskId, (chat = { messages: [] }));
    return chat;
  }
  function chatMessage(fields) {
    chatMessageNumber += 1;
    return {
      id: `AAMkChat${chatMessageNumber}=`,
      messageType: "richTextHtml",
      content: "",
      createdDateTime: new Date().toISOString(),
      createdBy: { user: { id: state.user.id, displayName: state.user.displayName } },
      ...fields,
    };
  }
  function chatAnswer(req, url, body) {
    const match = /^\/beta\/planner\/tasks\/([^/]+)\/messages(?:\/([^/]+))?$/.exec(url.pathname);
    if (!match) return null;
    const bearer = (req.headers.authorization ?? "").replace(/^Bearer /, "");
    if (!state.accessTokens.has(bearer))
      return json(401, { error: { code: "InvalidAuthenticationToken", message: "Access token is empty." } });
    const [, taskId, messageId] = match.map((part) => (part === undefined ? part : decodeURIComponent(part)));
    const notFound = json(404, { error: { code: "NotFound", message: "The requested resource does not exist." } });
    let input = null;
    if (req.method === "POST" || req.method === "PATCH") {
      try {
        input = JSON.parse(body);
      } catch {
        return json(400, { error: { code: "BadRequest", message: "body is not JSON" } });
      }
      if (typeof input?.content !== "string") return json(400, { error: { code: "BadRequest", message: "content is required" } });
    }
    if (messageId === undefined && req.method === "POST") {
      const message = chatMessage({ content: input.content });
      chatOf(taskId).messages.push(message);
      return json(201, message);
    }
    const chat = state.chats.get(taskId);
    if (!chat) return notFound;
    if (messageId === undefined && req.method === "GET") {
      const skip = Number(url.searchParams.get("$skiptoken") ?? "0") || 0;
      const page = chat.messages.slice(skip, skip + state.chatPageSize);
      const answer = { value: page };
      if (skip + state.chatPageSize < chat.messages.length)
        answer["@odata.nextLink"] = `https://graph.microsoft.com/beta/planner/tasks/${encodeURIComponent(taskId)}/messages?$skiptoken=${skip + state.chatPageSize}`;
      return json(200, answer);
    }
    const message = chat.messages.find((m) => m.id === messageId);
    if (!message || message.deletedDateTime) return notFound;
    if (req.method === "PATCH") {
      message.content = input.content;
      message.editedDateTime = new Date().toISOString();
      return { status: 204, headers: {}, body: "" };
    }
    if (req.method === "DELETE") {
      message.content = "";
      message.deletedDateTime = new Date().toISOString();
      return { status: 204, headers: {}, body: "" };
    }
    if (req.method === "GET") return json(200, message);
    return null;
  }

  const server = createServer({ key, cert }, (req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      const url = new URL(req.url, `https://${req.headers.host ?? "localhost"}`);
      const host = (req.headers.host ?? "").replace(/:\d+$/, "");
      // Large bodies are recorded by length only.
      state.requests.push({
        method: req.method, host, path: req.url, headers: req.headers, connection: req.socket.fakesConnection,
        body: body.length <= 65536 ? body : null, bodyLength: Buffer.concat(chunks).length,
      });
      // An answer with `query` ({name: value}) is kept for the request whose
      // query has those values; the others go to any request of the route.
      const queue = state.scripts.get(`${req.method} ${host}${url.pathname}`) ?? [];
      const at = queue.findIndex((a) => !a.query || Object.entries(a.query).every(([k, v]) => url.searchParams.get(k) === String(v)));
      const scripted = at >= 0 ? queue.splice(at, 1)[0] : undefined;
      if (scripted?.hang) {
        hanging.add(res);
        return;
      }
      // "{query:name}" in a scripted header stands for that query value of the
      // request (the sign-in's state, say).
      const fill = (headers) => Object.fromEntries(Object.entries(headers ?? {}).map(([k, v]) =>
        [k, String(v).replace(/\{query:([^}]+)\}/g, (_, name) => encodeURIComponent(url.searchParams.get(name) ?? ""))]));
      // {pass: true} lets one request through to the service's own answer.
      const answer = scripted && !scripted.pass
        ? {
            status: scripted.status ?? 200,
            headers: fill(scripted.headers),
            body: scripted.bodyBytes !== undefined ? Buffer.alloc(scripted.bodyBytes, "x")
              : scripted.bodyBase64 !== undefined ? Buffer.from(scripted.bodyBase64, "base64")
              : typeof scripted.body === "string" ? scripted.body : scripted.body === undefined ? "" : JSON.stringify(scripted.body),
          }
        : defaultAnswer(req, url, body, Buffer.concat(chunks));
      const send = () => {
        if (scripted?.drip) {
          const bytes = Buffer.from(answer.body);
          const step = Math.max(1, scripted.drip.bytes ?? 1);
          res.writeHead(answer.status, { ...answer.headers, "content-length": String(bytes.length) });
          res.flushHeaders();
          let at = 0;
          const timer = setInterval(() => {
            if (res.destroyed || at >= bytes.length) {
              clearInterval(timer);
              dripping.delete(timer);
              if (!res.destroyed) res.end();
              return;
            }
            res.write(bytes.subarray(at, at + step));
            at += step;
          }, scripted.drip.everyMs ?? 500);
          dripping.add(timer);
          res.on("close", () => {
            clearInterval(timer);
            dripping.delete(timer);
          });
          return;
        }
        if (scripted?.cutAfter !== undefined) {
          const bytes = Buffer.from(answer.body);
          res.writeHead(answer.status, { ...answer.headers, "content-length": String(bytes.length) });
          res.write(bytes.subarray(0, scripted.cutAfter), () => res.socket?.destroy());
          return;
        }
        if (scripted?.closeAfter) {
          const socket = res.socket;  // the answer lets go of it when it is sent
          res.on("finish", () => socket?.destroySoon());
        }
        res.writeHead(answer.status, answer.headers);
        if (scripted?.omitLength) {
          // Chunked: no declared length.
          res.write(answer.body);
          res.end();
        } else {
          res.end(answer.body);
        }
      };
      if (scripted?.delayMs) setTimeout(send, scripted.delayMs);
      else send();
    });
  });
  let connections = 0;
  server.on("secureConnection", (socket) => {
    socket.fakesConnection = ++connections;
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;

  return {
    // The stateful drive of the fake Graph (drive.mjs).
    drive: state.drive,
    port,
    caFile: ca,
    state,
    reset,
    // answers: [{status, headers, body, delayMs, hang, drip, cutAfter, closeAfter}], used in order
    script(route, answers) {
      state.scripts.set(route, [...(state.scripts.get(route) ?? []), ...answers]);
    },
    // A file on Todoist's file host at `path`, served only for `token`.
    todoistFile(path, body, token, contentType = "application/octet-stream") {
      state.todoistFiles.set(path, { body: Buffer.from(body), contentType, token });
    },
    // A capture offered to the user `oid` (default: the current user) until acknowledged.
    addCapture(capture, oid = state.user.id) {
      backendOf(oid).captures.push(capture);
    },
    // The backend's change log of the user `oid`.
    backendLog(oid = state.user.id) {
      return backendOf(oid).log;
    },
    // The To Do lists of the fake Graph (tests/fakes/todo.mjs).
    todo,
    // The stateful Planner of the fake Graph (planner.mjs).
    planner: state.planner,
    // The messages of a Planner task's chat (made empty when it has none), to
    // read or change in place; `message(fields)` makes one as Graph lists it.
    chat(taskId) {
      return chatOf(taskId).messages;
    },
    chatMessage,
    // The test network file for a test instance whose folder is `appDir`.
    testNetwork() {
      return { catch_all: `127.0.0.1:${port}`, ca_file: ca };
    },
    close() {
      for (const timer of dripping) clearInterval(timer);
      for (const res of hanging) res.socket?.destroy();
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
