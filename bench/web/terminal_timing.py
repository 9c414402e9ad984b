#!/usr/bin/env python3
"""The terminal viewer's side of the web benchmark: in a pseudo-terminal of 80 x ROWS,
the time from starting READER to the end of its first screen, and, once Enter has
left the menu, from a key (PgDn, then PgUp, alternately) to the end of the screen's update. A screen has ended when no
byte has followed its last one for QUIET ms; the time is taken at that last byte.
Then, with F pressed (the find prompt and its cursor), the processor time the viewer
takes over IDLE seconds of waiting.
Prints one JSON object: {"load_ms": [...], "key_ms": [...], "idle_ms": N}."""
import fcntl, json, os, pty, select, signal, struct, sys, termios, time

QUIET = 0.05


def read_burst(fd, first_wait):
    """Waits up to first_wait s for output, then reads until QUIET s pass without any;
    the time of the last byte, or None when nothing came."""
    last = None
    deadline = time.monotonic() + first_wait
    while True:
        timeout = QUIET if last is not None else max(0.0, deadline - time.monotonic())
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            return last
        try:
            data = os.read(fd, 65536)
        except OSError:
            return last
        if not data:
            return last
        last = time.monotonic()


def cpu_ms(pid):
    """User and system time of a process so far, in ms."""
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf('SC_CLK_TCK')


def idle(reader, rows, seconds):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ['TERM'] = 'xterm-256color'
        os.execv(reader, [reader])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', rows, 80, 0, 0))
    try:
        read_burst(fd, 5.0)
        os.write(fd, b'\r')
        read_burst(fd, 1.0)
        os.write(fd, b'f')
        read_burst(fd, 1.0)
        before = cpu_ms(pid)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            read_burst(fd, end - time.monotonic())
        return cpu_ms(pid) - before
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)


def run(reader, rows, runs, keys):
    loads, presses = [], []
    for _ in range(runs):
        start = time.monotonic()
        pid, fd = pty.fork()
        if pid == 0:
            os.environ['TERM'] = 'xterm-256color'
            os.environ.pop('LINES', None)
            os.environ.pop('COLUMNS', None)
            os.execv(reader, [reader])
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', rows, 80, 0, 0))
        try:
            end = read_burst(fd, 5.0)
            if end is not None:
                loads.append((end - start) * 1000)
            # The book opens on its menu: Enter goes into the text, as in the page.
            os.write(fd, b'\r')
            read_burst(fd, 1.0)
            for i in range(keys):
                sent = time.monotonic()
                os.write(fd, b'\x1b[6~' if i % 2 == 0 else b'\x1b[5~')
                end = read_burst(fd, 1.0)
                if end is not None:
                    presses.append((end - sent) * 1000)
        finally:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(fd)
    return {'load_ms': loads, 'key_ms': presses}


if __name__ == '__main__':
    reader, rows, runs, keys, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    result = run(reader, rows, runs, keys)
    result['idle_ms'] = idle(reader, rows, seconds)
    print(json.dumps(result))
