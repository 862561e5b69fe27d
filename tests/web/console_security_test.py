"""The web console's defences, against the real program: what an anonymous caller, a viewer
and a request without its CSRF token get on every route, the login limit, paths out of the
media folders, uploads that are not audio or too large, a network address without a
certificate, and that no password or token is written anywhere in plain text."""

import json
import os
import socket
import sqlite3
import subprocess
import sys
import unittest

from console_harness import PASSWORDS, Program, write_wav

PROGRAM = sys.argv.pop(1)

# Every API route with a body a caller with rights would send; {tt} is a timetable.
READING = [
    ("GET", "/api/session"), ("GET", "/api/status"), ("GET", "/api/today"), ("GET", "/api/asrun?date=2026-01-05"),
    ("GET", "/api/timetables"), ("GET", "/api/timetables/早上"), ("GET", "/api/week"), ("GET", "/api/holidays"),
    ("GET", "/api/songlists"), ("GET", "/api/songlists/x.qk"), ("GET", "/api/media"), ("GET", "/api/settings"),
    ("GET", "/api/users"),
]
CHANGING = [
    ("POST", "/api/timetables/早上/programmes",
     {"name": "铃", "start": "08:00:00", "end": "08:01:00", "path": "MUSIC/bell.wav", "kind": "file", "mode": "顺序播放"}),
    ("DELETE", "/api/timetables/早上/programmes/1", None),
    ("DELETE", "/api/timetables/早上", None),
    ("PUT", "/api/week", {"days": ["无"] * 7}),
    ("POST", "/api/holidays", {"date": "2030-01-01"}),
    ("DELETE", "/api/holidays/1", None),
    ("PUT", "/api/songlists/晨读.qk", {"songs": ["MUSIC/bell.wav"]}),
    ("DELETE", "/api/songlists/晨读.qk", None),
    ("POST", "/api/upload?name=new.wav", b"RIFF"),
    ("POST", "/api/manual/start", {"iid": 1}),
    ("POST", "/api/manual/stop", {}),
    ("POST", "/api/manual/play", {"path": "MUSIC/bell.wav"}),
    ("POST", "/api/manual/stop-all", {}),
    ("POST", "/api/manual/automatic", {"on": True}),
    ("POST", "/api/check-tomorrow", {}),
    ("PUT", "/api/settings", {"settings": {"strchecktime": "18:00:00"}}),
    ("POST", "/api/users", {"name": "x", "role": "view", "password": "Xx-pass-123456"}),
    ("DELETE", "/api/users/ed", None),
]


class ConsoleSecurity(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Program(PROGRAM)
        cls.bell = os.path.join(cls.p.music, "bell.wav")
        write_wav(cls.bell)
        cls.p.start()

    @classmethod
    def tearDownClass(cls):
        cls.p.cleanup()

    def body(self, body):
        """A route's body with MUSIC standing for the music folder."""
        if isinstance(body, dict):
            return json.loads(json.dumps(body).replace("MUSIC", self.p.music))
        return body

    def test_every_route_without_a_session_is_401(self):
        anonymous = self.p.client()
        for method, path in READING + [(m, p) for m, p, _ in CHANGING] + [("POST", "/api/logout"),
                                                                          ("POST", "/api/token")]:
            with self.subTest(route=f"{method} {path}"):
                status, body = anonymous.request(method, path, self.body(None))
                self.assertEqual(status, 401)
                self.assertIn("error", body)
        # A made-up cookie is no session either.
        anonymous.cookie = "chimecast_session=forged"
        self.assertEqual(anonymous.request("GET", "/api/status")[0], 401)
        # The pages and the API's description are public.
        self.assertEqual(anonymous.request("GET", "/", raw=True)[0], 200)
        status, description = anonymous.request("GET", "/api/openapi.json")
        self.assertEqual(status, 200)
        self.assertIn("/api/login", description["paths"])

    def test_a_viewer_reads_everything_but_may_change_nothing(self):
        viewer = self.p.client()
        self.assertEqual(viewer.login("viewer")[0], 200)
        for method, path in READING:
            if path in ("/api/settings", "/api/users"):
                continue
            with self.subTest(route=f"{method} {path}"):
                self.assertIn(viewer.request(method, path)[0], (200, 404))
        for method, path, body in CHANGING:
            with self.subTest(route=f"{method} {path}"):
                status, reply = viewer.request(method, path, self.body(body))
                self.assertEqual(status, 403)
                self.assertIn("权限", reply["error"])
        # An editor is kept from the settings and the accounts.
        editor = self.p.client()
        editor.login("ed")
        for method, path, body in CHANGING[-3:] + [("GET", "/api/users", None), ("GET", "/api/settings", None)]:
            with self.subTest(editor=f"{method} {path}"):
                self.assertEqual(editor.request(method, path, self.body(body))[0], 403)

    def test_a_change_without_its_csrf_token_is_403(self):
        editor = self.p.client()
        editor.login("ed")
        for headers in ({}, {"X-CSRF-Token": "wrong"}):
            with self.subTest(headers=headers):
                status, reply = editor.request("PUT", "/api/week", {"days": ["无"] * 7}, csrf=False, headers=headers)
                self.assertEqual(status, 403)
                self.assertIn("令牌", reply["error"])
        self.assertEqual(editor.request("PUT", "/api/week", {"days": ["无"] * 7})[0], 200)

    def test_six_wrong_passwords_give_429_and_are_logged(self):
        # From an address of its own, so the other tests' logins stay unaffected.
        p = Program(PROGRAM, users=True)
        try:
            p.start()
            c = p.client()
            statuses = [c.login("ed", "wrong-%d" % i)[0] for i in range(6)]
            self.assertEqual(statuses, [401] * 5 + [429])
            self.assertIn("retry-after", c.last_headers)
            # The right password is refused too while the address is held back.
            self.assertEqual(c.login("ed")[0], 429)
            log = p.log_text()
            self.assertEqual(log.count("failed login as “ed” from 127.0.0.1"), 5)
            self.assertIn("too many failed logins", log)
        finally:
            p.cleanup()

    def test_paths_out_of_the_media_folders_are_refused(self):
        outside = os.path.join(self.p.root, "outside")
        os.makedirs(outside, exist_ok=True)
        write_wav(os.path.join(outside, "secret.wav"))
        link = os.path.join(self.p.music, "link-out")
        if not os.path.lexists(link):
            os.symlink(outside, link)
        editor = self.p.client()
        editor.login("ed")
        escapes = [os.path.join(self.p.music, "..", "outside", "secret.wav"),
                   os.path.join(outside, "secret.wav"), "/etc/passwd",
                   os.path.join(link, "secret.wav"), "bell.wav"]
        for path in escapes:
            with self.subTest(path=path):
                status, reply = editor.request("POST", "/api/timetables/早上/programmes",
                                               {"name": "x", "start": "08:00:00", "end": "08:01:00", "path": path,
                                                "kind": "file", "mode": "顺序播放"})
                self.assertEqual(status, 422, reply)
                status, _ = editor.request("POST", "/api/manual/play", {"path": path})
                self.assertEqual(status, 422)
                status, _ = editor.request("PUT", "/api/songlists/x.qk", {"songs": [path]})
                self.assertEqual(status, 422)
        for folder in (outside, link, os.path.join(self.p.music, "..")):
            with self.subTest(folder=folder):
                self.assertEqual(editor.request("GET", "/api/media?dir=" + folder)[0], 403)
        # The folder's own listing leaves the link out.
        status, listing = editor.request("GET", "/api/media?dir=" + self.p.music)
        self.assertEqual(status, 200)
        self.assertEqual([f["name"] for f in listing["folders"]], [])
        self.assertIn("bell.wav", [f["name"] for f in listing["files"]])

    def test_uploads_that_are_not_audio_or_too_large_are_refused(self):
        editor = self.p.client()
        editor.login("ed")
        # The reason names the file as sent (never the temporary name it was checked under).
        cases = [("notes.txt", b"just text", "只能上传MP3"), ("fake.mp3", os.urandom(4000), "不是音频文件：fake.mp3"),
                 ("fake.wav", b"RIFF" + os.urandom(2000), "不是音频文件：fake.wav")]
        for name, data, reason in cases:
            with self.subTest(name=name):
                status, reply = editor.request("POST", "/api/upload?name=" + name, data)
                self.assertEqual(status, 422)
                self.assertIn(reason, reply["error"])
                self.assertNotIn(".upload-", reply["error"])
        self.assertEqual(sorted(os.listdir(self.p.music)), ["bell.wav"] + (["link-out"] if os.path.lexists(
            os.path.join(self.p.music, "link-out")) else []))
        # Over the limit: refused on the announced length, before a byte of the body is sent.
        s = socket.create_connection(("127.0.0.1", self.p.port), timeout=10)
        s.sendall(("POST /api/upload?name=big.wav HTTP/1.1\r\nHost: x\r\nCookie: %s\r\nX-CSRF-Token: %s\r\n"
                   "Content-Length: 5000000000\r\n\r\n" % (editor.cookie, editor.csrf)).encode())
        answer = s.recv(4096).decode()
        s.close()
        self.assertTrue(answer.startswith("HTTP/1.1 413"), answer)
        self.assertIn("文件太大", answer)
        self.assertNotIn("big.wav", os.listdir(self.p.music))
        # A real file goes in, once.
        with open(self.bell, "rb") as f:
            wav = f.read()
        status, reply = editor.request("POST", "/api/upload?name=../../up.wav", wav)
        self.assertEqual(status, 201, reply)
        self.assertEqual(reply["path"], os.path.join(self.p.music, "up.wav"))
        self.assertEqual(editor.request("POST", "/api/upload?name=up.wav", wav)[0], 409)

    def test_api_tokens_work_for_scripts_and_keep_the_role(self):
        viewer = self.p.client()
        viewer.login("viewer")
        status, reply = viewer.request("POST", "/api/token", {})
        self.assertEqual(status, 201)
        token = reply["token"]
        script = self.p.client()
        headers = {"Authorization": "Bearer " + token}
        self.assertEqual(script.request("GET", "/api/status", headers=headers)[0], 200)
        self.assertEqual(script.request("POST", "/api/manual/stop-all", {}, headers=headers)[0], 403)
        self.assertEqual(script.request("GET", "/api/status", headers={"Authorization": "Bearer nope"})[0], 401)
        type(self).viewer_token = token

    def test_zz_no_password_or_token_is_written_in_plain_text(self):
        # Runs last: every password and token above has been used by then.
        secrets = list(PASSWORDS.values()) + [getattr(type(self), "viewer_token", "")]
        editor = self.p.client()
        editor.login("ed")
        editor.request("PUT", "/api/week", {"days": ["无"] * 7})
        boss = self.p.client()
        boss.login("boss")
        self.assertEqual(boss.request("POST", "/api/users", {"name": "temp", "role": "view",
                                                             "password": "Temp-pass-4711"})[0], 201)
        secrets.append("Temp-pass-4711")
        db = os.path.join(self.p.home, "dat", "qvrDemo.db")
        blobs = {"log": self.p.log_text().encode(), "database": b""}
        for suffix in ("", "-wal", "-journal"):
            if os.path.exists(db + suffix):
                with open(db + suffix, "rb") as f:
                    blobs["database"] += f.read()
        with open(os.path.join(self.p.root, "cli.log"), "rb") as f:
            blobs["command line"] = f.read()
        with open(os.path.join(self.p.home, "chimecast.ini"), "rb") as f:
            blobs["settings"] = f.read()
        for secret in filter(None, secrets):
            for where, blob in blobs.items():
                with self.subTest(secret=secret[:4], where=where):
                    self.assertNotIn(secret.encode(), blob)
        # What the database keeps: argon2id hashes, and the audit of changes with user and address.
        con = sqlite3.connect(db)
        hashes = [r[0] for r in con.execute("select hash from web_users")]
        self.assertTrue(hashes and all(h.startswith("$argon2id$") for h in hashes))
        audit = [r[0] for r in con.execute("select bfnr from b_bfrz where sjlx='网页控制台'")]
        con.close()
        self.assertTrue(any("保存每周时间表" in a and "用户ed" in a and "127.0.0.1" in a for a in audit), audit)


class ConsoleStart(unittest.TestCase):
    def test_a_network_address_without_a_certificate_does_not_start(self):
        p = Program(PROGRAM, settings={"strwebaddress": "0.0.0.0"}, users=False)
        try:
            p.start(wait_for="网页控制台没有启动")
            self.assertIn("没有设置证书和私钥", p.log_text())
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", p.port), timeout=2).close()
        finally:
            p.cleanup()

    def test_with_a_certificate_it_serves_https_with_a_secure_cookie(self):
        p = Program(PROGRAM, users=False)
        try:
            cert, key = os.path.join(p.root, "c.pem"), os.path.join(p.root, "k.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                            "-days", "2", "-subj", "/CN=localhost"], check=True, capture_output=True)
            p.set(strwebaddress="0.0.0.0", strwebcert=cert, strwebkey=key)
            p.cli("--add-user", "boss", "--role", "admin", stdin=PASSWORDS["boss"] + "\n")
            p.start()
            self.assertIn("https://0.0.0.0:", p.log_text())
            c = p.client(tls=True)
            self.assertEqual(c.login("boss")[0], 200)
            cookie = c.last_headers["set-cookie"]
            for flag in ("HttpOnly", "SameSite=Strict", "Secure"):
                self.assertIn(flag, cookie)
            self.assertEqual(c.request("GET", "/api/status")[0], 200)
        finally:
            p.cleanup()

    def test_account_commands(self):
        p = Program(PROGRAM, users=False)
        try:
            self.assertEqual(p.cli("--add-user", "a", "--role", "boss", check=False).returncode, 2)
            r = p.cli("--add-user", "a", "--role", "edit", stdin="short\n", check=False)
            self.assertEqual(r.returncode, 1)
            self.assertIn("至少", r.stderr.decode())
            p.cli("--add-user", "a", "--role", "edit", stdin="Long-enough-1\n")
            p.cli("--add-user", "a", "--role", "view", stdin="Long-enough-2\n")
            self.assertEqual(p.cli("--list-users").stdout.decode(), "a\tview\t查看\n")
            p.cli("--remove-user", "a")
            self.assertEqual(p.cli("--remove-user", "a", check=False).returncode, 1)
            self.assertIn("还没有用户", p.cli("--list-users").stdout.decode())
        finally:
            p.cleanup()


if __name__ == "__main__":
    unittest.main(verbosity=2)
