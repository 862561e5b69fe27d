#!/usr/bin/env python3
"""The silence between two tracks of a folder programme, measured at the sound device.

A fresh program folder holds a timetable with one folder programme whose folder has three
tones of different pitch and length (WAV files, or MP3 files made by lame or ffmpeg). The
real program runs headless; its sound goes to ALSA's file plugin, which writes into a FIFO.
This script reads the FIFO as a sound card plays: 44 100 frames a second, from a pipe shrunk
to two pages (2048 frames, 46 ms: the kernel frees a page only once it is read to its end, so
one page would starve a writer that keeps up), which holds the program to real time as a card
does. When a frame is due and the pipe has none, the card plays silence and so does the
capture; a pipe found full means the reader itself was late and costs no silence.

Two figures per join (the end of one tone to the start of the next; tones are told apart by
their pitch, so a join without a single silent sample is found too):
  silence  the silent samples between the two tones in the capture: what a listener hears
           with a card whose buffer is the pipe (it hides up to 46 ms of the program's pause,
           as a card's own buffer would);
  pause    the longest time, within half a second of the join, that the program wrote
           nothing while the pipe had room for it (the pipe's fill is read at every poll,
           2 ms apart). With a player that knows its card's delay this is the silence
           heard; here it is the figure that no buffer can hide.

ALSA's file plugin holds back its last buffer (200 ms) until the device is closed. A build
that leaves the device open at the end of a track (the old one) hands those 200 ms over only
at its next start, so they are heard late; a join's silence is therefore counted from the first
sample of one song to the first sample of the next, wherever its last moments fell.

Several builds (--chimecast LABEL=PATH, repeated) run one after another in the same call.
Prints, per build and file kind, the pitch and length of each tone heard and both figures of
each join in milliseconds. The capture can be kept as a WAV file (--save DIR) to listen to or
to draw (sox DIR/after-wav.wav -n spectrogram -o joins.png).

    python3 bench/track_gap/track_gap_bench.py --chimecast before=/old/bin/chimecast \\
        --chimecast after=build/bin/chimecast [--kind wav --kind mp3] [--save /tmp/joins]
"""
import argparse
import array
import datetime as dt
import fcntl
import os
import sys
import tempfile
import termios
import threading
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'bell_core'))
import bell_bench  # noqa: E402  (the program folder, the tones, starting and stopping the program)

RATE = 44100
FRAME = 4  # stereo, 16 bits
F_SETPIPE_SZ = 1031
F_GETPIPE_SZ = 1032
# Pitch and length of the three songs, in play order (the folder lists them by name).
TONES = [(440, 2.3), (660, 2.6), (990, 2.9)]
SILENT = 64       # |sample| at or below this is silence
MIN_GAP = 0.001   # shorter quiet runs are part of a tone (a sine crosses zero)


class PacedDevice(threading.Thread):
    """Plays the FIFO as a card would: a frame every 1/RATE s, silence when none is there.
    Keeps what it played (`capture`), what the program wrote (`stream`) and, for every poll,
    the time and how many frames the program had written by then (`writes`)."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)  # never sees end of file
        fcntl.fcntl(self.fd, F_SETPIPE_SZ, 8192)
        self.capacity = fcntl.fcntl(self.fd, F_GETPIPE_SZ)
        self.capture = bytearray()
        self.stream = bytearray()
        self.writes = []  # (seconds, frames the program has written by then, bytes in the pipe)
        self.pads = []    # (capture frame, frames of silence played there)
        self.stopped = False

    def queued(self):
        n = array.array('i', [0])
        fcntl.ioctl(self.fd, termios.FIONREAD, n)
        return n[0]

    def run(self):
        t0 = time.monotonic()
        played = 0  # frames
        while not self.stopped:
            time.sleep(0.002)
            now = time.monotonic()
            due = int((now - t0) * RATE) - played
            if due <= 0:
                continue
            try:
                data = os.read(self.fd, due * FRAME)
            except BlockingIOError:
                data = b''
            full = len(data) >= self.capacity - FRAME
            self.stream += data
            queued = self.queued()
            written = (len(self.stream) + queued) // FRAME
            got = len(data) // FRAME
            self.capture += data
            played += got
            if got < due:
                if full:
                    t0 += (due - got) / RATE  # the program waited on this reader, which was late
                else:
                    self.pads.append((len(self.capture) // FRAME, due - got))
                    self.capture += bytes((due - got) * FRAME)
                    played += due - got
            self.writes.append((now, written, queued))

    def stream_frame(self, frame):
        """The frame of what the program wrote that the card played as capture frame `frame`."""
        silence = 0
        for at, n in self.pads:
            if at >= frame:
                break
            silence += min(n, frame - at)
        return frame - silence

    def pause_at(self, frame):
        """The longest time the program wrote nothing while the pipe had room for a page,
        while it wrote the half second either side of stream frame `frame`, in seconds."""
        lo, hi = max(frame - RATE // 2, 1), frame + RATE // 2
        rows = [r for r in self.writes if lo <= r[1] <= hi]
        longest = idle = 0.0
        for (t0, n0, q0), (t1, n1, _) in zip(rows, rows[1:]):
            if n1 == n0 and q0 <= self.capacity - 4096:
                idle += t1 - t0
                longest = max(longest, idle)
            else:
                idle = 0.0
        return longest


def runs(left):
    """(start, end, sounding) runs of the left channel; quiet runs shorter than MIN_GAP are
    folded into the sound around them."""
    out = []
    start = 0
    loud = abs(left[0]) > SILENT if left else False
    for i in range(1, len(left) + 1):
        now = abs(left[i]) > SILENT if i < len(left) else not loud
        if now != loud:
            out.append([start, i, loud])
            start, loud = i, now
    merged = []
    for r in out:
        if merged and not r[2] and r[1] - r[0] < MIN_GAP * RATE:
            merged[-1][1] = r[1]
            continue
        if merged and merged[-1][2] == r[2]:
            merged[-1][1] = r[1]
            continue
        merged.append(r)
    return merged


def pitch(left, start, end):
    crossings = sum(1 for i in range(start + 1, end) if (left[i - 1] < 0) != (left[i] < 0))
    return crossings / 2 / ((end - start) / RATE) if end > start else 0


def split_by_pitch(left, start, end, window=441):
    """Splits a sounding run where its pitch changes (two tones with no silence between)."""
    cuts = [start]
    first = None
    for w in range(start, end - window + 1, window):
        hz = pitch(left, w, w + window)
        if first is None:
            first = hz
        elif abs(hz - first) > 0.15 * first:
            cuts.append(w)
            first = hz
    cuts.append(end)
    return [(a, b) for a, b in zip(cuts, cuts[1:]) if b > a]


def songs_and_joins(samples):
    """The songs heard, as (pitch, sounding seconds), and each join between two neighbours as
    (silent frames, the last sound of the first song). A song is the run of sound of one pitch; sound of
    the same pitch after a silence is still that song (a card that holds back a song's last
    moments plays them late), so a join's silence is every silent frame from the first
    sample of one song to the first sample of the next."""
    pcm = array.array('h')
    pcm.frombytes(bytes(samples))
    left = pcm[0::2]
    songs = []  # [pitch, first frame, sounding frames, end of its last sound]
    for start, end, loud in runs(left):
        if not loud:
            continue
        for a, b in split_by_pitch(left, start, end):
            hz = pitch(left, a, b)
            # A blip too short to have a pitch (a decoder's click at a join, a sample the
            # card missed) belongs to the song it is heard in.
            if songs and (b - a < 0.03 * RATE or abs(hz - songs[-1][0]) <= 0.15 * songs[-1][0]):
                songs[-1][2] += b - a
                songs[-1][3] = b
            else:
                songs.append([hz, a, b - a, b])
    heard = [(hz, frames / RATE) for hz, _, frames, _ in songs]
    joins = [(b[1] - a[1] - a[2], a[3]) for a, b in zip(songs, songs[1:])]
    return heard, joins


def make_songs(folder, kind):
    os.makedirs(folder)
    for n, (hz, secs) in enumerate(TONES, 1):
        wav = os.path.join(folder, 'song%d.wav' % n)
        bell_bench.make_tone_wav(wav, seconds=secs, hz=hz)
        if kind == 'mp3':
            if not bell_bench.make_tone_mp3(wav, os.path.join(folder, 'song%d.mp3' % n)):
                sys.exit('no MP3 encoder (lame or ffmpeg) for --kind mp3')
            os.remove(wav)


def run(label, chimecast, kind, args):
    with tempfile.TemporaryDirectory(prefix='trackgap-') as root:
        songs = os.path.join(root, 'songs')
        make_songs(songs, kind)
        start = dt.datetime.now().replace(microsecond=0) + dt.timedelta(seconds=args.lead)
        total = sum(secs for _, secs in TONES)
        end = start + dt.timedelta(seconds=int(total) + 12)
        if end.date() != start.date():
            sys.exit('the programme would cross midnight; run again later')
        home = bell_bench.make_folder(root, [('三首歌', start, end, songs, '3')])
        fifo = os.path.join(root, 'device.fifo')
        os.mkfifo(fifo)
        device = PacedDevice(fifo)
        device.start()
        log = open(os.path.join(root, 'program.log'), 'w')
        proc = bell_bench.start_program(chimecast, bell_bench.program_env(home, "file:'%s',raw" % fifo), log)
        try:
            bell_bench.wait_until(start.timestamp() + total + 3)
        finally:
            bell_bench.stop_program(proc)
            device.stopped = True
            device.join()
            log.close()
        if args.keep_log:
            print(open(os.path.join(root, 'program.log'), encoding='utf-8', errors='replace').read())
    songs, joins = songs_and_joins(device.capture)
    if args.save:
        os.makedirs(args.save, exist_ok=True)
        path = os.path.join(args.save, '%s-%s.wav' % (label, kind))
        with wave.open(path, 'wb') as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(bytes(device.capture))
    silences = [frames / RATE * 1000 for frames, _ in joins]
    pauses = [device.pause_at(device.stream_frame(at)) * 1000 for _, at in joins]
    print('%-7s %-4s songs heard: %s' % (label, kind, ' '.join('%.0fHz/%.2fs' % s for s in songs) or 'none'))
    print('%-7s %-4s joins, ms  silence: %s   pause: %s' %
          (label, kind, ' '.join('%.1f' % g for g in silences) or 'none',
           ' '.join('%.1f' % p for p in pauses) or 'none'))
    if len(songs) != len(TONES):
        print('%-7s %-4s expected %d songs, heard %d' % (label, kind, len(TONES), len(songs)))
    return silences, pauses


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--chimecast', action='append', required=True, help='LABEL=PATH (repeatable)')
    ap.add_argument('--kind', action='append', choices=['wav', 'mp3'], help='file kind (repeatable; default wav)')
    ap.add_argument('--lead', type=int, default=8, help='seconds from launch to the programme')
    ap.add_argument('--save', help='folder to keep each capture in as LABEL-KIND.wav')
    ap.add_argument('--keep-log', action='store_true', help='print the program log of each run')
    args = ap.parse_args()
    for label, path in bell_bench.builds(args.chimecast):
        for kind in args.kind or ['wav']:
            run(label, path, kind, args)


if __name__ == '__main__':
    main()
