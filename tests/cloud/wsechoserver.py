#!/usr/bin/env python3
"""A standard WebSocket server over TLS, for the cloud session's tests.

Usage: wsechoserver.py CERT_PEM KEY_PEM

Listens on 127.0.0.1 at a free port, prints "PORT <n>", serves one
connection and exits. The websockets library judges the client: the opening
handshake (request line, Upgrade and Connection headers, a Sec-WebSocket-Key
of 16 bytes in base64, version 13, every header on a line of its own) and
every frame (a client frame must be masked). The conversation:

- the first message must be binary; it is sent back unchanged;
- a ping with a known payload goes out, and the pong with that payload must
  come back within five seconds; the binary message b"pong received" then
  tells the client so;
- the client closes.

Prints "KEY <value>" and "AUTH <value>" from the request, then "RESULT ok"
or "RESULT <what went wrong>" before it exits.
"""

import asyncio
import ssl
import sys

import websockets

PING_DATA = b"are you there?"
WAIT = 5.0


def say(line):
    print(line, flush=True)


async def main(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    loop = asyncio.get_running_loop()
    done = loop.create_future()

    async def process_request(path, headers):
        say("KEY " + headers.get("Sec-WebSocket-Key", ""))
        say("AUTH " + headers.get("Authorization", ""))
        return None  # go on with the handshake

    async def conversation(ws):
        message = await asyncio.wait_for(ws.recv(), WAIT)
        if not isinstance(message, bytes):
            return "the first message was text, not binary"
        await ws.send(message)
        pong = await ws.ping(PING_DATA)
        try:
            await asyncio.wait_for(pong, WAIT)
        except asyncio.TimeoutError:
            return "no pong with the ping's data"
        await ws.send(b"pong received")
        await asyncio.wait_for(ws.wait_closed(), WAIT)
        return "ok"

    async def handler(ws):
        try:
            result = await conversation(ws)
        except asyncio.TimeoutError:
            result = "timed out"
        except websockets.ConnectionClosed as e:
            result = "connection closed early: " + str(e)
        if not done.done():
            done.set_result(result)

    async with websockets.serve(handler, "127.0.0.1", 0, ssl=context, process_request=process_request,
                                ping_interval=None) as server:
        say("PORT %d" % server.sockets[0].getsockname()[1])
        try:
            result = await asyncio.wait_for(done, 30)
        except asyncio.TimeoutError:
            result = "no conversation within 30 s"
    say("RESULT " + result)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2]))
