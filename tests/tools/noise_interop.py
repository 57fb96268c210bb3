"""Runs one side of Noise_XX_25519_ChaChaPoly_BLAKE2b with dissononce (an
independent Python implementation) against the noise_peer tool on the other
side, over the tool's standard input and output in 2-byte big-endian length
frames.

    noise_interop.py <noise_peer> <cpp-initiator|cpp-responder|prologue-mismatch>

Prints what it checked; exit code 0 when every check passed."""

import hashlib
import os
import struct
import subprocess
import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.private import PrivateKey
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2b import Blake2bHash
from dissononce.processing.handshakepatterns.interactive.XX import XXHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState

PROLOGUE = b"Tefmbqp/4|9|_kzghzgj._rgi"
REJECTED = "handshake message rejected (wrong peer, protocol or prologue)"
failures = []


def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def read_exact(stream, size):
    data = b""
    while len(data) < size:
        chunk = stream.read(size - len(data))
        if not chunk:
            raise EOFError("peer closed its output")
        data += chunk
    return data


def send(proc, body):
    proc.stdin.write(struct.pack(">H", len(body)) + body)
    proc.stdin.flush()


def receive(proc):
    (size,) = struct.unpack(">H", read_exact(proc.stdout, 2))
    return read_exact(proc.stdout, size)


def pairing_code(handshake_hash):
    digest = hashlib.blake2b(b"Zorvane pairing v1" + handshake_hash, digest_size=32).digest()
    return "%06u" % (struct.unpack(">I", digest[:4])[0] % 1000000)


def report_lines(text):
    values = {}
    for line in text.splitlines():
        if "=" in line:
            name, value = line.split("=", 1)
            values[name] = value
    return values


def finish(proc):
    """Ends the tool's input, waits for it to exit and returns its report."""
    proc.stdin.close()
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return report_lines(proc.stderr.read().decode())


def run(tool, case):
    dh = X25519DH()
    python_keys = dh.generate_keypair()
    cpp_private = os.urandom(32)
    cpp_public = dh.generate_keypair(PrivateKey(cpp_private)).public.data

    python_initiator = case == "cpp-responder"
    cpp_role = "responder" if python_initiator else "initiator"
    python_prologue = b"Wylnuuk-YssQbcvwbj/0" if case == "prologue-mismatch" else PROLOGUE

    proc = subprocess.Popen([tool, cpp_role, PROLOGUE.decode(), cpp_private.hex()],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    state = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2bHash()), X25519DH())
    state.initialize(XXHandshakePattern(), python_initiator, python_prologue, s=python_keys)

    ciphers = None
    writing = python_initiator
    try:
        while ciphers is None:
            if writing:
                message = bytearray()
                ciphers = state.write_message(b"", message)
                send(proc, bytes(message))
            else:
                ciphers = state.read_message(receive(proc), bytearray())
            writing = not writing
    except EOFError:
        pass

    if case == "prologue-mismatch":
        values = finish(proc)
        check("C++ initiator refused the second message (exit %d)" % proc.returncode, proc.returncode == 2)
        check("refusal text: %r" % values.get("error"), values.get("error") == REJECTED)
        return

    check("handshake completed on the Python side", ciphers is not None)
    if ciphers is None:
        print(finish(proc))
        return
    send_cipher, receive_cipher = ciphers if python_initiator else (ciphers[1], ciphers[0])

    for size in (0, 1, 65519):
        plain = os.urandom(size)
        send(proc, send_cipher.encrypt_with_ad(b"", plain))
        echoed = receive_cipher.decrypt_with_ad(b"", receive(proc))
        check("%d-byte frame decrypted both ways" % size, echoed == plain)

    values = finish(proc)
    handshake_hash = state.symmetricstate.get_handshake_hash()
    check("C++ side exited cleanly (exit %d)" % proc.returncode, proc.returncode == 0)
    check("same handshake hash", values.get("hash") == handshake_hash.hex())
    check("same pairing code %s" % pairing_code(handshake_hash), values.get("code") == pairing_code(handshake_hash))
    check("C++ side saw the Python static key", values.get("remote") == python_keys.public.data.hex())
    check("Python side saw the C++ static key", state.rs.data == cpp_public)
    check("C++ side reports its own public key", values.get("public") == cpp_public.hex())


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 1
    run(sys.argv[1], sys.argv[2])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
