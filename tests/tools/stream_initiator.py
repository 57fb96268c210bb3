"""Plays the receiver's side of the network display stream with dissononce (an
independent Python Noise implementation) against zv_mac_peer over TCP, so the
test peer's responder is checked by code that shares nothing with ours.

    stream_initiator.py <port> <private key hex> <expected Mac public hex> <case>

case: "paired"   run the handshake with the stream prologue, then expect a
                 VideoConfig (1280x720, 60 Hz) and a Stats message from the
                 Mac (its --on-auth), and send FrameShown(5, 6) and
                 ScrollInput(-120, 0)
      "prologue" use another prologue: the Mac's message 2 must not
                 authenticate here (the Mac binds the prologue into the
                 handshake)

Prints one "ok" or "FAIL" line per check; exit code 0 when every check passed."""

import socket
import struct
import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.private import PrivateKey
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2b import Blake2bHash
from dissononce.processing.handshakepatterns.interactive.XX import XXHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState

STREAM_PROLOGUE = b"Wylnuuk-YssQbcvwbj/0"
failures = []


def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def read_exact(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise EOFError("the Mac closed the connection")
        data += chunk
    return data


def send_frame(sock, body):
    sock.sendall(struct.pack(">H", len(body)) + body)


def receive_frame(sock):
    (size,) = struct.unpack(">H", read_exact(sock, 2))
    return read_exact(sock, size)


def run(port, private_hex, mac_public_hex, case):
    dh = X25519DH()
    keys = dh.generate_keypair(PrivateKey(bytes.fromhex(private_hex)))
    prologue = STREAM_PROLOGUE if case == "paired" else b"Wylnuuk-YssQbcvwbj/9"
    state = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2bHash()), X25519DH())
    state.initialize(XXHandshakePattern(), True, prologue, s=keys)

    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    message = bytearray()
    state.write_message(b"", message)
    send_frame(sock, bytes(message))
    second = receive_frame(sock)
    if case == "prologue":
        try:
            state.read_message(second, bytearray())
            check("message 2 refused under another prologue", False)
        except Exception as error:  # dissononce raises its own decrypt errors
            check("message 2 refused under another prologue (%s)" % type(error).__name__, True)
        return
    state.read_message(second, bytearray())
    check("the Mac's static key is the one it announced", state.rs.data.hex() == mac_public_hex)
    message = bytearray()
    ciphers = state.write_message(b"", message)
    send_frame(sock, bytes(message))

    send_cipher, receive_cipher = ciphers
    config = receive_cipher.decrypt_with_ad(b"", receive_frame(sock))
    check("VideoConfig bytes %s" % config.hex(),
          config == bytes([1, 1]) + struct.pack("<HHHI", 1280, 720, 60, 0) + bytes([1]))
    stats = receive_cipher.decrypt_with_ad(b"", receive_frame(sock))
    check("Stats bytes %s" % stats.hex(), stats == bytes([8]) + struct.pack("<5I", 100, 200, 3000, 60, 2))
    send_frame(sock, send_cipher.encrypt_with_ad(b"", bytes([4]) + struct.pack("<IQ", 5, 6)))
    send_frame(sock, send_cipher.encrypt_with_ad(b"", bytes([6]) + struct.pack("<hh", -120, 0)))
    # The Mac answers the scroll with nothing; close in order after a pause
    # long enough for both frames to be read.
    sock.shutdown(socket.SHUT_WR)
    try:
        rest = sock.recv(1)
        check("the Mac closed after our close (%r)" % rest, rest == b"")
    except ConnectionResetError:
        check("the Mac closed after our close", True)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 1
    run(int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
