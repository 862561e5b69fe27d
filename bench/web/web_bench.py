#!/usr/bin/env python3
"""The web console under load, against the real program as a whole process.

Two runs of the same length, each with a timetable of programmes every GAP seconds whose
sound goes to ALSA's file plugin into a FIFO read here (as bench/bell_core measures it):
first without clients, then with CLIENTS concurrent clients on loopback, each logged in with
a session of its own (all logging in at once first) and then reading GET /api/status and
GET /api/today in turn, back to back, until the run's time is up. Prints the API latency (median, 99th percentile, worst, requests
per second, errors) and the start delay of the programmes at the sound device in both runs.

    python3 bench/web/web_bench.py --chimecast build/bin/chimecast            # 5 min a run
    python3 bench/web/web_bench.py --chimecast build/bin/chimecast --seconds 60
"""
import argparse
import datetime as dt
import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'bell_core'))
from bell_bench import (FifoReader, make_folder, make_tone_wav, pct, program_env, start_delays,  # noqa: E402
                        start_program, stop_program, wait_until)

PASSWORD = 'Bench-pass-2024'


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def login(port):
    c = http.client.HTTPConnection('127.0.0.1', port, timeout=30)
    c.request('POST', '/api/login', body=json.dumps({'user': 'bench', 'password': PASSWORD}),
              headers={'Content-Type': 'application/json'})
    r = c.getresponse()
    r.read()
    if r.status != 200:
        raise RuntimeError('login: %d' % r.status)
    cookie = r.getheader('Set-Cookie').split(';')[0]
    return c, cookie


class Client(threading.Thread):
    def __init__(self, port, until, ready):
        super().__init__(daemon=True)
        self.port, self.until, self.ready = port, until, ready
        self.latencies = []
        self.login_seconds = 0.0
        self.errors = 0

    def run(self):
        t0 = time.perf_counter()
        conn, cookie = login(self.port)
        self.login_seconds = time.perf_counter() - t0
        # Measured once every client is logged in: a login's password hash takes the console's
        # thread for a while, which is told apart below.
        self.ready.wait()
        paths = ('/api/status', '/api/today')
        i = 0
        while time.time() < self.until:
            path = paths[i % 2]
            i += 1
            t0 = time.perf_counter()
            try:
                conn.request('GET', path, headers={'Cookie': cookie})
                r = conn.getresponse()
                r.read()
                ok = r.status == 200
            except (OSError, http.client.HTTPException):
                ok = False
                conn.close()
                conn = http.client.HTTPConnection('127.0.0.1', self.port, timeout=30)
            self.latencies.append(time.perf_counter() - t0)
            if not ok:
                self.errors += 1
        conn.close()


def run(chimecast, args, clients):
    label = '%d clients' % clients if clients else 'no load'
    with tempfile.TemporaryDirectory(prefix='webbench-') as root:
        wav = os.path.join(root, 'bell.wav')
        make_tone_wav(wav, seconds=2)
        first = dt.datetime.now().replace(microsecond=0) + dt.timedelta(seconds=args.lead)
        count = max(1, int(args.seconds // args.gap))
        programmes = []
        for i in range(count):
            start = first + dt.timedelta(seconds=i * args.gap)
            programmes.append(('铃%d' % (i + 1), start, start + dt.timedelta(seconds=args.length), wav))
        if programmes[-1][2].date() != first.date():
            sys.exit('the programmes would cross midnight; run again later')
        home = make_folder(root, programmes)
        port = free_port()
        with open(os.path.join(home, 'chimecast.ini'), 'a', encoding='utf-8') as f:
            f.write('strwebport=%d\nstrwebaddress=127.0.0.1\n' % port)
        fifo = os.path.join(root, 'device.fifo')
        os.mkfifo(fifo)
        env = program_env(home, "file:'%s',raw" % fifo)
        env['HOME'] = root
        subprocess.run([chimecast, '--add-user', 'bench', '--role', 'view'], input=(PASSWORD + '\n').encode(),
                       env=env, check=True, capture_output=True)
        reader = FifoReader(fifo)
        reader.start()
        log = open(os.path.join(root, 'program.log'), 'w')
        proc = start_program(chimecast, env, log)
        workers = []
        try:
            deadline = time.time() + 20
            while 'chimecast.web' not in open(os.path.join(root, 'program.log'), encoding='utf-8', errors='replace').read():
                if time.time() > deadline or proc.poll() is not None:
                    sys.exit('the console did not start')
                time.sleep(0.1)
            until = programmes[-1][1].timestamp() + 3
            ready = threading.Barrier(clients + 1) if clients else None
            workers = [Client(port, until, ready) for _ in range(clients)]
            for w in workers:
                w.start()
            if ready:
                ready.wait()
            wait_until(until + 1)
            for w in workers:
                w.join(timeout=30)
        finally:
            stop_program(proc)
            reader.stopped = True
            log.close()
    delays = start_delays(programmes, reader.bursts, args.gap)
    heard = [d for d in delays if d is not None]
    if heard:
        print('%-10s start delay (s): median %.3f  p90 %.3f  worst %.3f  silent %d of %d' %
              (label, statistics.median(heard), pct(heard, 0.9), max(heard), len(delays) - len(heard), len(delays)))
    else:
        print('%-10s no programme was heard' % label)
    if workers:
        lat = [x for w in workers for x in w.latencies]
        errors = sum(w.errors for w in workers)
        span = args.seconds + args.length
        print('%-10s API latency (ms): median %.2f  p99 %.2f  worst %.2f  over %d requests (%.0f/s), %d errors' %
              (label, statistics.median(lat) * 1000, pct(lat, 0.99) * 1000, max(lat) * 1000, len(lat),
               len(lat) / span, errors))
        logins = sorted(w.login_seconds for w in workers)
        print('%-10s %d logins at once: the last answered after %.2f s (median %.2f s)' %
              (label, len(logins), logins[-1], statistics.median(logins)))
    return heard


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--chimecast', required=True)
    ap.add_argument('--seconds', type=float, default=300, help='length of each run (default 5 minutes)')
    ap.add_argument('--clients', type=int, default=50)
    # Not a multiple of 1.5 s, as in bench/bell_core: the starts meet the core's tick at every phase.
    ap.add_argument('--gap', type=int, default=16, help='seconds between two starts')
    ap.add_argument('--length', type=int, default=8, help='seconds from start to end time')
    ap.add_argument('--lead', type=int, default=15, help='seconds from launch to the first start')
    args = ap.parse_args()
    quiet = run(args.chimecast, args, 0)
    loaded = run(args.chimecast, args, args.clients)
    if quiet and loaded:
        print('start delay median under load minus without: %+.3f s' % (statistics.median(loaded) - statistics.median(quiet)))


if __name__ == '__main__':
    main()
