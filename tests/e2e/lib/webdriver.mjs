// A small W3C WebDriver client over fetch, and WebKitWebDriver on a loopback
// port. Every request carries its own time limit.
import { execFileSync, spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { createServer } from "node:net";

import { Output, stopChild, track } from "./processes.mjs";
import { waitFor } from "./wait.mjs";

export const DRIVER_BIN = "/usr/bin/WebKitWebDriver";

export class WebDriverError extends Error {
  constructor(method, path, status, error, message) {
    super(`${method} ${path}: ${error}${message ? `: ${message}` : ""} (HTTP ${status})`);
    this.status = status;
    this.error = error;
  }
}

export class WebDriverClient {
  constructor(baseUrl, { timeoutMs = 15_000 } = {}) {
    this.baseUrl = baseUrl;
    this.timeoutMs = timeoutMs;
  }

  async request(method, path, body, { timeoutMs = this.timeoutMs } = {}) {
    let response;
    let text;
    try {
      response = await fetch(this.baseUrl + path, {
        method,
        headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(timeoutMs),
      });
      text = await response.text();
    } catch (e) {
      const why = e.name === "TimeoutError" ? `no answer within ${timeoutMs} ms` : (e.cause?.message ?? e.message);
      throw new Error(`${method} ${path}: ${why}`, { cause: e });
    }
    let value;
    try {
      value = JSON.parse(text).value;
    } catch {
      throw new WebDriverError(method, path, response.status, "unreadable answer", text.slice(0, 200));
    }
    // Errors come with an HTTP error status; a script may well answer an
    // object with an "error" field of its own.
    if (!response.ok)
      throw new WebDriverError(method, path, response.status, value?.error ?? "error", value?.message);
    return value;
  }

  async newSession(alwaysMatch, { timeoutMs = 30_000 } = {}) {
    const value = await this.request("POST", "/session", { capabilities: { alwaysMatch } }, { timeoutMs });
    return new Session(this, value.sessionId, value.capabilities);
  }
}

export class Session {
  constructor(client, id, capabilities) {
    this.client = client;
    this.id = id;
    this.capabilities = capabilities;
  }

  #call(method, path, body, options) {
    return this.client.request(method, `/session/${this.id}${path}`, body, options);
  }

  url() {
    return this.#call("GET", "/url");
  }

  title() {
    return this.#call("GET", "/title");
  }

  windowHandle() {
    return this.#call("GET", "/window");
  }

  windowHandles() {
    return this.#call("GET", "/window/handles");
  }

  switchToWindow(handle) {
    return this.#call("POST", "/window", { handle });
  }

  // `script` is a function body; its arguments are `args`.
  execute(script, ...args) {
    return this.#call("POST", "/execute/sync", { script, args });
  }

  // As execute, with a callback as the last argument that settles the call.
  executeAsync(script, ...args) {
    return this.#call("POST", "/execute/async", { script, args });
  }

  // Elements by CSS selector; an element is the driver's reference object.
  findElement(css) {
    return this.#call("POST", "/element", { using: "css selector", value: css });
  }

  findElements(css) {
    return this.#call("POST", "/elements", { using: "css selector", value: css });
  }

  click(element) {
    return this.#call("POST", `/element/${elementId(element)}/click`, {});
  }

  sendKeys(element, text) {
    return this.#call("POST", `/element/${elementId(element)}/value`, { text });
  }

  // Input as a user gives it: pointer moves and presses, key presses.
  performActions(actions) {
    return this.#call("POST", "/actions", { actions });
  }

  releaseActions() {
    return this.#call("DELETE", "/actions");
  }

  // The page's visible part as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.#call("GET", "/screenshot"), "base64");
  }

  delete({ timeoutMs = 10_000 } = {}) {
    return this.client.request("DELETE", `/session/${this.id}`, undefined, { timeoutMs });
  }
}

// The W3C name of an element reference's id.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const elementId = (element) => (typeof element === "string" ? element : element[ELEMENT]);

// Key values of the W3C actions for keys that have no character.
export const KEYS = { escape: "\uE00C", tab: "\uE004", enter: "\uE007", shift: "\uE008", control: "\uE009", space: " " };

function freeLoopbackPort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts WebKitWebDriver with `env` (which the browser it launches inherits)
// and waits until it reports ready. The port is picked free just before the
// start; should another process take it meanwhile, the driver ends and the
// next port is tried.
export async function startDriver({ env, timeoutMs = 10_000, attempts = 3 } = {}) {
  accessSync(DRIVER_BIN, constants.X_OK);
  let lastError;
  for (let attempt = 0; attempt < attempts; attempt++) {
    const port = await freeLoopbackPort();
    const proc = spawn(DRIVER_BIN, [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    const untrack = track(proc.pid);
    const stdout = new Output().attach(proc.stdout);
    const stderr = new Output().attach(proc.stderr);
    const client = new WebDriverClient(`http://127.0.0.1:${port}`);
    try {
      const outcome = await waitFor(
        async () => {
          if (proc.exitCode !== null || proc.signalCode !== null) return "ended";
          const status = await client.request("GET", "/status", undefined, { timeoutMs: 1000 });
          return status.ready === true && "ready";
        },
        { timeoutMs, intervalMs: 50, what: "WebKitWebDriver to be ready" },
      );
      if (outcome === "ready") {
        return {
          client,
          process: proc,
          stdout,
          stderr,
          async stop() {
            await stopChild(proc);
            untrack();
          },
        };
      }
      lastError = new Error(`WebKitWebDriver ended at start on port ${port}: ${stderr.text.trim()}`);
    } catch (e) {
      lastError = e;
    }
    await stopChild(proc);
    untrack();
  }
  throw lastError;
}

// The MiniBrowser that the WebKitGTK package ships, for checks that need the
// engine but not the program.
export function miniBrowserPath() {
  try {
    const listed = execFileSync("dpkg", ["-L", "libwebkit2gtk-4.1-0"], { encoding: "utf8" });
    const found = listed.split("\n").find((line) => line.endsWith("/MiniBrowser"));
    if (found) return found;
  } catch {
    // Not a Debian system: the usual place below.
  }
  return "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
}
