#!/usr/bin/env python3
"""A local RFC 3161 time-stamp server for the release check.

    time_stamp_server.py <openssl ts configuration> <port file>

Listens on 127.0.0.1 at a free port, writes the port into <port file> once it listens, and
answers every POSTed time-stamp query with `openssl ts -reply` under the given configuration
(its TSA certificate and key). Runs until it is ended.
"""
import http.server
import os
import subprocess
import sys
import tempfile


class TimeStampHandler(http.server.BaseHTTPRequestHandler):
    configuration = ""

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as folder:
            query_file = os.path.join(folder, "query.tsq")
            reply_file = os.path.join(folder, "reply.tsr")
            with open(query_file, "wb") as file:
                file.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", self.configuration,
                                   "-queryfile", query_file, "-out", reply_file], capture_output=True)
            if made.returncode != 0:
                self.send_error(400, made.stderr.decode(errors="replace").strip())
                return
            with open(reply_file, "rb") as file:
                reply = file.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    TimeStampHandler.configuration = sys.argv[1]
    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampHandler)
    with open(sys.argv[2] + ".partial", "w", encoding="utf-8") as port_file:
        port_file.write(str(server.server_address[1]))
    os.replace(sys.argv[2] + ".partial", sys.argv[2])
    server.serve_forever()


if __name__ == "__main__":
    main()
