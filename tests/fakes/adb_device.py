#!/usr/bin/env python3
"""A test device for Debian's adb: the device side of adb's transport on 127.0.0.1.

`adb connect 127.0.0.1:<port>` reaches it without authentication. Of the
optional features it offers only shell_v2, the shell protocol, without which
the client refuses `adb shell -T` ("device only supports allocating a pty");
so shell commands get their exit status and a separate error stream, and
files go over sync v1.
Services:
  shell:getprop <name>       the properties (ro.serialno is --serial, the
                             ro.product ones --model, --product, --device)
  shell:sha256sum <path>...  the digests of files in the device's file system
  shell:app_process -cp <apk> / <class> <args>...
                             the helper: the stream's input and output are
                             handed to --helper byte for byte both ways, its
                             standard error to the error stream, its exit
                             status back; refused unless <apk> was pushed
  sync:                      STAT, SEND (DATA, DONE), QUIT
A path on the device is a path under --root. Every opened service is logged to
--log as one JSON line {"service": "..."}. Other services are refused; other
shell commands fail as a device's shell fails for an unknown program.

Prints "LISTENING <port>" once it listens. Ends on SIGTERM or SIGINT, or when
its standard input ends (the test that started it is gone), stopping its
helpers; a helper left by a device killed outright sees its input end.
"""
import argparse
import hashlib
import json
import os
import queue
import shlex
import signal
import socket
import struct
import subprocess
import threading

A_CNXN = 0x4E584E43
A_AUTH = 0x48545541
AUTH_TOKEN = 1
A_OPEN = 0x4E45504F
A_OKAY = 0x59414B4F
A_WRTE = 0x45545257
A_CLSE = 0x45534C43
VERSION = 0x01000001
MAX_PAYLOAD = 256 * 1024
SYNC_DATA_MAX = 64 * 1024


class Device:
    def __init__(self, args):
        self.args = args
        self.root = os.path.abspath(args.root)
        self.props = {"ro.serialno": args.serial, "ro.product.model": args.model,
                      "ro.product.name": args.product, "ro.product.device": args.device}
        self.log_lock = threading.Lock()
        self.helpers = set()
        self.helpers_lock = threading.Lock()
        self.connections = set()  # for the end: every connection is closed

    def log(self, record):
        if not self.args.log:
            return
        with self.log_lock, open(self.args.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")

    def on_device(self, path):
        return os.path.join(self.root, os.path.normpath("/" + path).lstrip("/"))

    def banner(self):
        return ("device::ro.product.name=%s;ro.product.model=%s;ro.product.device=%s;features=shell_v2" %
                (self.args.product, self.args.model, self.args.device)).encode()

    def stop_helpers(self):
        with self.helpers_lock:
            helpers = list(self.helpers)
        for h in helpers:
            try:
                h.terminate()
            except OSError:
                pass
        for h in helpers:
            try:
                h.wait(timeout=3)
            except subprocess.TimeoutExpired:
                h.kill()
                h.wait()


class Connection:
    """One transport connection from the adb server."""

    def __init__(self, device, sock):
        self.device = device
        self.sock = sock
        self.send_lock = threading.Lock()
        self.streams = {}
        self.streams_lock = threading.Lock()
        self.next_id = 1
        self.max_payload = MAX_PAYLOAD
        self.closed = threading.Event()

    def send(self, command, arg0, arg1, data=b""):
        header = struct.pack("<6I", command, arg0, arg1, len(data), sum(data) & 0xFFFFFFFF, command ^ 0xFFFFFFFF)
        with self.send_lock:
            try:
                self.sock.sendall(header + data)
            except OSError:
                self.closed.set()

    def read_exact(self, n):
        out = bytearray()
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                raise EOFError
            out += chunk
        return bytes(out)

    def run(self):
        try:
            while True:
                command, arg0, arg1, length, _check, magic = struct.unpack("<6I", self.read_exact(24))
                if magic != command ^ 0xFFFFFFFF or length > MAX_PAYLOAD:
                    break
                data = self.read_exact(length) if length else b""
                if not self.dispatch(command, arg0, arg1, data):
                    break
        except (EOFError, OSError):
            pass
        self.close()

    def dispatch(self, command, arg0, arg1, data):
        if command == A_CNXN:
            self.max_payload = max(4096, min(arg1, MAX_PAYLOAD))
            if self.device.args.state == "unauthorized":
                self.send(A_AUTH, AUTH_TOKEN, 0, os.urandom(20))
            elif self.device.args.state == "device":
                self.send(A_CNXN, VERSION, MAX_PAYLOAD, self.device.banner())
        elif command == A_AUTH:
            # No key is ever accepted: a signature gets a new token, and a
            # public key waits for a user who does not come.
            if arg0 == AUTH_TOKEN + 1:
                self.send(A_AUTH, AUTH_TOKEN, 0, os.urandom(20))
        elif command == A_OPEN:
            service = data.rstrip(b"\0").decode("utf-8", "replace")
            self.device.log({"service": service})
            stream = self.open(service, arg0)
            if stream is None:
                self.send(A_CLSE, 0, arg0)
        elif command == A_OKAY:
            stream = self.stream(arg1)
            if stream:
                stream.peer_id = arg0
                stream.okay.release()
        elif command == A_WRTE:
            stream = self.stream(arg1)
            if stream:
                stream.inbound.put(data)
            else:
                self.send(A_CLSE, 0, arg0)
        elif command == A_CLSE:
            stream = self.stream(arg1)
            if stream:
                stream.peer_closed()
        else:
            return False
        return True

    def stream(self, local_id):
        with self.streams_lock:
            return self.streams.get(local_id)

    def open(self, service, peer_id):
        if service.startswith(("shell:", "shell,")):
            kind = ShellStream
        elif service == "sync:":
            kind = SyncStream
        else:
            return None
        with self.streams_lock:
            local_id = self.next_id
            self.next_id += 1
            stream = kind(self, local_id, peer_id, service)
            self.streams[local_id] = stream
        self.send(A_OKAY, local_id, peer_id)
        stream.start()
        return stream

    def forget(self, stream):
        with self.streams_lock:
            self.streams.pop(stream.local_id, None)

    def close(self):
        self.closed.set()
        with self.streams_lock:
            streams = list(self.streams.values())
        for s in streams:
            s.peer_closed()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class Stream:
    """One adb stream: WRTE waits for the peer's OKAY; received bytes are
    acknowledged once the service has taken them."""

    def __init__(self, conn, local_id, peer_id, service):
        self.conn = conn
        self.local_id = local_id
        self.peer_id = peer_id
        self.service = service
        self.okay = threading.Semaphore(0)
        self.inbound = queue.Queue()
        self.lock = threading.Lock()
        self.write_lock = threading.Lock()  # one WRTE in flight at a time
        self.closing = False

    def start(self):
        threading.Thread(target=self.serve_then_close, daemon=True).start()

    def serve_then_close(self):
        try:
            self.serve()
        finally:
            self.close()

    def write(self, data):
        """Sends bytes to the host, a max payload at a time; False once the stream is gone."""
        with self.write_lock:
            for off in range(0, len(data), self.conn.max_payload):
                if self.closing or self.conn.closed.is_set():
                    return False
                self.conn.send(A_WRTE, self.local_id, self.peer_id, data[off:off + self.conn.max_payload])
                while not self.okay.acquire(timeout=0.2):
                    if self.closing or self.conn.closed.is_set():
                        return False
        return True

    def receive(self):
        """The next bytes from the host (acknowledged), or None at the stream's end."""
        data = self.inbound.get()
        if data is None:
            return None
        self.conn.send(A_OKAY, self.local_id, self.peer_id)
        return data

    def close(self):
        with self.lock:
            if self.closing:
                return
            self.closing = True
        self.conn.send(A_CLSE, self.local_id, self.peer_id)
        self.conn.forget(self)
        self.inbound.put(None)
        self.closed()

    def peer_closed(self):
        with self.lock:
            already = self.closing
            self.closing = True
        if not already:
            self.conn.send(A_CLSE, self.local_id, self.peer_id)
        self.conn.forget(self)
        self.inbound.put(None)
        self.closed()

    def closed(self):
        pass


class ShellStream(Stream):
    """A shell command. With the shell protocol ("shell,v2,...:") the stream
    carries packets of one id byte, a 32-bit length and the bytes: 0 input,
    1 output, 2 error output, 3 the exit status, 4 the end of input, 5 a
    window size (ignored); without it, the command's input and output raw."""

    STDIN, STDOUT, STDERR, EXIT, CLOSE_STDIN, WINDOW = range(6)

    def __init__(self, *a):
        super().__init__(*a)
        self.helper = None
        options, _, self.command = self.service[len("shell"):].partition(":")
        self.v2 = "v2" in options.split(",")
        self.pending = bytearray()

    def out(self, data, which=1):
        if not self.v2:
            return self.write(data)
        return self.write(struct.pack("<BI", which, len(data)) + data)

    def finish(self, status):
        if self.v2:
            self.write(struct.pack("<BIB", self.EXIT, 1, status & 0xFF))
        self.close()

    def next_input(self):
        """The command's next input bytes, or None at the end of its input."""
        while True:
            if not self.v2:
                return self.receive()
            while len(self.pending) >= 5:
                which, length = struct.unpack("<BI", self.pending[:5])
                if len(self.pending) < 5 + length:
                    break
                data = bytes(self.pending[5:5 + length])
                del self.pending[:5 + length]
                if which == self.STDIN and data:
                    return data
                if which == self.CLOSE_STDIN:
                    return None
            data = self.receive()
            if data is None:
                return None
            self.pending.extend(data)

    def serve(self):
        device = self.conn.device
        try:
            words = shlex.split(self.command)
        except ValueError:
            words = self.command.split()
        if not words:
            self.out(b"interactive shells are not offered by this device\n", self.STDERR)
            return self.finish(1)
        if words[0] == "getprop" and len(words) == 2:
            self.out((device.props.get(words[1], "") + "\n").encode())
            return self.finish(0)
        if words[0] == "sha256sum" and len(words) >= 2:
            status = 0
            for path in words[1:]:
                try:
                    with open(device.on_device(path), "rb") as f:
                        self.out(("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), path)).encode())
                except OSError:
                    self.out(("sha256sum: %s: No such file or directory\n" % path).encode(), self.STDERR)
                    status = 1
            return self.finish(status)
        if words[0] == "app_process":
            return self.run_helper(words)
        self.out(("/system/bin/sh: %s: inaccessible or not found\n" % words[0]).encode(), self.STDERR)
        self.finish(127)

    def run_helper(self, words):
        device = self.conn.device
        if len(words) < 5 or words[1] != "-cp" or words[3] != "/" or not os.path.isfile(device.on_device(words[2])):
            self.out(b"Error: Could not find or load main class\n", self.STDERR)
            return self.finish(1)
        if not device.args.helper:
            self.out(b"Error: no helper on this device\n", self.STDERR)
            return self.finish(1)
        try:
            helper = subprocess.Popen([device.args.helper] + words[5:], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
        except OSError as e:
            self.out(("app_process: %s\n" % e).encode(), self.STDERR)
            return self.finish(1)
        with self.lock:
            self.helper = helper
            gone = self.closing
        with device.helpers_lock:
            device.helpers.add(helper)
        if gone:
            self.closed()

        def feed():
            while True:
                data = self.next_input()
                if data is None:
                    break
                try:
                    view = memoryview(data)
                    while view:
                        view = view[os.write(helper.stdin.fileno(), view):]
                except OSError:
                    break
            try:
                helper.stdin.close()
            except OSError:
                pass

        def errors():
            while True:
                chunk = os.read(helper.stderr.fileno(), 65536)
                if not chunk:
                    break
                if self.v2:
                    self.out(chunk, self.STDERR)

        threading.Thread(target=feed, daemon=True).start()
        errors_thread = threading.Thread(target=errors, daemon=True)
        errors_thread.start()
        while True:
            chunk = os.read(helper.stdout.fileno(), 65536)
            if not chunk or not self.out(chunk):
                break
        status = helper.wait()
        errors_thread.join(timeout=1)
        with device.helpers_lock:
            device.helpers.discard(helper)
        self.finish(status if status >= 0 else 128 - status)

    def closed(self):
        # The host closed the stream, or the device is going away: the
        # helper's input ends, and one that does not leave is stopped.
        with self.lock:
            helper = self.helper
        if helper is None:
            return

        def end():
            try:
                helper.stdin.close()
            except OSError:
                pass
            try:
                helper.wait(timeout=2)
            except subprocess.TimeoutExpired:
                helper.terminate()

        threading.Thread(target=end, daemon=True).start()


class SyncStream(Stream):
    def serve(self):
        buf = bytearray()
        sending = None  # (path, mode, bytearray) while a SEND is in progress

        def record():
            while len(buf) < 8:
                data = self.receive()
                if data is None:
                    return None
                buf.extend(data)
            ident, length = bytes(buf[:4]), struct.unpack("<I", buf[4:8])[0]
            body_len = 0 if ident == b"DONE" else length
            if ident not in (b"DATA", b"DONE", b"SEND", b"STAT", b"LIST", b"RECV", b"QUIT") or body_len > SYNC_DATA_MAX + 1024:
                return ident, length, None
            while len(buf) < 8 + body_len:
                data = self.receive()
                if data is None:
                    return None
                buf.extend(data)
            body = bytes(buf[8:8 + body_len])
            del buf[:8 + body_len]
            return ident, length, body

        while True:
            r = record()
            if r is None:
                break
            ident, length, body = r
            if body is None:
                self.fail("unknown request")
                break
            if sending is not None:
                if ident == b"DATA":
                    sending[2].extend(body)
                    continue
                if ident == b"DONE":
                    path, mode, content = sending
                    sending = None
                    if self.store(path, mode, content, length):
                        self.write(b"OKAY" + struct.pack("<I", 0))
                    continue
                self.fail("expected DATA or DONE")
                break
            if ident == b"STAT":
                self.write(b"STAT" + self.stat(body.decode("utf-8", "replace")))
            elif ident == b"SEND":
                spec = body.decode("utf-8", "replace")
                path, _, mode = spec.rpartition(",")
                sending = (path, int(mode) if mode.isdigit() else 0o644, bytearray())
            elif ident == b"QUIT":
                break
            else:
                self.fail("%s is not offered by this device" % ident.decode("ascii", "replace"))
                break
        self.close()

    def fail(self, message):
        text = message.encode()
        self.write(b"FAIL" + struct.pack("<I", len(text)) + text)

    def stat(self, path):
        try:
            st = os.stat(self.conn.device.on_device(path))
            return struct.pack("<3I", st.st_mode & 0xFFFFFFFF, st.st_size & 0xFFFFFFFF, int(st.st_mtime) & 0xFFFFFFFF)
        except OSError:
            return struct.pack("<3I", 0, 0, 0)

    def store(self, path, mode, content, mtime):
        target = self.conn.device.on_device(path)
        try:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(content + (b"~" if self.conn.device.args.alter_pushes else b""))
            os.chmod(target, mode & 0o777)
            os.utime(target, (mtime, mtime))
        except OSError as e:
            self.fail("couldn't create file: %s" % e.strerror)
            return False
        return True


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--root", required=True, help="the device's file system")
    p.add_argument("--serial", default="VELMORA0TEST", help="ro.serialno")
    p.add_argument("--model", default="Velmora_Test_Tab")
    p.add_argument("--product", default="velmora_test")
    p.add_argument("--device", default="velmora_test")
    p.add_argument("--helper", help="the program that app_process starts")
    p.add_argument("--log", help="a file for one JSON line per opened service")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--state", choices=("device", "unauthorized", "offline"), default="device",
                   help="unauthorized: asks for a key it never accepts; offline: never answers the host")
    p.add_argument("--alter-pushes", action="store_true", help="stores every pushed file with one byte more")
    args = p.parse_args()

    device = Device(args)
    os.makedirs(device.root, exist_ok=True)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(4)
    done = threading.Event()

    def accept():
        while not done.is_set():
            try:
                sock, _ = server.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn = Connection(device, sock)
            device.connections.add(conn)
            threading.Thread(target=conn.run, daemon=True).start()

    def watch_stdin():
        try:
            while os.read(0, 4096):
                pass
        except OSError:
            pass
        done.set()

    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    threading.Thread(target=accept, daemon=True).start()
    threading.Thread(target=watch_stdin, daemon=True).start()
    print("LISTENING %d" % server.getsockname()[1], flush=True)
    while not done.wait(0.2):
        pass
    server.close()
    for conn in list(device.connections):
        conn.close()
    device.stop_helpers()


if __name__ == "__main__":
    main()
