#!/usr/bin/env python3
"""A scripted web server for tests, on 127.0.0.1 (python3 standard library only).

    fake_web_server.py --script SCRIPT.json --log LOG.jsonl --port-file PORTFILE

Binds a free port, writes its number to PORTFILE once it listens, and answers HTTP/1.0 and
HTTP/1.1 requests (any method) from SCRIPT.json, which it reads again at every request so a
test may change the answers between requests:

    {"routes": {"/path": [answer, ...]}, "default": answer}

A route's answers are used in order, one per request, the last one repeating; the count
starts again whenever the script's content changes. A path without a route gets "default",
or 404 when there is none. The query string is not part of the path, but a route may name
query parameters after the path, "/path?OPT=3&ConID=12": it then serves only requests whose
query holds each of them with exactly that (still encoded) value. Of the routes that serve a
request, the one naming the most parameters wins, the first in the script on a tie; a bare
"/path" route serves what no such route does. An answer:

    status     status code (200)
    reason     reason phrase (the standard one for the code)
    body       text, sent as UTF-8          body_b64  exact bytes, base64
    repeat     {"text": t, "count": n}: t repeated n times, sent before the body (big
               bodies without a big script)
    headers    extra header lines {name: value}; Content-Length is added unless given
    stall      seconds to wait after reading the request, before answering
    close      true: close the connection without any answer (after the stall, if any)
    raw_b64    exact bytes to send in place of a whole answer, then close
    trickle    seconds to wait before each byte of the body (a slow server); the status
               line and the headers go at once

Every answer closes the connection. The log gets one JSON line per request, written and
flushed before the answer: {"method", "path", "query", "version", "headers", "body_b64",
"body_latin1"}; repeated headers are joined with ", ".
"""

import argparse
import base64
import http
import json
import os
import socket
import socketserver
import sys
import threading
import time


class State:
    def __init__(self, script_path, log_path):
        self.script_path = script_path
        self.log_path = log_path
        self.lock = threading.Lock()
        self.last_script = None
        self.counters = {}
        self.log = open(log_path, "a", encoding="utf-8")

    @staticmethod
    def route_for(routes, path, query):
        """The script's route key that serves this request, or None."""
        params = set(p for p in query.split("&") if p)
        best, best_count = None, -1
        for key in routes:
            key_path, _, key_query = key.partition("?")
            if key_path != path:
                continue
            wanted = [p for p in key_query.split("&") if p]
            if all(p in params for p in wanted) and len(wanted) > best_count:
                best, best_count = key, len(wanted)
        return best

    def answer_for(self, path, query=""):
        with self.lock:
            try:
                with open(self.script_path, "rb") as f:
                    raw = f.read()
                script = json.loads(raw.decode("utf-8")) if raw.strip() else {}
            except (OSError, ValueError) as e:
                sys.stderr.write("fake_web_server: bad script: %s\n" % e)
                raw, script = None, {}
            if raw != self.last_script:
                self.last_script = raw
                self.counters = {}
            routes = script.get("routes", {})
            key = self.route_for(routes, path, query)
            answers = routes.get(key) if key is not None else None
            if isinstance(answers, dict):
                answers = [answers]
            if answers:
                i = self.counters.get(key, 0)
                self.counters[key] = i + 1
                return answers[min(i, len(answers) - 1)]
            default = script.get("default")
            if default is not None:
                return default
            return {"status": 404, "body": "Not Found"}

    def record(self, entry):
        with self.lock:
            self.log.write(json.dumps(entry, ensure_ascii=True) + "\n")
            self.log.flush()


def read_body(rfile, headers):
    encoding = headers.get("transfer-encoding", "").lower()
    if "chunked" in encoding:
        body = b""
        while True:
            size_line = rfile.readline()
            if not size_line:
                break
            size = int(size_line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                break
            body += rfile.read(size)
            rfile.readline()
        return body
    length = headers.get("content-length")
    if length:
        return rfile.read(int(length))
    return b""


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        state = self.server.state
        request_line = self.rfile.readline(65537)
        if not request_line.strip():
            return
        parts = request_line.decode("latin-1").strip().split()
        method = parts[0] if parts else ""
        target = parts[1] if len(parts) > 1 else "/"
        version = parts[2] if len(parts) > 2 else "HTTP/0.9"
        headers = {}
        lower = {}
        while True:
            line = self.rfile.readline(65537)
            if line in (b"\r\n", b"\n", b""):
                break
            name, _, value = line.decode("latin-1").partition(":")
            name, value = name.strip(), value.strip()
            headers[name] = headers[name] + ", " + value if name in headers else value
            lower[name.lower()] = headers[name]
        if lower.get("expect", "").lower() == "100-continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            self.wfile.flush()
        body = read_body(self.rfile, lower)
        path, _, query = target.partition("?")
        state.record({
            "method": method,
            "path": path,
            "query": query,
            "version": version,
            "headers": headers,
            "body_b64": base64.b64encode(body).decode("ascii"),
            "body_latin1": body.decode("latin-1"),
        })

        answer = state.answer_for(path, query)
        stall = float(answer.get("stall", 0) or 0)
        if stall > 0:
            time.sleep(stall)
        if answer.get("close"):
            return
        if "raw_b64" in answer:
            self.wfile.write(base64.b64decode(answer["raw_b64"]))
            return
        status = int(answer.get("status", 200))
        reason = answer.get("reason")
        if reason is None:
            try:
                reason = http.HTTPStatus(status).phrase
            except ValueError:
                reason = ""
        if "body_b64" in answer:
            payload = base64.b64decode(answer["body_b64"])
        else:
            payload = str(answer.get("body", "")).encode("utf-8")
        repeat = answer.get("repeat")
        if repeat:
            payload = str(repeat["text"]).encode("utf-8") * int(repeat["count"]) + payload
        extra = answer.get("headers", {}) or {}
        out = ("HTTP/1.0 %d %s\r\n" % (status, reason)).encode("latin-1")
        names = {k.lower() for k in extra}
        for name, value in extra.items():
            out += ("%s: %s\r\n" % (name, value)).encode("latin-1")
        if "content-length" not in names:
            out += b"Content-Length: %d\r\n" % len(payload)
        if "connection" not in names:
            out += b"Connection: close\r\n"
        out += b"\r\n"
        trickle = float(answer.get("trickle", 0) or 0)
        if method == "HEAD":
            payload = b""
        if trickle <= 0:
            self.wfile.write(out + payload)
            return
        self.wfile.write(out)
        for i in range(len(payload)):
            time.sleep(trickle)
            self.wfile.write(payload[i:i + 1])

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass  # the client gave up first


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that gives up mid-answer is part of the tests, not an error.
        exc = sys.exc_info()[1]
        if not isinstance(exc, (ConnectionError, socket.timeout, BrokenPipeError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="Scripted web server for tests")
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.state = State(args.script, args.log)
    port = server.server_address[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, args.port_file)

    # A test that crashes cannot stop its server: end with the parent that started it.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
