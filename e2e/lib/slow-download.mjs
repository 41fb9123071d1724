// A download source that answers at once but sends its body very slowly, so the toolchain setup sits
// in its first download long enough to be looked at.
import { createServer } from "node:http";

export async function startSlowDownloadServer() {
  const sockets = new Set();
  const timers = new Set();
  const server = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": String(64 * 1024 * 1024) });
    const timer = setInterval(() => res.write(Buffer.alloc(1024)), 250);
    timers.add(timer);
    res.on("close", () => {
      clearInterval(timer);
      timers.delete(timer);
    });
  });
  server.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    async stop() {
      for (const t of timers) clearInterval(t);
      for (const s of sockets) s.destroy();
      await new Promise((r) => server.close(r));
    },
  };
}
