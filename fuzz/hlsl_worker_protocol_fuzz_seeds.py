#!/usr/bin/env python3
"""hlsl_worker_protocol_fuzz_seeds.py <corpus dir>: writes streams of the HLSL
worker's messages (hlsl_worker_protocol.h) as the starting corpus: each kind
alone, a whole conversation, and messages cut short, with a length that lies
or a flag out of range."""
import pathlib
import struct
import sys

READY, COMPILE_REQUEST, INCLUDE_OPEN, INCLUDE_OPENED, INCLUDE_CLOSE, COMPILE_RESULT = range(1, 7)
SRV, UAV = 1, 3


def flag(value):
    return bytes([value])


def word(value):
    return struct.pack("<I", value)


def text(value):
    return struct.pack("<Q", len(value)) + value


def words(values):
    return struct.pack("<Q", len(values)) + b"".join(word(v) for v in values)


def binding(name, kind, register, space=0, count=1, size=0):
    return text(name) + flag(kind) + word(register) + word(space) + word(count) + word(size)


def message(kind, payload, length=None):
    return struct.pack("<IQ", kind, len(payload) if length is None else length) + payload


ready = message(READY, word(1))
request = message(COMPILE_REQUEST,
                  text(b'#include "common.hlsl"\nfloat4 main() : SV_Target { return 1; }\n') + text(b"main") +
                  text(b"ps_5_1") + flag(1) + flag(1))
include_open = message(INCLUDE_OPEN, text(b"common.hlsl") + flag(1) + word(0))
nested_open = message(INCLUDE_OPEN, text(b"inner.hlsl") + flag(0) + word(1))
include_opened = message(INCLUDE_OPENED, flag(1) + word(1) + text(b"static const float k = 2;\n"))
include_refused = message(INCLUDE_OPENED, flag(0) + word(0) + text(b"no such file"))
include_close = message(INCLUDE_CLOSE, word(1))
result = message(COMPILE_RESULT, flag(1) + text(b"warning: unused") + words([0x07230203, 0x00010000, 7]) +
                 struct.pack("<Q", 2) + binding(b"tex", SRV, 0) + binding(b"out_buffer", UAV, 2, 1, 0, 0))
failed = message(COMPILE_RESULT, flag(0) + text(b"error: undeclared identifier") + words([]) + struct.pack("<Q", 0))

cases = {
    "ready": ready,
    "request": request,
    "include_open": include_open,
    "include_opened": include_opened,
    "include_refused": include_refused,
    "include_close": include_close,
    "result": result,
    "failed": failed,
    "conversation": ready + request + include_open + include_opened + nested_open + include_refused + include_close +
    result,
    "cut_short": result[:len(result) - 3],
    "length_lies": message(COMPILE_RESULT, flag(1), length=1 << 40),
    "list_count_lies": message(COMPILE_RESULT, flag(1) + text(b"") + struct.pack("<Q", 1 << 61)),
    "flag_out_of_range": message(INCLUDE_OPEN, text(b"a") + flag(2) + word(0)),
    "register_kind_out_of_range": message(COMPILE_RESULT, flag(1) + text(b"") + words([]) + struct.pack("<Q", 1) +
                                          binding(b"x", 9, 0)),
    "unknown_kind": message(99, b"") + ready,
}

corpus = pathlib.Path(sys.argv[1])
corpus.mkdir(parents=True, exist_ok=True)
for name, data in cases.items():
    (corpus / name).write_bytes(data)
