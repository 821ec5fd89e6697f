#!/usr/bin/env python3
"""A misbehaving web server for tests, on 127.0.0.1 (python3 standard library only).

    hostile_server.py --port-file PORTFILE [--hold SECONDS] [--endless-bytes N]

Listens on one free port per behaviour and writes them to PORTFILE as one JSON object
{behaviour: port} once all listen. Each connection on a port gets that behaviour:

    stall         accepts, reads nothing, sends nothing
    head_stall    reads the request, sends a 200 status line and headers, then nothing
    slow_body     200 with a body of "x" at 2 bytes per second, no line break
    endless       200 without Content-Length and an endless body of "x", written as fast as
                  the socket takes it
    line_endless  200 with "2.3.0.1\\r\\n" and then an endless body, as fast as it goes
    reset         200 announcing 100000 bytes, sends 1000, then resets the connection
    cut_short     200 announcing 100 bytes, sends 10, then closes normally
    not_http      answers the request with a line that is no HTTP status line, then closes

Whatever waits (stall, head_stall, slow_body) gives up after --hold seconds (60) and closes,
so a client without a limit ends in a visible way rather than never. In the same way an
endless body stops after --endless-bytes (256 MiB, far past any cap a client sets) and the
connection closes: a client without a cap then gets a whole answer, in bounded memory, where
a client with one fails on its cap. Counts of served connections per behaviour are appended
to PORTFILE + ".log" as "behaviour\\n" lines. The server ends with the process that started
it.
"""

import argparse
import json
import os
import socket
import struct
import sys
import threading
import time

BEHAVIOURS = ["stall", "head_stall", "slow_body", "endless", "line_endless", "reset",
              "cut_short", "not_http"]

CHUNK = b"x" * 65536


def read_request(conn):
    """Reads up to the end of the headers and the announced body, whatever it is."""
    conn.settimeout(10)
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 1 << 20:
        part = conn.recv(65536)
        if not part:
            return
        data += part
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(rest) < length:
        part = conn.recv(65536)
        if not part:
            return
        rest += part
    conn.settimeout(None)


def serve(behaviour, conn, hold, endless_bytes):
    if behaviour == "stall":
        time.sleep(hold)
        return
    read_request(conn)
    if behaviour == "head_stall":
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n")
        time.sleep(hold)
    elif behaviour == "slow_body":
        conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
        end = time.monotonic() + hold
        while time.monotonic() < end:
            conn.sendall(b"x")
            time.sleep(0.5)
    elif behaviour in ("endless", "line_endless"):
        conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
        if behaviour == "line_endless":
            conn.sendall(b"2.3.0.1\r\n")
        sent = 0
        while sent < endless_bytes:
            conn.sendall(CHUNK)
            sent += len(CHUNK)
    elif behaviour == "reset":
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"y" * 1000)
        time.sleep(0.2)
        # Linger on with a zero time-out: close() sends a reset instead of a normal close.
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    elif behaviour == "cut_short":
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
    elif behaviour == "not_http":
        conn.sendall(b"SSH-2.0-nothing to see here\r\n")


def handle(behaviour, conn, hold, endless_bytes, log_path, log_lock):
    with log_lock:
        with open(log_path, "a") as log:
            log.write(behaviour + "\n")
    try:
        serve(behaviour, conn, hold, endless_bytes)
    except OSError:
        pass  # the client gave up first
    finally:
        try:
            conn.close()
        except OSError:
            pass


def listen(behaviour, hold, endless_bytes, log_path, log_lock):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)

    def accept_loop():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=handle,
                             args=(behaviour, conn, hold, endless_bytes, log_path, log_lock),
                             daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return server.getsockname()[1]


def main():
    parser = argparse.ArgumentParser(description="Misbehaving web server for tests")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--hold", type=float, default=60.0)
    parser.add_argument("--endless-bytes", type=int, default=256 << 20)
    args = parser.parse_args()

    log_lock = threading.Lock()
    log_path = args.port_file + ".log"
    ports = {b: listen(b, args.hold, args.endless_bytes, log_path, log_lock) for b in BEHAVIOURS}
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump(ports, f)
    os.replace(tmp, args.port_file)

    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    sys.exit(0)


if __name__ == "__main__":
    main()
