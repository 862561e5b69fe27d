"""Runs the real program headless with its web console on, in a temporary home, for the web
console's tests: accounts made with the program's own --add-user, HTTP helpers that keep a
session cookie and its CSRF token, and the program's log for searching."""

import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time
import urllib.parse
import wave

PASSWORDS = {"boss": "Boss-pass-1234", "ed": "Editor-pass-5678", "viewer": "Viewer-pass-9012"}
ROLES = {"boss": "admin", "ed": "edit", "viewer": "view"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_wav(path, seconds=1.0, rate=8000):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"\x00\x10" * int(seconds * rate))


class Program:
    def __init__(self, program, settings=None, users=True, keep=False):
        self.program = program
        self.root = tempfile.mkdtemp(prefix="chimecast-web-")
        self.home = os.path.join(self.root, "home")
        self.music = os.path.join(self.root, "Music")
        os.makedirs(self.home)
        os.makedirs(self.music)
        self.env = dict(os.environ)
        self.env.update({"HOME": self.root, "CHIMECAST_HOME": self.home, "CHIMECAST_POWEROFF": "dry-run",
                         "SONVOX_ALSA_DEVICE": "null", "QT_QPA_PLATFORM": "offscreen",
                         "XDG_CONFIG_HOME": os.path.join(self.root, ".config"),
                         "XDG_RUNTIME_DIR": os.path.join(self.root, "run")})
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.port = free_port()
        self.settings = {"strwebport": str(self.port), "strwebaddress": "127.0.0.1"}
        self.set(**(settings or {}))
        if users:
            for name, role in ROLES.items():
                self.cli("--add-user", name, "--role", role, stdin=PASSWORDS[name] + "\n")
        self.proc = None
        self.log_path = os.path.join(self.root, "program.log")
        self.keep = keep

    def set(self, **settings):
        """Writes the settings file before the start."""
        self.settings.update(settings)
        with open(os.path.join(self.home, "chimecast.ini"), "w", encoding="utf-8") as f:
            f.write("[Judge]\n" + "".join(f"{k}={v}\n" for k, v in self.settings.items()))

    def cli(self, *args, stdin="", check=True):
        r = subprocess.run([self.program, *args], input=stdin.encode(), env=self.env, capture_output=True,
                           timeout=60)
        with open(os.path.join(self.root, "cli.log"), "ab") as f:
            f.write(r.stdout + r.stderr)
        if check and r.returncode != 0:
            raise RuntimeError(f"{args}: {r.returncode} {r.stderr.decode()}")
        return r

    def start(self, wait_for="网页控制台：", timeout=30):
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([self.program], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if wait_for in self.log_text():
                return
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended: " + self.log_text())
            time.sleep(0.1)
        raise RuntimeError("the console did not start: " + self.log_text())

    def log_text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.log.close()

    def cleanup(self):
        self.stop()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def client(self, **kw):
        return Client("127.0.0.1", self.port, **kw)


class Client:
    """One browser's worth of state: the session cookie and the CSRF token."""

    def __init__(self, host, port, tls=False):
        self.host, self.port, self.tls = host, port, tls
        self.cookie = None
        self.csrf = None
        self.last_headers = {}

    def connection(self):
        if self.tls:
            ctx = ssl._create_unverified_context()
            return http.client.HTTPSConnection(self.host, self.port, timeout=30, context=ctx)
        return http.client.HTTPConnection(self.host, self.port, timeout=30)

    def request(self, method, path, body=None, csrf=True, headers=None, raw=False):
        h = dict(headers or {})
        if self.cookie:
            h["Cookie"] = self.cookie
        if csrf and self.csrf and method not in ("GET", "HEAD"):
            h["X-CSRF-Token"] = self.csrf
        data = body if isinstance(body, (bytes, type(None))) else json.dumps(body).encode()
        if data is not None and not isinstance(body, bytes):
            h["Content-Type"] = "application/json"
        c = self.connection()
        path = urllib.parse.quote(path, safe="/?=&:%")
        c.request(method, path, body=data, headers=h)
        r = c.getresponse()
        payload = r.read()
        self.last_headers = {k.lower(): v for k, v in r.getheaders()}
        c.close()
        if raw:
            return r.status, payload
        try:
            return r.status, json.loads(payload.decode()) if payload else None
        except ValueError:
            return r.status, payload

    def login(self, user, password=None):
        status, body = self.request("POST", "/api/login",
                                    {"user": user, "password": password or PASSWORDS[user]}, csrf=False)
        if status == 200:
            self.cookie = self.last_headers["set-cookie"].split(";")[0]
            self.csrf = body["csrf"]
        return status, body
