#!/usr/bin/env python3
"""A fake serial scale on a pseudo-terminal pair.

Starts `socat pty,raw,echo=0,link=DIR/A pty,raw,echo=0,link=DIR/B`, opens B and answers on it
as the chosen model would; the program under test opens DIR/A. Prints "ready" on stdout once it
listens. SIGUSR1 ends socat at once (the line vanishes, as a pulled USB adapter does); SIGTERM
or the end of the parent process ends socat and the peer.

Behaviours:
  stable     each request is answered with the weight (--weight, kilograms)
  unstable   the scale is in motion (Lucastec: every line differs)
  negative   a negative weight
  overload   over capacity (Toledo, Filizola, Toledo 2180 only)
  settle     unstable for the first two requests, then stable (Filizola)
  silence    requests are read and never answered
  garbage    each request is answered with noise that holds no frame
  split      the stable answer is sent one byte at a time, 20 ms apart
  noisy      noise, then the stable answer twice
  endless    noise is sent without end from the start, requests or not
Variants: filizola "cr" (frame ends in CR) and "kg" (digits with a decimal comma);
magna "grams" (digits without a separator).
"""
import argparse
import ctypes
import os
import random
import select
import signal
import subprocess
import sys
import threading
import time

STX, ETX, ENQ, CR, LF, ESC = b"\x02", b"\x03", b"\x05", b"\r", b"\n", b"\x1b"
# No STX/ETX, no "PESO", no "kg", no leading "N": noise can never read as a weight.
NOISE = b"#@!?=%&0123456789xyzXYZ_+ \x1b\r\n"


def noise(n):
    return bytes(random.choice(NOISE) for _ in range(n))


def toledo_payload(behaviour, w):
    return {"unstable": b"IIIII", "negative": b"NNNNN", "overload": b"SSSSS"}.get(
        behaviour, b"%05d" % round(w * 1000))


def with_parity(b):
    """Even parity in bit 7, as some scales send their status bytes."""
    return b | 0x80 if bin(b).count("1") % 2 else b


def toledo2180_frame(behaviour, w):
    a = 0x20 | 5  # three decimals
    b = 0x20 | 0x10  # kilograms
    if behaviour == "negative":
        b |= 0x02
    elif behaviour == "overload":
        b |= 0x04
    elif behaviour == "unstable":
        b |= 0x08
    c = 0x20
    body = bytes([0x02, with_parity(a), with_parity(b), with_parity(c)])
    body += b"%06d" % round(abs(w) * 1000) + b"000000" + CR
    checksum = (-sum(x & 0x7F for x in body)) & 0x7F
    return body + bytes([checksum])


def answer(model, behaviour, variant, w, n):
    """The answer to the n-th request (from 1)."""
    if behaviour == "settle":
        behaviour = "unstable" if n <= 2 else "stable"
    if model == "toledo":
        return STX + toledo_payload(behaviour, w) + ETX
    if model == "filizola":
        payload = toledo_payload(behaviour, w)
        if variant == "kg" and behaviour == "stable":
            payload = (b"%06.3f" % w).replace(b".", b",")
        return STX + payload + (CR if variant == "cr" else ETX)
    if model == "toledo2180":
        return toledo2180_frame(behaviour, w)
    if model == "urano":
        mark, value = b"*", (b"%.3f" % w).replace(b".", b",")
        if behaviour == "unstable":
            mark = b" "
        elif behaviour == "negative":
            value = b"-0,500"
        return (ESC + b"@URANO UDC\r\n" + ESC + b"E" + mark + b" PESO: " + value + b"kg" + ESC +
                b"F\r\n")
    if model == "lucastec":
        gross, tare = w + 0.6, 0.6
        if behaviour == "unstable":
            gross += n / 100.0
        elif behaviour == "negative":
            gross = 0.5
        return b"0000 %06d 20/06/05 %.2f kg B %6.2f kg T %6.2f kg L\r" % (n, gross, tare,
                                                                          gross - tare)
    if model == "magna":
        if behaviour == "negative":
            return b"N 0.500kg\r\n"
        if variant == "grams":
            return b" %dkg\r\n" % round(w * 1000)
        return b" %.3fkg\r\n" % w
    raise ValueError(model)


REQUESTS = {"toledo": ENQ, "filizola": ENQ, "urano": ENQ, "lucastec": ENQ, "magna": b"P",
            "toledo2180": None}
SUPPORTED = {
    "toledo": {"stable", "unstable", "negative", "overload"},
    "filizola": {"stable", "unstable", "negative", "overload", "settle"},
    "toledo2180": {"stable", "unstable", "negative", "overload"},
    "urano": {"stable", "unstable", "negative"},
    "lucastec": {"stable", "unstable", "negative"},
    "magna": {"stable", "negative"},
}


def die_with_parent():
    """In socat, before it runs: SIGKILL when this peer ends, however it ends (Linux), so a
    peer killed outright leaves no pty pair behind."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--model", required=True, choices=sorted(REQUESTS))
    ap.add_argument("--behaviour", default="stable")
    ap.add_argument("--variant", default="")
    ap.add_argument("--weight", type=float, default=1.25)
    args = ap.parse_args()
    model, behaviour, variant, w = args.model, args.behaviour, args.variant, args.weight
    framed = behaviour not in {"silence", "garbage", "split", "noisy", "endless"}
    if framed and behaviour not in SUPPORTED[model]:
        sys.exit("fake_scale: %s has no behaviour %s" % (model, behaviour))

    a, b = os.path.join(args.dir, "A"), os.path.join(args.dir, "B")
    socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             preexec_fn=die_with_parent)

    def end(*_):
        if socat.poll() is None:
            socat.kill()
            socat.wait()
        os._exit(0)

    def vanish(*_):
        if socat.poll() is None:
            socat.kill()
            socat.wait()

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGUSR1, vanish)
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(0.5)
        end()

    threading.Thread(target=watch_parent, daemon=True).start()

    # Generous: socat may be slow to start on a loaded machine. The test's own deadline is
    # longer, so a pair that never comes is reported from here, with its cause.
    deadline = time.monotonic() + 100
    while not (os.path.exists(a) and os.path.exists(b)):
        if time.monotonic() > deadline or socat.poll() is not None:
            sys.exit("fake_scale: socat made no pty pair")
        time.sleep(0.01)
    fd = os.open(b, os.O_RDWR | os.O_NOCTTY)
    print("ready", flush=True)

    def send(data):
        try:
            os.write(fd, data)
        except OSError:
            end()

    def reply(n):
        stable = answer(model, "stable", variant, w, n)
        if behaviour in ("silence", "endless"):
            return
        if behaviour == "garbage":
            send(noise(40))
        elif behaviour == "split":
            for i in range(len(stable)):
                send(stable[i:i + 1])
                time.sleep(0.02)
        elif behaviour == "noisy":
            send(noise(30) + stable + stable)
        else:
            send(answer(model, behaviour, variant, w, n))

    request = REQUESTS[model]
    n = 0
    period = 0.05  # continuous frames, 20 a second
    next_frame = time.monotonic()
    while True:
        if behaviour == "endless":
            send(noise(256))
        continuous = request is None and behaviour != "endless"
        timeout = max(0.0, next_frame - time.monotonic()) if continuous else 0.5
        if behaviour == "endless":
            timeout = 0
        try:
            ready, _, _ = select.select([fd], [], [], timeout)
            data = os.read(fd, 256) if ready else b""
        except OSError:
            end()
        if ready and not data:
            # End of file while the program's side is closed: wait for it to come back
            # instead of spinning on a readable descriptor.
            time.sleep(0.05)
        if request is not None:
            for byte in data:
                if bytes([byte]) == request:
                    n += 1
                    reply(n)
        elif continuous and time.monotonic() >= next_frame:
            n += 1
            reply(n)
            next_frame += period


if __name__ == "__main__":
    main()
