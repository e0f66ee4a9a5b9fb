#!/usr/bin/env python3
"""A small HTTPS server for the update tests.

  /bytes/N          200, N bytes of the pattern i % 251
  /status/N         status N with a short body
  /redirect/PATH    302 to https://update.test/PATH (the same server)
  /away?to=URL      302 to URL
  /cut/N            announces N bytes, sends half, closes
  /files/NAME       the file NAME of --root
Prints the chosen port on its first line.
"""
import argparse
import http.server
import os
import ssl
import sys
import urllib.parse


def pattern(n):
    return bytes(i % 251 for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.split("/", 2)
        kind = parts[1] if len(parts) > 1 else ""
        arg = parts[2] if len(parts) > 2 else ""
        if kind == "bytes":
            self.send_body(200, pattern(int(arg)))
        elif kind == "status":
            self.send_body(int(arg), b"no")
        elif kind == "redirect":
            self.send_response(302)
            self.send_header("Location", "https://update.test/" + arg)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "away":
            to = urllib.parse.parse_qs(url.query)["to"][0]
            self.send_response(302)
            self.send_header("Location", to)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "cut":
            n = int(arg)
            self.send_body(200, pattern(n // 2), length=n)
            self.wfile.flush()
            self.close_connection = True
        elif kind == "files":
            path = os.path.join(ARGS.root, os.path.basename(arg))
            try:
                with open(path, "rb") as f:
                    self.send_body(200, f.read())
            except OSError:
                self.send_body(404, b"missing")
        else:
            self.send_body(404, b"missing")


parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--root", default=".")
ARGS = parser.parse_args()

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(ARGS.cert, ARGS.key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
sys.stdout.close()
server.serve_forever()
