#!/usr/bin/env python3
"""Drives a real `talven --serve` with the full-size abuse of its loopback IPC server and prints, for each
attack, the server's peak memory, memory still held afterwards, peak threads, CPU use, and the longest
stall seen by another client (a WebSocket client making one small call after another, and for the
descriptor attack also new connections). Prints figures; asserts nothing. Usage (scripts/abuse.sh runs
it): abuse.py <talven executable> [attack ...]; attacks: calls, json, body, fds (default: all)."""

import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

PAGE = 4096


# --------------------------------------------------------------------------------------------------
# A minimal WebSocket client (RFC 6455, text frames, answers pings): only the standard library here.
class Ws:
    def __init__(self, port, token, timeout=60, query=""):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (
                f"GET /ipc?token={token}{query} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n"
            ).encode()
        )
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed during handshake")
            head += chunk
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError(head.split(b"\r\n")[0].decode())
        self.buffer = head.split(b"\r\n\r\n", 1)[1]
        self.lock = threading.Lock()

    def _frame(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | n)
        elif n < 65536:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, n)
        if n > (1 << 20):  # masking big payloads in Python is slow: use a zero mask (still valid)
            mask = b"\0\0\0\0"
            return head + mask + payload
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        return head + mask + masked

    def send_text(self, text):
        data = self._frame(0x1, text.encode() if isinstance(text, str) else text)
        with self.lock:
            self.sock.sendall(data)

    def _read_exact(self, n):
        out = bytearray(n)
        view = memoryview(out)
        got = min(n, len(self.buffer))
        view[:got] = self.buffer[:got]
        self.buffer = self.buffer[got:]
        while got < n:
            k = self.sock.recv_into(view[got:], n - got)
            if k == 0:
                raise ConnectionError("closed")
            got += k
        return bytes(out)

    def recv_text(self):
        return self.recv()[1]

    def recv(self):
        """The next message as (opcode of its first frame, payload): 1 for text, 2 for binary."""
        parts = []
        first_opcode = None
        while True:
            b0, b1 = self._read_exact(2)
            n = b1 & 0x7F
            if n == 126:
                (n,) = struct.unpack("!H", self._read_exact(2))
            elif n == 127:
                (n,) = struct.unpack("!Q", self._read_exact(8))
            payload = self._read_exact(n)
            opcode = b0 & 0x0F
            if opcode == 0x9:  # ping: answer
                with self.lock:
                    self.sock.sendall(self._frame(0xA, payload))
                continue
            if opcode == 0x8:
                raise ConnectionError("closed by server")
            if opcode in (0x1, 0x2, 0x0):
                if first_opcode is None:
                    first_opcode = opcode
                parts.append(payload)
                if b0 & 0x80:  # the last fragment
                    return first_opcode, b"".join(parts)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def post(port, token, cmd, body, timeout=120):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    data = body.encode() if isinstance(body, str) else body
    s.sendall(
        (
            f"POST /ipc/{cmd} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(data)}\r\nConnection: close\r\n\r\n"
        ).encode()
        + data
    )
    out = b""
    while True:
        chunk = s.recv(1 << 16)
        if not chunk:
            break
        out += chunk
    s.close()
    return out


# --------------------------------------------------------------------------------------------------
class Sampler:
    """Samples the server's resident memory, threads and CPU time every 10 ms."""

    def __init__(self, pid):
        self.pid = pid
        self.peak_rss = 0
        self.peak_threads = 0
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)

    def status(self):
        rss = threads = 0
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1]) * 1024
                elif line.startswith("Threads:"):
                    threads = int(line.split()[1])
        return rss, threads

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def run(self):
        while not self.stop:
            try:
                rss, threads = self.status()
            except OSError:
                return
            self.peak_rss = max(self.peak_rss, rss)
            self.peak_threads = max(self.peak_threads, threads)
            time.sleep(0.01)

    def __enter__(self):
        self.peak_rss, self.peak_threads = self.status()
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop = True
        self.thread.join()


class Probe:
    """Another client: one small call after another on its own WebSocket (or each on a new connection); the
    stall is the longest time between two answered calls."""

    def __init__(self, port, token, new_connections=False):
        self.port, self.token, self.new_connections = port, token, new_connections
        self.longest = 0.0
        self.last_ok = time.monotonic()
        self.failures = 0
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)

    def one_call(self, ws, n):
        ws.send_text(json.dumps({"id": n, "cmd": "list_projects", "args": {}}))
        while True:
            reply = json.loads(ws.recv_text())
            if reply.get("id") == n:
                return reply

    def run(self):
        ws = None if self.new_connections else Ws(self.port, self.token)
        n = 0
        self.last_ok = time.monotonic()
        while not self.stop:
            n += 1
            try:
                if self.new_connections:
                    c = Ws(self.port, self.token, timeout=60)
                    self.one_call(c, n)
                    c.close()
                else:
                    self.one_call(ws, n)
                now = time.monotonic()
                self.longest = max(self.longest, now - self.last_ok)
                self.last_ok = now
            except (OSError, ConnectionError, ValueError):
                self.failures += 1
                if not self.new_connections:
                    try:
                        ws = Ws(self.port, self.token)
                    except (OSError, ConnectionError):
                        pass
            time.sleep(0.02)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop = True
        self.thread.join(timeout=120)
        self.longest = max(self.longest, time.monotonic() - self.last_ok)


class Server:
    def __init__(self, binary, root, nofile=None):
        self.root = root
        data = os.path.join(root, "data")
        os.makedirs(data, exist_ok=True)
        self.token = "ab" * 32
        ready = os.path.join(root, "ready.json")
        env = dict(os.environ, TALVEN_DATA_DIR=data, TALVEN_HOME=os.path.join(root, "home"), TALVEN_IPC_TOKEN=self.token,
                   HOME=os.path.join(root, "home"), TMPDIR=root)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        argv = [binary, "--serve", "--ready-file", ready]
        if nofile:
            argv = ["prlimit", f"--nofile={nofile}:{nofile}", "--"] + argv
        self.log = open(os.path.join(root, "server.out"), "wb")
        self.proc = subprocess.Popen(argv, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while True:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("server did not start")
            try:
                with open(ready) as f:
                    self.port = json.load(f)["port"]
                break
            except (OSError, ValueError, KeyError):
                time.sleep(0.05)
        self.pid = self.proc.pid

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def mb(n):
    return f"{n / (1 << 20):.0f} MB"


def report(name, sampler, probe, held_rss, extra=""):
    stall = f"{probe.longest * 1000:.0f} ms" + (f" ({probe.failures} failed)" if probe.failures else "")
    print(f"{name:6} peak {mb(sampler.peak_rss):>8}  held after {mb(held_rss):>8}  threads {sampler.peak_threads:4}  "
          f"longest stall of another client {stall}{extra}", flush=True)


def settle(sampler, seconds=3):
    time.sleep(seconds)
    return sampler.status()[0]


# --------------------------------------------------------------------------------------------------
def attack_calls(server):
    """300 load_emergency_data calls of a 10 MB item on one WebSocket (about 22 KB sent)."""
    item = json.dumps({"filename": "big", "data": "x" * 10_000_000})
    reply = post(server.port, server.token, "save_emergency_data", item)
    assert b"200 OK" in reply.split(b"\r\n")[0], reply[:200]
    ws = Ws(server.port, server.token, timeout=600)
    with Sampler(server.pid) as s, Probe(server.port, server.token) as p:
        def send_all():
            try:
                for i in range(300):
                    ws.send_text(json.dumps({"id": i, "cmd": "load_emergency_data", "args": {"filename": "big"}}))
            except OSError:
                pass

        # Sent from a thread of its own while the answers are read, as a client that wants them would.
        sender = threading.Thread(target=send_all, daemon=True)
        sender.start()
        answered = refused = 0
        dropped = ""
        try:
            while answered + refused < 300:
                r = json.loads(ws.recv_text())
                if "id" not in r:
                    continue  # an event
                if "ok" in r:
                    answered += 1
                else:
                    refused += 1
        except (OSError, ConnectionError) as e:
            dropped = f", then the server dropped the connection ({e})"
        held = settle(s)
    ws.close()
    report("calls", s, p, held, f"  ({answered} answered, {refused} refused{dropped})")


def attack_json(server):
    """Two 60 MiB requests of empty objects at once."""
    n = (60 << 20) // 3
    body = b'{"id":1,"cmd":"list_projects","args":[' + b",".join([b"{}"] * n) + b"]}"
    socks = [Ws(server.port, server.token, timeout=600) for _ in range(2)]
    with Sampler(server.pid) as s, Probe(server.port, server.token) as p:
        threads = [threading.Thread(target=w.send_text, args=(body,)) for w in socks]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        answers = []
        for w in socks:
            while True:
                frame = w.recv_text()
                if frame.startswith(b'{"id"'):
                    answers.append(frame[:120].decode(errors="replace"))
                    break
        held = settle(s)
    for w in socks:
        w.close()
    report("json", s, p, held, f"  (answer: {answers[0][:90]})")


def attack_body(server):
    """Eight POSTs announcing and sending 60 MB without a token."""
    body = b"x" * (60_000_000)

    def one(results, i):
        try:
            c = socket.create_connection(("127.0.0.1", server.port), timeout=120)
            c.sendall(
                (
                    f"POST /ipc/list_projects HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                    f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n"
                ).encode()
            )
            try:
                c.sendall(body)
            except OSError:
                pass
            results[i] = c.recv(64).split(b"\r\n")[0].decode(errors="replace")
            c.close()
        except OSError as e:
            results[i] = str(e)

    with Sampler(server.pid) as s, Probe(server.port, server.token) as p:
        results = [None] * 8
        threads = [threading.Thread(target=one, args=(results, i)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        held = settle(s)
    report("body", s, p, held, f"  (answers: {sorted(set(str(r) for r in results))})")


def attack_fds(server):
    """1100 idle connections under a 1024-descriptor limit."""
    idle = []
    with Sampler(server.pid) as s, Probe(server.port, server.token, new_connections=True) as p:
        cpu0, t0 = s.cpu_seconds(), time.monotonic()
        for _ in range(1100):
            try:
                c = socket.socket()
                c.setblocking(False)
                c.connect_ex(("127.0.0.1", server.port))
                idle.append(c)
            except OSError:
                break
        time.sleep(10)
        cpu = (s.cpu_seconds() - cpu0) / (time.monotonic() - t0) * 100
        for c in idle:
            c.close()
        held = settle(s)
    report("fds", s, p, held, f"  (server CPU {cpu:.0f} % while held)")


ATTACKS = {"calls": attack_calls, "json": attack_json, "body": attack_body, "fds": attack_fds}


def main():
    import resource

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))  # our own 1100 sockets
    binary = sys.argv[1]
    chosen = sys.argv[2:] or list(ATTACKS)
    root = tempfile.mkdtemp(prefix="talven-abuse-")
    try:
        for name in chosen:
            folder = os.path.join(root, name)
            server = Server(binary, folder, nofile=1024 if name == "fds" else None)
            try:
                ATTACKS[name](server)
            finally:
                server.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
