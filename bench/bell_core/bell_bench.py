#!/usr/bin/env python3
"""Start delay and idle cost of the real program, as whole processes.

start  : a timetable of N programmes (every GAP seconds, LENGTH seconds each, WAV and MP3
         bells alternately) is given to a fresh program folder; the program runs headless with
         its sound going to ALSA's file plugin, which writes into a FIFO read here. The start
         delay of a programme is the time from its start second to the first bytes of its
         sound at the device. Prints each delay and the median, 90th percentile and worst.
idle   : the program runs with a timetable whose only programme is hours away; prints the
         CPU seconds (user + system, from /proc/PID/stat) per minute over the measured span.

Several --chimecast paths (LABEL=PATH) are run one after another in the same invocation, so
"before" and "after" builds are measured on the same machine in the same run.

    python3 bench/bell_core/bell_bench.py start --chimecast before=/old/chimecast \
        --chimecast after=build/bin/chimecast
    python3 bench/bell_core/bell_bench.py idle --minutes 10 --chimecast after=build/bin/chimecast
"""
import argparse
import datetime as dt
import math
import os
import select
import signal
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, '..', '..', 'db', 'schema.sql')
TIMETABLE = '铃声测试'


def make_tone_wav(path, seconds=3.0, rate=44100, hz=880):
    frames = bytearray()
    for i in range(int(seconds * rate)):
        v = int(12000 * math.sin(2 * math.pi * hz * i / rate))
        frames += struct.pack('<hh', v, v)
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def make_tone_mp3(wav, mp3):
    for cmd in (['lame', '--quiet', '-b', '128', wav, mp3],
                ['ffmpeg', '-loglevel', 'error', '-y', '-i', wav, '-b:a', '128k', mp3]):
        try:
            subprocess.run(cmd, check=True)
            return True
        except (OSError, subprocess.CalledProcessError):
            continue
    return False


def make_folder(root, programmes):
    """A program folder whose database holds TIMETABLE for every weekday with `programmes`
    (list of (name, start datetime, end datetime, path[, kind]); kind is wjbz, "1" a file by
    default, "3" a folder), and settings that name yesterday as the last resolution, so that
    every build resolves today's timetable at start."""
    home = os.path.join(root, 'home')
    os.makedirs(os.path.join(home, 'dat'))
    db = sqlite3.connect(os.path.join(home, 'dat', 'qvrDemo.db'))
    text = open(SCHEMA, encoding='utf-8').read()
    stmt = []
    for line in text.splitlines():
        if line.strip().startswith('--'):
            continue
        if line.strip() == ';':
            if ''.join(stmt).strip():
                db.execute('\n'.join(stmt))
            stmt = []
            continue
        stmt.append(line)
    if ''.join(stmt).strip():
        db.execute('\n'.join(stmt))
    db.execute('update x_sjbsz set xq1=?,xq2=?,xq3=?,xq4=?,xq5=?,xq6=?,xq7=?', (TIMETABLE,) * 7)
    for name, start, end, path, *kind in programmes:
        db.execute('insert into b_sjb(sjmc,jmmc,kssj,jssj,wjpath,bfsc,yldx,bffs,bfzt,wjbz) '
                   'values(?,?,?,?,?,?,?,?,?,?)',
                   (TIMETABLE, name, start.strftime('%H:%M:%S'), end.strftime('%H:%M:%S'), path,
                    '00:00:10', 100, '顺序播放', '未播放', kind[0] if kind else '1'))
    db.commit()
    db.close()
    yesterday = (dt.date.today() - dt.timedelta(days=1)).isoformat()
    with open(os.path.join(home, 'chimecast.ini'), 'w', encoding='utf-8') as f:
        f.write('[Judge]\nstrrqr=%s\nstrposr=169\nstrposr2=169\n' % yesterday)
    return home


def program_env(home, device):
    env = dict(os.environ)
    env.update({'CHIMECAST_HOME': home, 'QT_QPA_PLATFORM': 'offscreen', 'CHIMECAST_POWEROFF': 'dry-run',
                'SONVOX_ALSA_DEVICE': device, 'CHIMECAST_AUDIO_SINK': 'fakesink'})
    return env


def start_program(chimecast, env, log):
    lib = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(chimecast))), 'lib')
    if os.path.isdir(lib):
        env = dict(env)
        env['LD_LIBRARY_PATH'] = lib + (':' + env['LD_LIBRARY_PATH'] if env.get('LD_LIBRARY_PATH') else '')
    return subprocess.Popen([chimecast], env=env, stdout=log, stderr=subprocess.STDOUT)


def stop_program(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_until(t):
    while True:
        left = t - time.time()
        if left <= 0:
            return
        time.sleep(min(left, 0.5))


class FifoReader(threading.Thread):
    """Reads the device FIFO and notes when each burst of sound begins (a burst follows at
    least `gap` seconds without data)."""

    def __init__(self, path, gap=1.0):
        super().__init__(daemon=True)
        self.fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)  # never sees end of file
        self.gap = gap
        self.bursts = []
        self.stopped = False

    def run(self):
        last = 0.0
        while not self.stopped:
            r, _, _ = select.select([self.fd], [], [], 0.2)
            if not r:
                continue
            now = time.time()
            try:
                data = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                continue
            if data and now - last > self.gap:
                self.bursts.append(now)
            if data:
                last = now


def start_delays(programmes, bursts, gap):
    """The delay from each programme's start second to the first burst of sound after it (None
    when none came before the next programme's)."""
    delays = []
    for _, start, _, _ in programmes:
        t = start.timestamp()
        hits = [b for b in bursts if t - 0.5 <= b <= t + gap - 1]
        delays.append(hits[0] - t if hits else None)
    return delays


def pct(values, p):
    s = sorted(values)
    k = (len(s) - 1) * p
    f = math.floor(k)
    c = min(f + 1, len(s) - 1)
    return s[f] + (s[c] - s[f]) * (k - f)


def run_start(label, chimecast, args):
    with tempfile.TemporaryDirectory(prefix='bellbench-') as root:
        wav = os.path.join(root, 'bell.wav')
        mp3 = os.path.join(root, 'bell.mp3')
        make_tone_wav(wav)
        files = [wav, mp3] if make_tone_mp3(wav, mp3) else [wav]
        first = dt.datetime.now().replace(microsecond=0) + dt.timedelta(seconds=args.lead)
        programmes = []
        for i in range(args.programmes):
            start = first + dt.timedelta(seconds=i * args.gap)
            programmes.append(('铃%d' % (i + 1), start, start + dt.timedelta(seconds=args.length),
                               files[i % len(files)]))
        if programmes[-1][2].date() != first.date():
            sys.exit('the programmes would cross midnight; run again later')
        home = make_folder(root, programmes)
        fifo = os.path.join(root, 'device.fifo')
        os.mkfifo(fifo)
        reader = FifoReader(fifo)
        reader.start()
        log = open(os.path.join(root, 'program.log'), 'w')
        proc = start_program(chimecast, program_env(home, "file:'%s',raw" % fifo), log)
        try:
            wait_until(programmes[-1][1].timestamp() + 4)
        finally:
            stop_program(proc)
            reader.stopped = True
            log.close()
        delays = start_delays(programmes, reader.bursts, args.gap)
        if args.keep_log:
            print(open(os.path.join(root, 'program.log'), encoding='utf-8', errors='replace').read())
    heard = [d for d in delays if d is not None]
    print('%-8s delays (s): %s' % (label, ' '.join('%.3f' % d if d is not None else 'silent' for d in delays)))
    if heard:
        print('%-8s median %.3f  p90 %.3f  worst %.3f  silent %d of %d' %
              (label, statistics.median(heard), pct(heard, 0.9), max(heard), len(delays) - len(heard), len(delays)))
    else:
        print('%-8s no programme was heard' % label)
    return delays


def proc_cpu_seconds(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    ticks = os.sysconf('SC_CLK_TCK')
    return (int(fields[11]) + int(fields[12])) / ticks


def run_idle(label, chimecast, args):
    with tempfile.TemporaryDirectory(prefix='bellbench-') as root:
        wav = os.path.join(root, 'bell.wav')
        make_tone_wav(wav, seconds=1)
        now = dt.datetime.now().replace(microsecond=0)
        # One programme far from the measured span (or early in the day), so the program has a
        # plan to watch but nothing to play while it is measured.
        start = now + dt.timedelta(hours=3)
        if start.date() != now.date():
            start = now.replace(hour=0, minute=0, second=1)
        home = make_folder(root, [('远处的铃', start, start + dt.timedelta(seconds=30), wav)])
        log = open(os.path.join(root, 'program.log'), 'w')
        proc = start_program(chimecast, program_env(home, 'null'), log)
        try:
            time.sleep(args.warmup)
            if proc.poll() is not None:
                sys.exit('%s ended early' % label)
            c0 = proc_cpu_seconds(proc.pid)
            t0 = time.monotonic()
            time.sleep(args.minutes * 60)
            c1 = proc_cpu_seconds(proc.pid)
            t1 = time.monotonic()
        finally:
            stop_program(proc)
            log.close()
    per_minute = (c1 - c0) / ((t1 - t0) / 60)
    print('%-8s idle CPU %.3f s over %.1f min = %.3f s per minute' % (label, c1 - c0, (t1 - t0) / 60, per_minute))
    return per_minute


def builds(items):
    """(label, path) of each --chimecast LABEL=PATH (or PATH, labelled by its name)."""
    for item in items:
        label, _, path = item.partition('=')
        yield (label, path) if path else (os.path.basename(item), item)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('mode', choices=['start', 'idle'])
    ap.add_argument('--chimecast', action='append', required=True, help='LABEL=PATH (repeatable)')
    ap.add_argument('--programmes', type=int, default=10)
    # Not a multiple of 1.5 s: a build that looks at the clock every 1.5 s meets each start
    # at another phase, so its delays spread as they do over a day.
    ap.add_argument('--gap', type=int, default=16, help='seconds between two starts')
    ap.add_argument('--length', type=int, default=10, help='seconds from start to end time')
    ap.add_argument('--lead', type=int, default=20, help='seconds from launch to the first start')
    ap.add_argument('--minutes', type=float, default=10)
    ap.add_argument('--warmup', type=float, default=30)
    ap.add_argument('--keep-log', action='store_true', help='print the program log of each run')
    args = ap.parse_args()
    for label, path in builds(args.chimecast):
        if args.mode == 'start':
            run_start(label, path, args)
        else:
            run_idle(label, path, args)


if __name__ == '__main__':
    main()
