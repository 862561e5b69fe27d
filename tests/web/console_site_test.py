"""Two players on one private PostgreSQL (started here on loopback as an unprivileged user):
each console shows both players, one player's log reaches the other's console, and rows
written while the server is stopped arrive once it is back."""

import glob
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from console_harness import PASSWORDS, Program

PROGRAM = sys.argv.pop(1)
PG_USER = "chimecast-pgtest"
PG_PASSWORD = "site-Pw-7"


class PrivatePg:
    def __init__(self):
        tools = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        if not tools or not shutil.which("runuser"):
            raise unittest.SkipTest("PostgreSQL's server is not installed (scripts/install-deps.sh installs it)")
        self.bin = os.path.dirname(tools[-1])
        self.as_user = []
        self.dir = tempfile.mkdtemp(prefix="chimecast-site-pg-")
        if os.geteuid() == 0:
            try:
                pw = pwd.getpwnam(PG_USER)
            except KeyError:
                raise unittest.SkipTest(f"user {PG_USER} is missing (scripts/install-deps.sh creates it)")
            os.chown(self.dir, pw.pw_uid, pw.pw_gid)
            self.as_user = ["runuser", "-u", PG_USER, "--"]
        server_pw = os.path.join(self.dir, "initdb-password")
        with open(server_pw, "w") as f:
            f.write(PG_PASSWORD + "\n")
        os.chmod(server_pw, 0o644)
        self.client_pw = os.path.join(tempfile.mkdtemp(prefix="chimecast-site-pw-"), "password")
        with open(self.client_pw, "w") as f:
            f.write(PG_PASSWORD + "\n")
        os.chmod(self.client_pw, 0o600)
        self.run("initdb", "-D", self.data, "-U", "chimecast", "--pwfile=" + server_pw, "-A", "scram-sha-256",
                 "-E", "UTF8", "--locale=C", "--no-sync")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]

    @property
    def data(self):
        return os.path.join(self.dir, "data")

    def run(self, tool, *args):
        subprocess.run(self.as_user + [os.path.join(self.bin, tool), *args], check=True, capture_output=True,
                       timeout=120)

    def start(self):
        self.run("pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "server.log"), "-o",
                 f"-p {self.port} -k {self.dir} -c listen_addresses=127.0.0.1 -c fsync=off", "-w", "start")

    def stop(self):
        self.run("pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop")

    def settings(self, player):
        return {"strdbtype": "pgsql", "strdbhost": "127.0.0.1", "strdbport": str(self.port), "strdbname": "postgres",
                "strdbuser": "chimecast", "strdbpassfile": self.client_pw, "strplayer": player}

    def cleanup(self):
        try:
            self.stop()
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(os.path.dirname(self.client_pw), ignore_errors=True)


def until(what, probe, timeout=30):
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        last = probe()
        if last:
            return last
        time.sleep(0.3)
    raise AssertionError(f"{what}: not within {timeout} s (last: {last})")


class TwoPlayers(unittest.TestCase):
    def setUp(self):
        self.pg = PrivatePg()
        self.addCleanup(self.pg.cleanup)
        self.pg.start()
        self.players = {}
        for name in ("一号楼", "二号楼"):
            p = Program(PROGRAM, settings=self.pg.settings(name), users=False)
            p.env.update({"CHIMECAST_SITE_SECONDS": "1", "CHIMECAST_SERVER_RETRY_SECONDS": "1"})
            self.addCleanup(p.cleanup)
            self.players[name] = p
        # The accounts live with the timetables: made once through the first player, on the server.
        first = self.players["一号楼"]
        first.cli("--add-user", "ed", "--role", "edit", stdin=PASSWORDS["ed"] + "\n")
        for p in self.players.values():
            p.start()
        self.consoles = {}
        for name, p in self.players.items():
            c = p.client()
            self.assertEqual(c.login("ed")[0], 200, f"the account made on the server logs in at {name}")
            self.consoles[name] = c

    def site_rows(self, console, player, event):
        status, data = console.request("GET", "/api/site/asrun?player=" + player)
        if status != 200:
            return None
        return [r for r in data["rows"] if r["event"] == event]

    def test_each_console_shows_both_players_and_the_others_log(self):
        def both(console):
            status, data = console.request("GET", "/api/site")
            listed = [p for p in data["players"] if p["name"] in self.players] if status == 200 else []
            return listed if len(listed) == 2 else None

        for name, c in self.consoles.items():
            players = until(f"both players on {name}'s console", lambda: both(c))
            for p in players:
                self.assertFalse(p["late"])
                self.assertEqual(p["version"], players[0]["version"])
        # One player's log reaches the other's console.
        a, b = self.consoles["一号楼"], self.consoles["二号楼"]
        self.assertEqual(a.request("POST", "/api/check-tomorrow", {})[0], 200)
        rows = until("一号楼's check on 二号楼's console", lambda: self.site_rows(b, "一号楼", "明日检查"))
        self.assertEqual(len(rows), 1)
        self.assertEqual(self.site_rows(b, "二号楼", "明日检查"), [])

        # The server goes away: the row written meanwhile waits and arrives once it is back.
        self.pg.stop()
        until("一号楼 notices the lost server",
              lambda: "连接不上" in (a.request("GET", "/api/status")[1] or {}).get("server", ""))
        self.assertEqual(a.request("POST", "/api/check-tomorrow", {})[0], 200)
        until("the check in 一号楼's own log",
              lambda: len([r for r in a.request("GET", "/api/asrun")[1]["rows"] if r["event"] == "明日检查"]) == 2)
        self.assertEqual(a.request("GET", "/api/site")[0], 409)
        self.pg.start()
        rows = until("the queued row on 二号楼's console after the server's return",
                     lambda: (lambda r: r if r and len(r) == 2 else None)(self.site_rows(b, "一号楼", "明日检查")),
                     timeout=60)
        self.assertEqual(len(rows), 2)
        # Every row of 一号楼's own log is on the server, once.
        own = a.request("GET", "/api/asrun")[1]["rows"]
        site = until("一号楼's whole log on the server",
                     lambda: (lambda r: r if r and len(r["rows"]) >= len(own) else None)(
                         b.request("GET", "/api/site/asrun?player=一号楼")[1]))
        self.assertEqual(len(site["rows"]), len(own))


if __name__ == "__main__":
    unittest.main(verbosity=2)
