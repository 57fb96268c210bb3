#!/usr/bin/env python3
"""Loopback HTTPS server (with a plain-HTTP twin) for the update transfer tests.

Usage: https_test_server.py CERT KEY ROUTES LOG LIFETIME_SECONDS

Listens on 127.0.0.1 on two free ports, prints "ports <https> <http>" and then
answers every GET from ROUTES, a JSON object keyed by the request target (path
with its query):

  {"status": 200,            HTTP status (default 200)
   "body": "text",           body text (default empty), sent "repeat" times
   "repeat": 1,
   "length": "auto",         Content-Length: "auto" (the real length), "none"
                             (no header; the connection end marks the end of
                             the body), or a number (announced, whatever is sent)
   "headers": {"Location": "{https}/next"},
                             extra headers
In bodies and headers, {https} and {http} stand for the two servers' own base
addresses ("https://127.0.0.1:<port>").
   "delay": 0,               seconds to wait before answering
   "rate": 0,                bytes per second the body is sent at, one byte
                             at a time (0: all at once), as a server that
                             drips its answer
   "head_rate": 0}           the same for the status line and the headers


An unknown target gets a 404 with an empty body. Every request is appended to
LOG as "<scheme> <target> <Accept header>". The server ends by itself when its
standard input closes (the test that started it is gone) or after
LIFETIME_SECONDS, whichever comes first.
"""

import http.server
import json
import os
import ssl
import sys
import threading
import time


def main():
    cert, key, routes_path, log_path, lifetime = sys.argv[1:6]
    with open(routes_path, encoding="utf-8") as f:
        routes = json.load(f)
    log_lock = threading.Lock()
    bases = {}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"
        scheme = "https"

        def log_message(self, *args):
            pass

        def drip(self, data, rate):
            """Sends data one byte at a time, rate bytes a second; False once the client gave up."""
            view = memoryview(data)
            try:
                for start in range(len(data)):
                    time.sleep(1.0 / rate)
                    self.wfile.write(view[start:start + 1])
                    self.wfile.flush()
            except OSError:
                return False
            return True

        def do_GET(self):
            with log_lock, open(log_path, "a", encoding="utf-8") as log:
                log.write("%s %s %s\n" % (self.scheme, self.path, self.headers.get("Accept", "-")))
            route = routes.get(self.path)
            if route is None:
                route = {"status": 404}
            time.sleep(float(route.get("delay", 0)))
            text = route.get("body", "").replace("{https}", bases["https"]).replace("{http}", bases["http"])
            body = (text * int(route.get("repeat", 1))).encode("utf-8")
            self.send_response(int(route.get("status", 200)))
            for name, value in route.get("headers", {}).items():
                value = value.replace("{https}", bases["https"]).replace("{http}", bases["http"])
                self.send_header(name, value)
            length = route.get("length", "auto")
            if length == "auto":
                self.send_header("Content-Length", str(len(body)))
            elif length != "none":
                self.send_header("Content-Length", str(int(length)))
            self.send_header("Connection", "close")
            head_rate = float(route.get("head_rate", 0))
            if head_rate > 0:
                self._headers_buffer.append(b"\r\n")
                head = b"".join(self._headers_buffer)
                self._headers_buffer = []
                if not self.drip(head, head_rate):
                    return
            else:
                self.end_headers()
            view = memoryview(body)
            rate = float(route.get("rate", 0))
            if rate > 0:
                self.wfile.flush()
                self.drip(body, rate)
                return
            for start in range(0, len(body), 65536):
                self.wfile.write(view[start:start + 65536])

    class PlainHandler(Handler):
        scheme = "http"

    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PlainHandler)
    bases["https"] = "https://127.0.0.1:%d" % secure.server_address[1]
    bases["http"] = "http://127.0.0.1:%d" % plain.server_address[1]
    for server in (secure, plain):
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()

    print("ports %d %d" % (secure.server_address[1], plain.server_address[1]), flush=True)

    def watch_stdin():
        while sys.stdin.buffer.read(1024):
            pass
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Event().wait(float(lifetime))
    os._exit(0)


if __name__ == "__main__":
    main()
