#!/usr/bin/env python3
"""The other side of the chat test: listens on 127.0.0.1:PORT, greets the program, answers
every message with "echo: " and the message (sent as two frames of one message), and on
"bye" answers "bye, see you" and closes at once. Frames are written and read here from
the wire format alone: a header (bits 0-2 length code, bit 7 continuation), a length field
of 0, 1, 2 or 4 little-endian bytes, the data. Exits 0 when it saw the expected lines."""
import socket
import struct
import sys
import time


def frame(data: bytes, continued: bool = False) -> bytes:
    n = len(data)
    flag = 0x80 if continued else 0
    if n <= 4:
        return bytes([flag | n]) + data
    if n <= 255:
        return bytes([flag | 5, n]) + data
    if n <= 65535:
        return bytes([flag | 6]) + struct.pack("<H", n) + data
    return bytes([flag | 7]) + struct.pack("<I", n) + data


def take_message(buffer: bytearray):
    """The first whole message of buffer and the bytes it used, or None."""
    at, data = 0, bytearray()
    while True:
        if at >= len(buffer):
            return None
        header = buffer[at]
        code = header & 7
        size = {5: 1, 6: 2, 7: 4}.get(code, 0)
        if len(buffer) - at - 1 < size:
            return None
        length = code if code <= 4 else int.from_bytes(buffer[at + 1:at + 1 + size], "little")
        start = at + 1 + size
        if len(buffer) - start < length:
            return None
        data += buffer[start:start + length]
        at = start + length
        if not header & 0x80:
            return bytes(data), at


def main() -> int:
    port, ready_file = int(sys.argv[1]), sys.argv[2]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    listener.settimeout(60)
    open(ready_file, "w").close()
    conn, _ = listener.accept()
    conn.settimeout(1)
    conn.sendall(frame(b"hello from the peer"))
    seen, buffer, deadline = [], bytearray(), time.time() + 120
    while time.time() < deadline:
        try:
            more = conn.recv(65536)
        except socket.timeout:
            continue
        if not more:
            break
        buffer += more
        while (found := take_message(buffer)) is not None:
            message, used = found
            del buffer[:used]
            seen.append(message)
            if message == b"bye":
                conn.sendall(frame(b"bye, see you"))
                conn.close()
                return 0 if seen == [b"hi there", b"bye"] else 3
            conn.sendall(frame(b"echo: ", True) + frame(message))
    return 2


if __name__ == "__main__":
    sys.exit(main())
