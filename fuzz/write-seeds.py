#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets whose inputs are built rather
than captured: the DDC worker's line protocol (both directions), the update
release document, stream-controller reports, the agent's peer messages, the
receiver's secure link and its UDP audio datagrams, and schedules of computers
sharing the clipboard.

    python3 fuzz/write-seeds.py            # rewrites fuzz/corpus/fuzz_<name>/

Each seed is the traffic of a test (named beside it) put into its target's
input format (described at the top of fuzz/fuzz_<name>.cpp), so the fuzzer
starts from real conversations. The output is the same on every run.
"""

import json
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


def hexof(text):
    return text.encode().hex()


# ---- DDC worker: requests (tests/display/ddc_worker/worker_loop_test.cpp) ----
A = "aaaaaaaaaaaaaaaa"
B = "0123456789abcdef"
write("fuzz_ddc_requests", "session",
      f"ENUM\nREAD {A} 96\nWRITE {A} 96 17\nREAD {A} 96\nCAPS {A}\nFOO\n\n  \t \nQUIT please\nREAD {A} 96\n")
write("fuzz_ddc_requests", "unknown_keys", "READ cccccccccccccccc 96\nCAPS cccccccccccccccc\nREAD\nREAD  96\n")
write("fuzz_ddc_requests", "crlf_without_last_feed", f"ENUM\r\nWRITE {B} 16 40\r\nREAD {B} 16\r\nENUM")
write("fuzz_ddc_requests", "numbers", f"READ {A} 352\nWRITE {A} -1 70000\nWRITE {A} 0x60 1e3\n")
# A line one byte over the limit, then a request.
write("fuzz_ddc_requests", "over_the_limit", b"\xff\xff\x03\nENUM\n")

# ---- DDC worker: replies (tests/display/ddc_worker/subprocess_backend_test.cpp) ----
READ, WRITE, CAPS, ENUM = 0, 1, 2, 3


def call(op, reply, value=0):
    reply = reply.encode() if isinstance(reply, str) else reply
    return bytes([op, len(reply)]) + reply + bytes([value])


NOT_FOUND = "ERR 6 0 " + hexof("monitor not found in DDC worker") + "\n"
write("fuzz_ddc_replies", "each_call",
      call(ENUM, "OK\n") + call(READ, "OK 15 100 0\n") + call(WRITE, "OK\n", 17) +
      call(CAPS, "OK " + hexof("(vcp(60))") + "\n") + call(READ, "OK 17 100 1\n"))
write("fuzz_ddc_replies", "failures",
      call(READ, NOT_FOUND) + call(WRITE, "ERR 3 -1071241852 " + hexof("timed out") + "\n", 1) +
      call(CAPS, "ERR 0 0 \n") + call(READ, "ERR\n"))
write("fuzz_ddc_replies", "garbage", call(READ, "?!garbage reply\n") + call(READ, "OK 15 100 0\n"))
write("fuzz_ddc_replies", "cut_off", call(READ, "OK 12") + call(CAPS, "OK 2876") + call(WRITE, "O", 5))
write("fuzz_ddc_replies", "two_lines_for_one",
      call(READ, "OK 1 2 0\nOK 5 5 0\n") + call(READ, "") + call(WRITE, "OK\r\n", 3))
write("fuzz_ddc_replies", "worker_gone", call(READ, "OK 15 100 0\n") + call(READ | 4, "OK 16 100 0\n") +
      call(CAPS | 4, "OK 28\n"))
# A reply one byte over the limit, then a new worker's answer.
write("fuzz_ddc_replies", "overlong", bytes([0xF8 | READ, 3, 2]) + b"\n\n\n\x00" + call(READ, "OK 15 100 0\n"))

# ---- Update release (tests/app/ui/updates/update_manager_test.cpp) ----
asset = lambda name, url: {"name": name, "browser_download_url": url}
write("fuzz_update_release", "release.json", json.dumps({
    "tag_name": "v0.0.2", "body": "Fixes.", "html_url": "https://example.invalid/r/v2",
    "assets": [asset("Zorvane-0.0.2-Setup.exe", "https://example.invalid/d/Zorvane-0.0.2-Setup.exe"),
               asset("Zorvane.msix", "https://example.invalid/d/Zorvane.msix")]}))
write("fuzz_update_release", "insecure_links.json", json.dumps({
    "tag_name": " V1.10.2-beta", "html_url": "http://example.invalid/plain",
    "assets": [asset("Zorvane.exe", "http://example.invalid/Zorvane.exe"), {"name": "x.exe"}, 5]}))
write("fuzz_update_release", "hostile_names.json", json.dumps({
    "tag_name": 2, "body": "n" * 430,
    "assets": [asset("../../CON.exe", "https://example.invalid/a"),
               asset("a" * 99 + "." + "b" * 20 + ".MSIX", "https://example.invalid/b"),
               asset("setup.exe...", "https://example.invalid/c")]}))
write("fuzz_update_release", "not_an_object.json", "[1,2]")

# ---- Stream controllers (tests/core/streamdeck/streamdeck_manager_test.cpp) ----
ORIGINAL, MK2, PEDAL, MIRABOX = 0, 2, 12, 20


def device(model, flags=0, feature=b""):
    return bytes([model, flags, len(feature)]) + feature


def bindings(*pairs):
    return bytes([len(pairs)]) + b"".join(bytes([key, serial]) for key, serial in pairs)


def report(dev, payload):
    return bytes([dev, len(payload)]) + payload


first_key_original = bytes([0x01]) + bytes(4) + b"\x01" + bytes(10)  # key 0 sits at the row's right end
write("fuzz_streamdeck_reports", "original_press_release",
      bytes([0]) + device(ORIGINAL) + bindings((0, 0), (4, 1)) +
      report(0, first_key_original) + report(0, bytes([0x01]) + bytes(15)) + report(0, b""))
write("fuzz_streamdeck_reports", "mk2_and_pedal",
      bytes([1]) + device(MK2, 2, b"\x0cCL12K1A00042") + device(PEDAL) + bindings((1, 0), (2, 2)) +
      report(0, b"\x01\x00\x0f\x00" + b"\x00\x01" + bytes(13)) + report(1, b"\x01\x00\x03\x00\x00\x00\x01") +
      report(0, b"\x01\x00\x0f\x00" + bytes(15)))
ack = lambda code, state, lead=b"": lead + b"ACK" + bytes(6) + bytes([code, state]) + bytes(2)
write("fuzz_streamdeck_reports", "mirabox_keys",
      bytes([0]) + device(MIRABOX) + bindings((0, 0), (6, 0)) +
      report(0, ack(1, 1)) + report(0, ack(0x25, 1, b"\x00")) + report(0, ack(1, 0)) + report(0, b"\x00" * 12))
write("fuzz_streamdeck_reports", "read_error_and_overlong",
      bytes([1]) + device(MK2) + device(ORIGINAL, 1) + bindings((3, 0)) +
      bytes([0, 0xFF]) + b"\x01\x00\x0f\x00\x00\x00\x00\x01" + bytes(32) + bytes([0, 0xFE]))

# ---- Agent peer messages (tests/core/agent/*_test.cpp) ----
TYPES = ["Status", "WillSleep", "AvailabilityDelta", "AudioSelect", "RavOzeradeState", "AudioStreamState",
         "CommitMonitor", "Committed", "ReadInputReq", "ReadInputResp", "FocusOffer", "FocusAccept",
         "FocusRefuse", "FocusActive", "FocusRelease", "Key", "Pointer", "ReleaseAll", "ClipOffer",
         "ClipChunk", "Error"]
TAGS = ["name", "platform", "inputReady", "awake", "active", "monitorId", "inputCode", "availability", "input",
        "inputList", "audioDevice", "text", "epoch", "reason", "page", "usage", "down", "dx", "dy", "buttons",
        "wheel", "zero", "ffff"]


def message(peer, type_name, fields, ident=1):
    out = bytes([peer, TYPES.index(type_name), ident, len(fields)])
    for tag, value in fields:
        if isinstance(value, int):
            out += bytes([TAGS.index(tag), 1]) + struct.pack(">Q", value & 0xFFFFFFFFFFFFFFFF)
        else:
            value = value.encode() if isinstance(value, str) else value
            out += bytes([TAGS.index(tag), 0, len(value)]) + value
    return out


write("fuzz_agent_messages", "status_and_monitors",
      message(0, "Status", [("inputReady", 1), ("awake", 1), ("platform", "windows")]) +
      message(0, "AvailabilityDelta", [("monitorId", B), ("availability", 1), ("input", 0x0F),
                                       ("name", "DELL U2720Q"), ("inputList", b"\x00\x0f\x00\x11")]) +
      message(1, "AvailabilityDelta", [("monitorId", B), ("availability", 9), ("inputList", b"\x00\x0f\x00")]) +
      message(0, "WillSleep", []))
write("fuzz_agent_messages", "relay_requests_and_answers",
      message(0, "ReadInputReq", [("monitorId", B)], 7) +
      message(0, "CommitMonitor", [("monitorId", B), ("inputCode", 0x10011)], 8) +
      message(1, "Committed", [("active", 1), ("text", "switched")], 9) +
      message(1, "ReadInputResp", [("input", 0x11)], 7))
write("fuzz_agent_messages", "audio_and_receivers",
      message(2, "AudioSelect", [("audioDevice", "Speakers")]) +
      message(2, "AudioSelect", [("audioDevice", "hdmi")]) +
      message(0, "RavOzeradeState", [("active", 1)]) + message(0, "AudioStreamState", [("active", 1)]) +
      message(0, "RavOzeradeState", [("active", 0)]))
write("fuzz_agent_messages", "focus_and_input",
      message(0, "FocusOffer", [("epoch", 1), ("reason", "hotkey")]) +
      message(0, "Key", [("page", 7), ("usage", 4), ("down", 1)]) +
      message(0, "Pointer", [("dx", 5), ("dy", -3), ("buttons", 1), ("wheel", 120)]) +
      message(0, "ReleaseAll", []) + message(0, "FocusRelease", [("epoch", 1)]))

# ---- Receiver link (tests/tools/zv_mac_peer.cpp, tests/ravozerade/) ----
def video_config(w=64, h=48, hz=60):
    return bytes([1, 1]) + struct.pack("<HHHI", w, h, hz, 0) + bytes([1])


def fragment(frame, index, count, keyframe, ts, data):
    return bytes([2]) + struct.pack("<IHHBQ", frame, index, count, 1 if keyframe else 0, ts) + data


def stats():
    return bytes([8]) + struct.pack("<IIIII", 1500, 3000, 8000, 60, 0)


def audio_pcm(samples, rate=48000, channels=2):
    return bytes([9]) + struct.pack("<IB", rate, channels) + b"".join(struct.pack("<h", s) for s in samples)


def udp_offer(port=47890):
    return bytes([10]) + struct.pack("<H", port) + bytes(range(32))


def item(kind, payload):
    return bytes([kind, len(payload)]) + payload


nal = b"\x00\x00\x00\x01\x67\x42\x00\x1f"
write("fuzz_receiver_link", "stream",
      bytes([1]) + item(0, video_config()) + item(0, fragment(1, 0, 2, True, 1000, nal)) +
      item(0, fragment(1, 1, 2, True, 1000, b"\x65\x88")) + item(0, stats()) +
      item(0, audio_pcm([0, 1000, -1000, 32767])) + item(0, udp_offer()))
write("fuzz_receiver_link", "frames_past_the_backlog",
      bytes([1]) + b"".join(item(0, fragment(n, 0, 1, n == 1, 1000 * n, nal)) for n in range(1, 8)))
write("fuzz_receiver_link", "tampered", bytes([1]) + item(0, stats()) + item(2, stats()) + item(0, stats()))
write("fuzz_receiver_link", "nonce_gap", bytes([1]) + item(3, stats()) + item(0, stats()))
write("fuzz_receiver_link", "raw_junk", bytes([1]) + item(1, b"\x00\x05hello") + item(0, stats()))
write("fuzz_receiver_link", "handshake_junk", bytes([0]) + b"\x00\x20" + bytes(32) + b"\x00\x01")
write("fuzz_receiver_link", "unpaired_mac", bytes([2]) + item(0, stats()))
# Half a frame, then the frame deadline passes (kind 4 has no length byte).
write("fuzz_receiver_link", "frame_deadline",
      bytes([1]) + item(0, stats()) + bytes([4]) + item(1, b"\x00\x40half") + bytes([4]) + item(0, stats()))

# ---- UDP audio (tests/ravozerade/audio/udp_audio_test.cpp) ----
KEY = bytes(range(100, 132))


def sealed(counter, plaintext, kind=0):
    assert len(plaintext) % 8 == 0
    return bytes([kind]) + struct.pack(">Q", counter) + bytes([len(plaintext) // 8]) + plaintext


pcm = audio_pcm([1, -1, 2, -2, 3])  # 16 bytes
write("fuzz_audio_datagram", "in_order", KEY + sealed(1, pcm) + sealed(2, pcm) + sealed(3, pcm))
write("fuzz_audio_datagram", "window", KEY + sealed(20, pcm) + sealed(12, pcm) + sealed(11, pcm) + sealed(21, pcm))
write("fuzz_audio_datagram", "reflected_and_receiver_half",
      KEY + bytes([3]) + sealed(1, pcm) + sealed((1 << 63) + 5, pcm) + sealed(2, pcm))
write("fuzz_audio_datagram", "tampered_and_junk",
      KEY + sealed(1, pcm, 2) + bytes([1, 3]) + bytes(24) + sealed(1, bytes(16)) + sealed(2, pcm))
# The keepalive's interval passing (kind 4, no length byte) before and after
# the first accepted datagram, with a reflected "HI" between.
write("fuzz_audio_datagram", "keepalive",
      KEY + bytes([4, 4, 3, 4]) + sealed(1, pcm) + bytes([4]) + sealed(2, pcm) + bytes([4]))

# ---- Clipboard order (tests/core/clipboard/clipboard_sync_order_test.cpp) ----
# A schedule as clipScheduleFromBytes reads it (and clipScheduleToBytes
# writes it), every number in its exact form: the head (computers and
# topology, message delay, the clipboards that do not tell copy time and
# whether poll phases follow), the world's seed, each computer's clock
# (0xFF and 5 bytes), then the steps.
MESH, STAR, CHAIN = 0, 2, 3
SECOND, MINUTE, HOUR, DAY = 1000, 60 * 1000, 3600 * 1000, 86400 * 1000


def clock(ms):
    return bytes([0xFF]) + (ms & ((1 << 40) - 1)).to_bytes(5, "big")


def order_schedule(clocks, steps, delay=10, blind=(), seed=1, topology=MESH, phases=()):
    computers = len(clocks)
    flags = sum(1 << n for n in blind) | (0x10 if phases else 0)
    data = bytes([computers - 2 + 3 * topology, delay - 2, flags]) + struct.pack(">H", seed)
    data += b"".join(clock(c) for c in clocks)
    data += b"".join(struct.pack(">H", p - 1) for p in phases)
    for step in steps:
        data += step(computers, topology) if callable(step) else step
    return data


def pair_byte(computers, topology, a, b, first=0):
    pairs = [(x, y) for x in range(computers) for y in range(x + 1, computers)
             if topology == MESH or (topology == STAR and x == 0) or (topology == CHAIN and y == x + 1)]
    return bytes([pairs.index((min(a, b), max(a, b))) | (0x40 if a > b else 0) | (0x80 if first else 0)])


A, B, C, D = 0, 1, 2, 3
MEDIUM, LARGE = 32768 + 1 + 2 * 997, 2 * 32768 + 1 + 3 * 997
adv = lambda ms: bytes([0, 0xFF]) + (ms - 1).to_bytes(3, "big")
copy = lambda n, size=0: bytes([8, n, 0xFF]) + size.to_bytes(3, "big")
recopy = lambda n: bytes([15, n])
restart = lambda n, kept=0: bytes([16, n, [0, 5, 6, 7, 4][kept]])
# Killed right after `effects` of its effects in a poll, stopped for down_ms.
kill = lambda n, effects, down_ms: bytes([16, n, effects | 31 * 8]) + down_ms.to_bytes(3, "big")
down = lambda a, b: lambda c, t: bytes([17]) + pair_byte(c, t, a, b)
up = lambda a, b, first=0: lambda c, t: bytes([19]) + pair_byte(c, t, a, b, first)
set_clock = lambda n, ms: bytes([22, n]) + clock(ms)
set_right = lambda n: bytes([23, n])
far_offer = lambda n, mode: bytes([24, n, mode])
offer_at = lambda place: bytes([24, 0, 9]) + place.to_bytes(8, "big")
small_limit = lambda n, small: bytes([28, n | (0x80 if small else 0)])
settle = bytes([30])
down_mid_item = lambda a, b: lambda c, t: bytes([31, 0, 0, 0]) + pair_byte(c, t, a, b)
TOP63, MAX, TEN_DAYS, ALMOST_DAY, JUST_OVER_DAY, LIMIT_LESS_1, LIMIT_LESS_2, LIMIT_LESS_SECOND = range(8)
WITHIN_REACH = 10
YEAR_BEHIND = 14
REMOVED = 2
FAR_STATE = 3
FAR_MOMENT = 4
REACH_AT_START = 1_700_000_000_000 + (1 << 52)

write("fuzz_clipboard_order", "two_hours_ahead_set_right_then_cut_off",
      order_schedule([0, 0, 2 * HOUR],
                     [adv(1000), copy(C), adv(2000), set_right(C), adv(2000), down(A, B), down(B, C), adv(500),
                      copy(B), adv(1000), copy(A), adv(1000), up(A, B), up(B, C)], delay=9))
write("fuzz_clipboard_order", "nine_minutes_fast_set_right_close_copies",
      order_schedule([0, 0, 9 * MINUTE],
                     [adv(1000), copy(C), adv(2000), set_right(C), adv(2000), copy(B), adv(150), copy(A), adv(3000)],
                     delay=9))
write("fuzz_clipboard_order", "two_days_ahead_after_fifteen_minutes_fast",
      order_schedule([0, 2 * DAY, 15 * MINUTE],
                     [adv(1000), copy(C), adv(1000), copy(B), adv(3000), set_right(B), adv(3000)], delay=9))
write("fuzz_clipboard_order", "two_days_behind_copy_before_set_right_large",
      order_schedule([0, -2 * DAY],
                     [adv(300), copy(A), adv(700), copy(B, LARGE), adv(50), set_right(B), adv(2000)]))
write("fuzz_clipboard_order", "peer_almost_a_day_fast_two_minutes_slow",
      order_schedule([0, -2 * MINUTE],
                     [adv(1000), far_offer(A, ALMOST_DAY), adv(1000), copy(A), adv(2000), copy(A), adv(2000),
                      copy(A), adv(2000)]))
write("fuzz_clipboard_order", "clock_two_days_forward_and_back",
      order_schedule([0, 0],
                     [adv(1000), copy(A), adv(1000), set_clock(A, 2 * DAY), adv(100), copy(A), adv(400),
                      set_right(A), adv(3000), copy(B), adv(2000), copy(A), adv(2000)]))
write("fuzz_clipboard_order", "far_offers_and_recopies_four_computers",
      order_schedule([0, 10 * SECOND, -20 * HOUR, DAY - MINUTE],
                     [adv(500), far_offer(A, TOP63), far_offer(B, MAX), far_offer(C, TEN_DAYS), adv(1000), copy(D),
                      adv(300), recopy(A), adv(1000), copy(A, MEDIUM), adv(20), down(A, B), adv(700),
                      up(A, B, 1), far_offer(D, JUST_OVER_DAY), adv(2000)], blind=(1, 3), delay=22))
write("fuzz_clipboard_order", "restarts_between_copies",
      order_schedule([0, 15 * MINUTE, -3 * HOUR],
                     [adv(1000), copy(A), adv(700), restart(B), copy(B), adv(300), restart(A), adv(50),
                      copy(C, MEDIUM), restart(C), adv(1000), recopy(A), adv(2000)], blind=(2,)))
# A paired with B and with C, B and C not: C an hour fast copies, B copies
# two seconds later, and the other way round.
write("fuzz_clipboard_order", "star_clock_an_hour_fast_copies_both_ways",
      order_schedule([0, 0, HOUR],
                     [adv(1000), copy(C), adv(2000), copy(B), adv(3000), copy(B), adv(2000), copy(C), adv(3000)],
                     topology=STAR))
# A chain of four, copies at either end, one end's program restarted over a
# state file at 2^53 - 1.
write("fuzz_clipboard_order", "chain_copies_at_either_end_and_a_far_state_file",
      order_schedule([0, SECOND, -SECOND, 2 * HOUR],
                     [adv(1000), copy(D), adv(2000), copy(A), adv(1000), restart(D, FAR_STATE), adv(1000), copy(D),
                      adv(3000)], topology=CHAIN))
# A faulty peer at 2^53 - 1, - 2 and - 1000, and one within what is taken:
# copies go on both ways.
write("fuzz_clipboard_order", "faulty_places_near_the_limit",
      order_schedule([0, 0, 0],
                     [adv(500), far_offer(A, LIMIT_LESS_1), far_offer(B, LIMIT_LESS_2),
                      far_offer(C, LIMIT_LESS_SECOND), adv(500), copy(A), adv(1000), copy(B), adv(1000),
                      far_offer(A, WITHIN_REACH), adv(500), copy(C), adv(1000), copy(A), adv(2000)]))
# A copies X, C a day ahead copies X again, B copies Y two seconds later:
# Y everywhere.
write("fuzz_clipboard_order", "a_copy_made_again_a_day_ahead_then_a_later_copy",
      order_schedule([0, 0, DAY],
                     [adv(1000), copy(A), adv(1000), recopy(C), adv(2000), copy(B), adv(3000)]))
# In a row A-B-C, A's clock a day ahead, A copies what all hold again; once
# quiet, C copies: C's copy everywhere.
write("fuzz_clipboard_order", "a_day_ahead_copied_again_in_a_row",
      order_schedule([0, 0, 0],
                     [adv(1000), copy(A), adv(2000), settle, set_clock(A, DAY), recopy(A), adv(1000), settle,
                      adv(2000), copy(C), adv(2000)], topology=CHAIN))
# B refuses A's large item for its size; A's clock two hours ahead, B copies
# after: B's copy everywhere once its limit is back.
write("fuzz_clipboard_order", "an_item_refused_for_its_size_still_places_later_copies",
      order_schedule([2 * HOUR, 0],
                     [adv(500), small_limit(B, True), copy(A, LARGE), adv(1500), copy(B), adv(1500),
                      small_limit(B, False), adv(1500)]))
# A's clock a day ahead for a second and set right; cut off, A copies, and B
# ten seconds later: B's copy everywhere.
write("fuzz_clipboard_order", "a_clock_ahead_for_a_moment_gives_no_lead",
      order_schedule([0, 0],
                     [adv(1000), set_clock(A, DAY), adv(1000), set_right(A), down(A, B), adv(8000), copy(A),
                      adv(10000), copy(B), adv(1000), up(A, B)]))
# A-C drops while A's large item is on its way; once quiet, C has it from B.
write("fuzz_clipboard_order", "a_link_drops_while_an_item_is_on_its_way",
      order_schedule([0, 0, 0],
                     [adv(1000), down_mid_item(A, C), copy(A, LARGE), adv(2000), settle, up(A, C), adv(2000)]))
# C's clock two days ahead; a faulty place a day beyond A's and B's reach:
# A and B go on sharing.
write("fuzz_clipboard_order", "a_faulty_place_between_the_clocks_reaches",
      order_schedule([0, 0, 2 * DAY],
                     [adv(1000), offer_at(REACH_AT_START + DAY), adv(1000), copy(A), adv(1500), settle, copy(B),
                      adv(1500)]))
# A's kept state kept at 2^53 - 1: copies go both ways.
write("fuzz_clipboard_order", "a_kept_state_kept_at_a_far_moment",
      order_schedule([0, 0],
                     [adv(1000), copy(A), adv(1500), restart(A, FAR_MOMENT), adv(1500), copy(B), adv(2000), copy(A),
                      adv(2000)]))
# The same in a row of four: the new place goes on from C to D.
write("fuzz_clipboard_order", "a_day_ahead_copied_again_in_a_row_of_four",
      order_schedule([0, 0, 0, 0],
                     [adv(1000), copy(A), adv(2000), settle, set_clock(A, DAY), recopy(A), adv(1000), settle,
                      adv(2000), copy(D), adv(2000)], topology=CHAIN))
# A killed as a large item from B arrives, once it has kept it and before it
# wrote it, on a clipboard that does not tell copy time; C copies while A is
# down. Then killed after the write, before it kept the item again.
for effects, name in ((1, "killed_once_the_arriving_item_is_kept"), (2, "killed_once_the_arriving_item_is_written")):
    write("fuzz_clipboard_order", name,
          order_schedule([0, 0, 0],
                         [adv(1000), copy(B, LARGE), adv(2000), settle, copy(B, LARGE), kill(A, effects, 3000),
                          adv(1000), copy(C), adv(4000)], blind=(0,)))
# A faulty place five days beyond every clock's reach, refused by all three
# in a row A-B-C: it parts nobody, and C's copy after A's, made again a day
# ahead, wins.
write("fuzz_clipboard_order", "a_faulty_place_every_computer_refuses",
      order_schedule([0, 0, 0],
                     [adv(500), offer_at(REACH_AT_START + 5 * DAY), adv(500), copy(A), adv(2000), settle,
                      set_clock(A, DAY), recopy(A), adv(1000), settle, adv(2000), copy(C), adv(2000)],
                     topology=CHAIN))
# C two days ahead takes a faulty place a day beyond A's and B's reach and
# parts from them, until A's and B's clocks are set forward to C's, or C
# starts without its kept state, or C, its clock set back, keeps its state
# again and starts over it; a start over the kept state alone ends nothing.
PARTED = [adv(1000), offer_at(REACH_AT_START + DAY), adv(1000), copy(C), adv(1500)]
write("fuzz_clipboard_order", "a_parting_ends_once_the_slower_clocks_are_set_forward",
      order_schedule([0, 0, 2 * DAY],
                     PARTED + [set_clock(A, 2 * DAY), set_clock(B, 2 * DAY), adv(1000), copy(C), adv(2000)]))
write("fuzz_clipboard_order", "a_parting_ends_once_the_faster_starts_without_its_kept_state",
      order_schedule([0, 0, 2 * DAY], PARTED + [restart(C, REMOVED), adv(1500), copy(A), adv(2000)]))
write("fuzz_clipboard_order", "a_parting_ends_once_the_faster_kept_its_state_set_back",
      order_schedule([0, 0, 2 * DAY], PARTED + [set_right(C), adv(1000), restart(C), adv(1500), copy(A), adv(2000)]))
write("fuzz_clipboard_order", "a_parting_outlasts_a_restart_over_the_kept_state",
      order_schedule([0, 0, 2 * DAY], PARTED + [restart(C), adv(1500), copy(A), adv(2000)]))
# C and D take it; C starts without its kept state and takes it back from D.
write("fuzz_clipboard_order", "a_parting_lead_given_back_parts_again",
      order_schedule([0, 0, 2 * DAY, 2 * DAY],
                     [adv(1000), offer_at(REACH_AT_START + DAY), adv(1000), copy(D), adv(1500), restart(C, REMOVED),
                      adv(1500), copy(A), adv(2000)]))
# A's clock read three days ahead and was set right, B's runs two days
# ahead: both take a place a day beyond what A's clock reaches now.
write("fuzz_clipboard_order", "a_clock_set_back_still_reaches_as_far_as_it_read",
      order_schedule([3 * DAY, 2 * DAY],
                     [adv(1000), set_right(A), adv(1000), offer_at(REACH_AT_START + DAY), adv(1000), copy(A),
                      adv(2000)]))
# 64 faulty offers a year behind land on A with B's copy, made 40 ms after
# A's, before A has looked at its own: B's copy wins.
write("fuzz_clipboard_order", "a_flood_of_offers_as_a_newer_copy_arrives",
      order_schedule([0, 0],
                     [far_offer(A, YEAR_BEHIND), adv(500), copy(A), adv(1550), copy(A), adv(40), copy(B), adv(110)]
                     + [far_offer(A, YEAR_BEHIND)] * 64 + [adv(2000)],
                     delay=2, phases=(250, 100)))
