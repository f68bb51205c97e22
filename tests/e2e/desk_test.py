#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end cases: curl and raw sockets against the desk server and the backend simulator (or a
misbehaving fake daemon) on a private port and socket root; every JSON answer is validated
against the API description. usage: desk_test.py --server --simulator --module --api CASE"""
import argparse
import contextlib
import functools
import http.server
import json
import os
import socket
import socketserver
import struct
import subprocess
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import jsonschema
import yaml

API = "/api/v1/itgt/"
LANGUAGE = API + "sys-back-language"
LANG = LANGUAGE + "?ChannelId=1"
DET = API + "video-vehicle-detector?ChannelId=1"
UPLOAD = API + "security-code-verify?ChannelId=1"
TD = API + "frame-osd?ChannelId=1&OverlayPicType=0&BusinessType=TrafficDome"
JPEG = b"\xff\xd8pict\xff\xd9"  # a whole picture of 8 bytes, the least read of one
ORIGIN = "http://console.example"
CONSOLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "desk_console")
# Answers to a path or method the description lacks: OPTIONS 204 (a CORS preflight 200) without
# a body; others (None) an unknown path 404 or 414, another method 405, with the envelope.
ENVELOPE = {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Envelope"}}}}
UNLISTED = {"OPTIONS": {"200": {}, "204": {}}, None: dict.fromkeys(("404", "405", "414"), ENVELOPE)}

class Desk:
    """The two programs of one case in a private directory; the simulator logs every command."""
    def __init__(self, args):
        self.args = args
        self.directory = tempfile.TemporaryDirectory(prefix="talapi-e2e-")
        self.env = dict(os.environ, TALAPI_SOCKET_ROOT=self.directory.name)
        with open(args.api) as api_file:
            self.api = yaml.safe_load(api_file)
        self.resolver = jsonschema.RefResolver.from_schema(self.api)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.server = None
        self.start_simulator()
    def serve(self, *options):
        self.server = self.launch(self.args.server, "--module", self.args.module, "--port",
                                  str(self.port), "--run-dir", self.file("run"), *options)
    def file(self, *names):
        return os.path.join(self.directory.name, *names)
    def launch(self, *command, stderr=None):
        process = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE, stderr=stderr)
        assert b"listening on" in process.stdout.readline(), f"{command[0]} did not start"
        return process
    def start_simulator(self):
        with open(self.file("simulator.log"), "a") as log:
            self.simulator = self.launch(self.args.simulator, "--verbose", "--state",
                                         self.file("state.bin"), stderr=log)
    def close(self):
        for process in filter(None, (self.server, self.simulator)):
            process.terminate()  # SIGTERM
            process.wait(timeout=30)
        self.directory.cleanup()
    def log(self, *names):
        with open(self.file(*names), encoding="utf-8") as log:
            return log.read().splitlines()
    def writes(self):  # commands served with a record, not a whole command body (21208 bytes)
        return sum(" bytes: Result" in line and "body 21208 " not in line
                   for line in self.log("simulator.log"))
    def request(self, method, target, body=None, media_type=None, curl=(), stall=None, alone=True):
        """(status, JSON or None, headers), checked with the description and, alone (no other writer
        meanwhile), with the simulator's log: only a PUT answered 200 writes, and once."""
        writes = self.writes()
        if stall:
            status, text, headers = self.stalled(method, target, stall)
        else:
            status, text, headers = self.curl(method, target, body, media_type, list(curl))
        document = json.loads(text) if text and method != "HEAD" else None
        self.validate(target, method, status, document)
        wrote = self.writes() - writes
        assert not alone or wrote == int(method == "PUT" and status == 200), (
            f"{method} {target}: HTTP {status} {document}, {wrote} writes")
        return status, document, headers
    def curl(self, method, target, body, media_type, options):
        if body is not None and "-F" not in options:  # a form names its own type
            media_type = media_type or ("image/jpeg" if method == "POST" else "application/json")
            options += ["-H", "Content-Type: " + media_type, "--data-binary", "@-"]
        options += ["--head"] if method == "HEAD" else ["-X", method]
        done = subprocess.run(
            ["curl", "-sS", "-m20", "-o-", "-w%{stderr}%{http_code} %{header_json}", *options,
             f"http://127.0.0.1:{self.port}{target}"],
            input=body.encode() if isinstance(body, str) else body, capture_output=True, check=True)
        status, headers = done.stderr.decode().split(" ", 1)  # those of the last answer
        return int(status), done.stdout, {name: v[-1] for name, v in json.loads(headers).items()}
    def stalled(self, method, target, rest):  # a body that stops short, answered at the timeout
        start = time.monotonic()
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as raw:
            raw.sendall(f"{method} {target} HTTP/1.1\r\nHost: desk\r\n{rest}".encode())
            answer = b"".join(iter(lambda: raw.recv(65536), b""))
        took = time.monotonic() - start
        assert 1 <= took < 3, f"{target}: answered after {took:.1f} s"
        return int(answer.split()[1]), answer.split(b"\r\n\r\n")[1], {}
    def validate(self, target, method, status, document):
        """The status is listed for the operation (HEAD: the GET's) or UNLISTED, the body too."""
        path = target.split("?")[0]
        operation = self.api["paths"].get(path, {}).get(method.lower().replace("head", "get"))
        responses = operation["responses"] if operation else UNLISTED.get(method, UNLISTED[None])
        assert str(status) in responses, f"{method} {path}: HTTP {status} is not described"
        content = self.resolve(responses[str(status)]).get("content")
        if method == "HEAD" or not content:
            assert document is None, f"{method} {path}: HTTP {status} has a body"
        else:
            self.schema(content["application/json"]["schema"]).validate(document)
    def schema(self, schema):
        return jsonschema.Draft202012Validator(schema, resolver=self.resolver)
    def resolve(self, item):
        return self.resolver.resolve(item["$ref"])[1] if "$ref" in item else item

class ErrorAnswers(socketserver.BaseRequestHandler):
    """A daemon's side of a connection: every request, read whole, answered with Result 7."""
    def handle(self):
        with contextlib.suppress(OSError, struct.error):  # struct.error: the desk hung up
            while True:
                head = struct.unpack("<IIIIQ", self.request.recv(24, socket.MSG_WAITALL))
                self.request.recv(head[3], socket.MSG_WAITALL)
                reply = struct.pack("<IIIIQ", 0x50525756, head[1], head[2], 16, head[4])
                result = struct.pack("<i", 7).ljust(40, b"\0")  # a 16-byte record of zeros
                self.request.sendall(reply.ljust(176, b"\0") + result)  # Result at 176

# How each documented status is provoked: the server set-up it needs, and what changes in the
# operation's example request given its query and method (None: not this operation).
PLAIN, DAEMON_ERROR, NO_DAEMON, AUTH = "plain", "daemon error", "no daemon", "auth"
CHUNKED = "Transfer-Encoding: chunked"
PROVOKE = [
    (200, PLAIN, lambda q, m: {}),
    (304, PLAIN, lambda q, m: {"curl": ["-H", "If-None-Match: *"]}),
    (400, PLAIN, lambda q, m: {"query": q.replace("ChannelId=", "ChannelId=x")}),
    (400, PLAIN, lambda q, m: None if m == "GET" else {  # a chunked body that breaks off
        "stall": CHUNKED + '\r\n\r\nb\r\n{"mode": 2}\r\n'}),
    (404, PLAIN, lambda q, m: {"query": "ChannelId=1"}),
    (408, PLAIN, lambda q, m: {"stall": "Content-Length: 40\r\n\r\n{}"}),
    (411, PLAIN, lambda q, m: {"body": None, "curl": ["-F", f"p=@{__file__}", "-H", CHUNKED]}),
    (412, PLAIN, lambda q, m: {"curl": ["-H", 'If-Match: "0000000000000000"']}),
    (413, PLAIN, lambda q, m: {"body": bytes((8 << 20) + 1) if m == "POST" else " " * 65537}),
    (414, PLAIN, lambda q, m: {"query": q + "&p=" + "p" * (2045 - len(q))}),  # 2048 bytes
    (415, PLAIN, lambda q, m: {"media_type": "text/plain"}),
    # not the capability set (no query): 500 only when memory fails, as tests/robustness shows
    (500, DAEMON_ERROR, lambda q, m: {} if q else None),
    (502, NO_DAEMON, lambda q, m: {}),
    (401, AUTH, lambda q, m: {}),  # no credentials
    (401, AUTH, lambda q, m: {"curl": ["--digest", "-u", "alice:wrong"]}),
    (401, AUTH, lambda q, m: {"curl": ["--digest", "-u", "carol:alice-pw"]}),
    (200, AUTH, lambda q, m: {"curl": ["--digest", "-u", "alice:alice-pw", "-H", "If-Match: *"]}),
    (200, AUTH, lambda q, m: {"curl": ["--digest", "-u", "bob:bob-pw"]} if m == "GET" else None),
    (403, AUTH, lambda q, m: {"curl": ["--digest", "-u", "bob:bob-pw", "-H", "If-Match: *"]}),
    (428, AUTH, lambda q, m: {"curl": ["--digest", "-u", "alice:alice-pw"]}),
]

def provoke(desk, setup):
    """Each operation's example, changed as PROVOKE says for each status it documents, to a server
    in the set-up; with AUTH every answer has CORS, a 401 a Digest challenge."""
    for path, item in desk.api["paths"].items():
        for method, operation in ((m.upper(), o) for m, o in item.items() if m != "parameters"):
            parameters = item.get("parameters", []) + operation.get("parameters", [])
            query = "&".join(f"{p['name']}={p['example']}"
                             for p in map(desk.resolve, parameters) if p["in"] == "query")
            json_body = operation.get("requestBody", {}).get("content", {}).get("application/json")
            body = JPEG if method == "POST" else json_body and json.dumps(json_body["example"])
            statuses = set(map(int, operation["responses"]))
            assert statuses <= {row[0] for row in PROVOKE}, f"{method} {path}: {statuses}"
            for status, change in ((s, c(query, method)) for s, where, c in PROVOKE
                                   if s in statuses and where == setup):
                if change is None:
                    continue
                options = {"query": query, "body": body, **change}
                target = path + "?" * bool(options["query"]) + options.pop("query")
                got, _, headers = desk.request(method, target, **options)
                cors = headers.get("access-control-allow-origin") == ORIGIN
                challenge = headers.get("www-authenticate", "Digest").startswith("Digest")
                assert got == status and (setup != AUTH or cors and challenge), (
                    f"{method} {target}: HTTP {got}, not {status}; {headers}")

def case_documented_statuses(desk):
    """Every operation's example, changed, answers each status it documents but those of access (a
    few with the daemon gone or answering errors); the daemon back, what it had is served."""
    desk.serve("--request-timeout-ms", "1000")  # for the bodies that stop short
    provoke(desk, PLAIN)
    desk.request("PUT", LANGUAGE + "?ChannelId=3", '{"mode": 5}')
    desk.simulator.terminate()
    desk.simulator.wait(timeout=30)
    provoke(desk, NO_DAEMON)
    with socketserver.ThreadingUnixStreamServer(desk.file("tmp", "A"), ErrorAnswers) as daemon:
        daemon.daemon_threads = True  # a thread still answering never holds up the end
        threading.Thread(target=daemon.serve_forever, args=(0.05,), daemon=True).start()
        provoke(desk, DAEMON_ERROR)
        daemon.shutdown()
    os.unlink(desk.file("tmp", "A"))
    desk.start_simulator()
    got = desk.request("GET", LANGUAGE + "?ChannelId=3")[:2]
    assert got == (200, {"channelId": 3, "mode": 5}), f"after the daemon came back: {got}"

NOTE = ["-F", "note=text"]  # a form's plain field, and a file part with the picture inline
PICTURE = ["-F", f"p={os.fsdecode(JPEG)};filename=p.jpg;type=image/jpeg"]
# A PUT (a POST to UPLOAD): what it is, target, body, whether the description accepts it (None:
# it cannot judge the body, sent as it is; else JSON encoded), status, a picture's verdict, a form.
REQUESTS = [
    ("wrong member type", LANG, {"mode": "two"}, False, 400, None),
    ("unknown key, ignored", LANG, {"colour": 1}, True, 200, None),
    ("an array body", LANG, [1, 2], True, 200, None),
    ("40000 in 16 bits", DET, {"rectInfo": {"x": 40000}}, True, 200, None),
    ("a fraction", DET, {"enable": 2.7}, True, 200, None),
    ("38 items", TD, {"picOSDInfo": {"warpNum": [0] * 38}}, False, 400, None),
    ("count over 37", TD, {"picOSDInfo": {"picOSDNum": 38}}, False, 400, None),
    ("100 two-byte characters", TD, {"laneOSD": {"osdContent": "é" * 100}}, True, 400, None),
    ("missing ChannelId", LANGUAGE, {"mode": 1}, False, 400, None),
    ("ChannelId 2^64", LANGUAGE + "?ChannelId=18446744073709551616", {"mode": 1}, True, 400, None),
    ("a channel the daemon lacks", LANGUAGE + "?ChannelId=99", {"mode": 1}, True, 400, None),
    ("another business type", TD.replace("TrafficDome", "Face"), {}, False, 500, None),
    ("trailing comma", LANG, '{"mode": 2,}', None, 400, None),
    ("a NUL after the document", LANG, b'{"mode": 6}\x00junk', None, 400, None),
    ("unknown path of 255 bytes", API + "p" * 242, "{}", None, 404, None),
    ("path of 256 bytes", API + "p" * 243, "{}", None, 414, None),
    ("whole JPEG of 8 bytes", UPLOAD, JPEG, None, 200, 4502),
    ("JPEG without its end marker", UPLOAD, JPEG[:-2] + b"xx", None, 200, 4501),
    ("form of one picture", UPLOAD, None, None, 200, 4502, *NOTE, *PICTURE),
    ("form of two pictures", UPLOAD, None, None, 400, None, *NOTE, *PICTURE, *PICTURE),
]

def described(desk, target, body):
    """Whether the description accepts a PUT: its body, and each query parameter it lists."""
    path, _, query = target.partition("?")
    item = desk.api["paths"][path]
    values = dict(pair.split("=", 1) for pair in query.split("&") if pair)
    schema = item["put"]["requestBody"]["content"]["application/json"]["schema"]
    return desk.schema(schema).is_valid(body) and all(
        p["name"] in values and desk.schema(p["schema"]).is_valid(values[p["name"]])
        for p in map(desk.resolve, item["parameters"]))

def case_bad_input(desk):
    """Each request answered as its row says, and as the description says but for refusals it puts
    in words (byte limits, the daemon's channels); a refusal writes nothing; no upload is left."""
    desk.serve()
    uploads = lambda: {name for name in os.listdir("/tmp") if name.startswith("talapi-upload-")}
    before = uploads()
    for what, target, body, accepted, status, verdict, *curl in REQUESTS:
        if accepted is not None:
            assert described(desk, target, body) == accepted, f"{what}: the description differs"
            body = json.dumps(body)
        method = "POST" if target == UPLOAD else "PUT"
        got, document, _ = desk.request(method, target, body, curl=curl)
        assert got == status and document.get("verifyResult") == verdict, f"{what}: {document}"
    for _ in range(20):  # another desk's upload in flight is gone in a moment; a leaked one stays
        if not (leftovers := uploads() - before):
            break
        time.sleep(0.1)
    assert not leftovers and desk.server.poll() is None, f"uploads left behind: {leftovers}"

def case_concurrent_writers(desk):
    """8 clients each change another text of one frame OSD 50 times, each reading it back after
    every write: no update is lost (as one is by a read-merge-write interleaved with another)."""
    desk.serve()
    target = TD.replace("=1", "=3").replace("=0", "=2").replace("TrafficDome", "Vlpr")
    def writer(text):
        for value in map(str, range(50)):
            body = json.dumps({text: {"osdContent": value}})
            got = desk.request("PUT", target, body, alone=False)[0]
            document = desk.request("GET", target, alone=False)[1]
            assert got == 200 and document[text]["osdContent"] == value, f"{body}: {document}"
    with ThreadPoolExecutor(8) as pool:  # raises the first failure
        list(pool.map(writer, ("roadIdOSD", "devIdOSD", "devIdOSD1", "dirIdOSD", "dirOSD",
                               "customOSD", "locateOSD", "monitorOSD")))
    assert desk.server.poll() is None, "the server is gone"

def case_conditional_requests(desk):
    """A tag If-None-Match lists (weakly compared) gives 304; a PUT whose If-Match does not hold
    (strongly compared) is 412 and writes nothing; the GET's ETag goes stale with the write."""
    desk.serve()
    target = LANGUAGE + "?ChannelId=4"
    tag = desk.request("GET", target)[2]["etag"]
    for value, status in ((tag, 304), ("W/" + tag, 304), (f'"x", {tag}', 304), ('"x"', 200)):
        got, _, headers = desk.request("GET", target, curl=["-H", "If-None-Match: " + value])
        assert got == status and headers.get("etag") == tag, f"If-None-Match {value}: {headers}"
    for value, status in (("W/" + tag, 412), (tag, 200), (tag, 412)):  # stale after the write
        got = desk.request("PUT", target, '{"mode": 9}', curl=["-H", "If-Match: " + value])[0]
        assert got == status, f"If-Match {value}: HTTP {got}"

def case_http_semantics(desk):
    """OPTIONS, HEAD and 405 with Allow; keep-alive with pipelining; 16 silent connections leave
    others served; no CORS and no client-claimed user without the options that enable them."""
    desk.serve()
    for method, target, status, allow in (("OPTIONS", LANG, 204, "GET, HEAD, PUT, OPTIONS"),
                                          ("HEAD", UPLOAD, 405, "POST, OPTIONS"),
                                          ("DELETE", LANG, 405, "GET, HEAD, PUT, OPTIONS")):
        got, _, headers = desk.request(method, target, curl=["-H", "Origin: http://else.example"])
        assert (got == status and headers.get("allow") == allow and
               "access-control-allow-origin" not in headers), f"{method} {target}: {got} {headers}"
    pipeline = (("GET", ""), ("HEAD", ""), ("PUT", '{"mode": 1}'), ("GET", ""))
    answers = []
    with socket.create_connection(("127.0.0.1", desk.port), timeout=20) as raw:
        raw.sendall("".join(f"{method} {LANG} HTTP/1.1\r\nHost: desk\r\nContent-Length: "
                            f"{len(body)}\r\n\r\n{body}" for method, body in pipeline).encode())
        stream = raw.makefile("rb")
        for method, _ in pipeline:  # the answers one after the other on the one connection
            status = stream.readline().split()[1]
            fields = dict(line.split(b": ", 1) for line in iter(stream.readline, b"\r\n"))
            size = int(fields[b"Content-Length"])
            answers.append((status, size, stream.read(0 if method == "HEAD" else size)))
    assert [a[0] for a in answers] == [b"200"] * 4 and answers[1][1:] == (answers[0][1], b""), (
        f"pipelined on one connection: {answers}")
    stalled = [socket.create_connection(("127.0.0.1", desk.port), timeout=30) for _ in range(16)]
    for raw in stalled:
        raw.sendall(f"GET {LANG} HTTP/1.1\r\n".encode())  # and nothing more
    start = time.monotonic()
    status = desk.request("PUT", LANG, '{"mode": 2}', curl=["-u", "mallory:x"])[0]  # Basic
    assert status == 200 and time.monotonic() - start < 2, f"with 16 stalled clients: {status}"
    logged = [line for line in desk.log("run", "operation.log") if "Put Sys BackLanguange" in line]
    assert logged and all("anonymous[" in line and "mallory" not in line for line in logged), logged

def case_access(desk):
    """With a passwords file and an allowed origin: what PROVOKE has for AUTH on every operation;
    the operation log names the user."""
    for user in ("alice", "bob"):  # passwords set by the server's own command
        subprocess.run([desk.args.server, "--auth-file", desk.file("pw"), "--set-password", user],
                       input=f"{user}-pw\n", text=True, check=True)
    desk.serve("--auth-file", desk.file("pw"), "--viewer", "bob", "--require-if-match",
               "--cors-origin", ORIGIN)
    provoke(desk, AUTH)
    logged = [line for line in desk.log("run", "operation.log") if "Put Sys BackLanguange" in line]
    assert logged and all(line.count("alice[") == 2 for line in logged), f"log: {logged}"

def case_startup_errors(desk):
    """Each of these options stops the server at once, saying why."""
    desk.serve()  # holding the port another cannot listen on
    for options, message in ((["--module", "/nonexistent/lib.so"], "cannot load module"),
                             (["--module", "libc.so.6"], "missing stage"),
                             (["--port", str(desk.port)], "cannot listen on"),
                             (["--listen", "0.0.0.0"], "reachable from other machines"),
                             (["--auth-file", "/nonexistent/pw"], "cannot read the passwords")):
        done = subprocess.run([desk.args.server, "--run-dir", desk.file("run2"), *options],
                              env=desk.env, capture_output=True, text=True, timeout=30)
        assert done.returncode == 1 and message in done.stderr, f"{options}: {done}"

def case_console(desk):
    """The console in headless Chromium, signed in with digest credentials: each view shows what
    the API answers, an error as a message; the detector region dragged and a frame OSD text typed
    are saved; a change made meanwhile through the API is reported and kept. Then, served by
    another origin, it reads and writes through CORS. Each view is photographed into --shots."""
    from selenium.webdriver import ActionChains, Chrome, ChromeOptions
    from selenium.webdriver.support.ui import WebDriverWait
    subprocess.run([desk.args.server, "--auth-file", desk.file("pw"), "--set-password", "alice"],
                   input="alice-pw\n", text=True, check=True)
    desk.serve("--auth-file", desk.file("pw"), "--document-root", CONSOLE)
    alice = ["--digest", "-u", "alice:alice-pw"]
    api = lambda target: desk.request("GET", target, curl=alice)[1]
    assert desk.curl("GET", "/", None, None, [])[0] == 401, "the console without credentials"
    options = ChromeOptions()
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                 "--window-size=1280,1024"):
        options.add_argument(flag)
    browser = Chrome(options=options)
    find = lambda css: browser.find_element("css selector", css)
    drag = lambda at, x, y: ActionChains(browser).drag_and_drop_by_offset(find(at), x, y).perform()
    def show(view, button=None, shot=None):  # a view, or a button's answer: its message
        browser.execute_script("document.getElementById('message').className = ''")
        find(button or f'a[data-view="{view}"]').click()
        loaded = lambda: find(f"#view-{view}").get_attribute("data-loaded") == "true"
        message = lambda: find("#message").get_attribute("class")
        WebDriverWait(browser, 20).until(lambda _: message() == "error" or loaded() and (
            button is None or message() or view == "verify"))
        browser.save_screenshot(os.path.join(desk.args.shots, (shot or view) + ".png"))
        return find("#message").text
    try:
        os.makedirs(desk.args.shots, exist_ok=True)
        browser.get(f"http://alice:alice-pw@127.0.0.1:{desk.port}/")
        assert not show("capability") and all(
            find(f'[data-key="{key}"]').get_attribute("data-on") == str(on).lower()
            for key, on in api(API + "capability").items()), "capability"
        show("osd-capability")
        grid = api(API + "osd-capability?ChannelId=101")
        assert sorted(browser.execute_script(
            "return [...document.querySelectorAll('#osd-grid td')].map(td => [td.dataset.business,"
            " td.dataset.item, td.dataset.kind, td.textContent])")) == sorted(
            [b, i, k, "yes" if on else "no"] for b, items in grid.items()
            for i, kinds in items.items() for k, on in kinds.items()), "OSD capability grid"
        find("#osd-cap-channel").send_keys("\b\b\b1")  # 101 becomes 1, a channel without one
        assert "HTTP 404" in show("osd-capability", "#osd-cap-load", "osd-capability-error")
        show("detector")
        before = api(DET)["rectInfo"]
        assert {k: int(find("#detector-" + k).get_attribute("value")) for k in before} == before
        scale = 1920 / find("#detector-frame").size["width"]
        drag("#detector-rect", -20, 10)
        assert show("detector", "#detector-save") == "Saved"
        after = api(DET)["rectInfo"]
        assert (abs(after["x"] - before["x"] + 20 * scale) < 2 and after["width"] == before["width"]
                and abs(after["y"] - before["y"] - 10 * scale) < 2), f"dragged: {before}, {after}"
        desk.request("PUT", DET, '{"rectInfo": {"width": 64}}', curl=alice)  # someone else's
        drag(".handle-se", -30, -30)
        assert "changed by someone else" in show("detector", "#detector-save", "detector-412")
        assert api(DET)["rectInfo"] == dict(after, width=64), "the other change is kept"
        show("frame-osd")
        record = api(TD)
        rows = browser.execute_script("return document.querySelectorAll('#osd-items .item')")
        field = find("#osd-items .item-content:not([disabled])")
        texts = [k for k, v in record.items() if v == {"osdContent": field.get_attribute("value")}]
        field.send_keys(" typed")
        assert len(rows) == record["picOSDInfo"]["picOSDNum"] and len(texts) == 1, "items shown"
        assert show("frame-osd", "#osd-save") == "Saved" and api(TD)[texts[0]] == {
            "osdContent": record[texts[0]]["osdContent"] + " typed"}, "the typed text saved"
        show("language")
        assert find("#language-mode").get_attribute("value") == str(api(LANG)["mode"])
        find('a[data-view="verify"]').click()
        with open(desk.file("p.jpg"), "wb") as picture:
            picture.write(JPEG)
        find("#verify-file").send_keys(desk.file("p.jpg"))
        assert not show("verify", "#verify-send") and find("#verify-result").text == "4502 passed"
        files = functools.partial(http.server.SimpleHTTPRequestHandler, directory=CONSOLE)
        with http.server.ThreadingHTTPServer(("127.0.0.1", 0), files) as other:
            threading.Thread(target=other.serve_forever, daemon=True).start()
            desk.server.terminate()
            desk.server.wait(timeout=30)
            desk.serve("--cors-origin", f"http://127.0.0.1:{other.server_port}")
            browser.get(f"http://127.0.0.1:{other.server_port}/?api=http://127.0.0.1:{desk.port}")
            assert not show("language", shot="language-cross-origin")  # a PUT preflighted
            find("#language-mode").send_keys("\b7")
            assert show("language", "#language-save") == "Saved" and api(LANG)["mode"] == 7
            other.shutdown()
    finally:
        browser.quit()

def main():
    parser = argparse.ArgumentParser()
    for option in ("--server", "--simulator", "--module", "--api"):
        parser.add_argument(option, required=True)
    parser.add_argument("--shots", default="console-shots")  # the console's screenshots
    parser.add_argument("case")
    args = parser.parse_args()
    desk = Desk(args)
    try:
        globals()["case_" + args.case](desk)
    finally:
        desk.close()
    print(f"{args.case}: passed")

if __name__ == "__main__":
    main()
