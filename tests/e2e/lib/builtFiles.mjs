// Serving a built page (vite's output folder) from a loopback server.
import { existsSync, readFileSync } from "node:fs";
import { extname, join, normalize, sep } from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
};

// Answers `path` with the file of that name in `root` ("/" gives `index`);
// a name outside the folder or a missing file gets 404.
export function sendBuiltFile(res, root, path, index) {
  const file = normalize(join(root, path === "/" ? index : path));
  if (!file.startsWith(root + sep) || !existsSync(file)) {
    res.statusCode = 404;
    return res.end();
  }
  res.setHeader("content-type", TYPES[extname(file)] ?? "application/octet-stream");
  res.end(readFileSync(file));
}
