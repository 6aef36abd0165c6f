"""The local bootstrap service's "cut" fault: nginx hands it the requests for a file while the file's
mark exists, and it answers them as nginx itself would (ETag, Last-Modified, a Range honoured unless
If-Range names another version, or unless the mark says to ignore ranges), but ends the connection after
a given number of body bytes. The mark ("<state>/cut/files/<name>": "<bytes> <requests> [OPTION]")
counts the requests down and is removed after the last one, so nginx serves the file whole again. An
option lasts until the fault ends: ignore-ranges (every answer is the whole file), ignore-if-range (a
Range is honoured whatever If-Range names), wrong-rest (a 206 with the right headers carries the file's
beginning in place of the range) or unavailable (every answer is 503).

    cut-server.py STATE_FOLDER
listens on STATE_FOLDER/cut.sock until it is ended.
"""
import email.utils
import os
import socketserver
import sys
from http.server import BaseHTTPRequestHandler

STATE = os.path.abspath(sys.argv[1])
SOCKET = os.path.join(STATE, "cut.sock")


def take_request(mark):
    """The byte count of the mark and its options, counting one request down; (None, []) when the
    mark is gone; None for the byte count once the cut requests are over."""
    try:
        with open(mark) as handle:
            fields = handle.read().split()
        cut_after, left = int(fields[0]), int(fields[1])
    except (OSError, ValueError, IndexError):
        return None, []
    options = fields[2:]
    # An option lasts until the fault ends; the cut only for the first requests.
    if left <= 1 and not options:
        os.remove(mark)
    elif left > 0:
        with open(mark + ".new", "w") as handle:
            handle.write(" ".join([str(cut_after), str(left - 1)] + options) + "\n")
        os.replace(mark + ".new", mark)
    return (cut_after if left > 0 else None), options


class CutHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def address_string(self):
        return "nginx"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        served = os.path.join(STATE, "www", path.lstrip("/"))
        cut_after, options = take_request(os.path.join(STATE, "cut", path.lstrip("/")))
        if ".." in path.split("/") or not os.path.isfile(served):
            self.send_error(404)
            return
        if "unavailable" in options:
            self.send_error(503)
            return
        ignore_ranges = "ignore-ranges" in options
        any_if_range = "ignore-if-range" in options
        info = os.stat(served)
        size = info.st_size
        # nginx's own validators for a static file, so a range asked of it later still applies.
        etag = '"%x-%x"' % (int(info.st_mtime), size)
        last_modified = email.utils.formatdate(int(info.st_mtime), usegmt=True)
        start, end = 0, size - 1
        status = 200
        wanted = self.headers.get("Range", "")
        if_range = self.headers.get("If-Range")
        if not ignore_ranges and wanted.startswith("bytes=") and (
            if_range is None or any_if_range or if_range in (etag, last_modified)
        ):
            first, _, last = wanted[len("bytes="):].partition("-")
            if first.isdigit():
                start = int(first)
                end = min(int(last), size - 1) if last.isdigit() else size - 1
                if start >= size:
                    self.send_response(416)
                    self.send_header("Content-Range", f"bytes */{size}")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                status = 206
        length = end - start + 1
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", last_modified)
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        self.end_headers()
        to_send = length if cut_after is None else min(length, cut_after)
        with open(served, "rb") as handle:
            handle.seek(0 if status == 206 and "wrong-rest" in options else start)
            while to_send > 0:
                chunk = handle.read(min(to_send, 1 << 16))
                if not chunk:
                    break
                self.wfile.write(chunk)
                to_send -= len(chunk)
        self.wfile.flush()
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


if os.path.exists(SOCKET):
    os.remove(SOCKET)
with Server(SOCKET, CutHandler) as server:
    server.serve_forever()
