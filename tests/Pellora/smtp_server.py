#!/usr/bin/python3
"""A real SMTP server (Debian's aiosmtpd) on a free loopback port, for the mail delivery tests.

Usage: smtp_server.py FOLDER. Once it listens it writes its port to FOLDER/port; for every message it takes it
writes FOLDER/message-N.envelope (the HELO argument, MAIL FROM and each RCPT TO, one per line) and
FOLDER/message-N.data (the message bytes exactly as received, dot-unstuffed, without the final "."). Every file is
written under a temporary name and renamed, so a test that sees a file sees all of it. It ends when its parent
(the test) goes, so a failed test leaves no server behind.
"""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP

folder = sys.argv[1]
parent = os.getppid()
count = 0


def write_atomically(name, data):
    temporary = os.path.join(folder, "." + name + ".tmp")
    with open(temporary, "wb") as out:
        out.write(data)
    os.rename(temporary, os.path.join(folder, name))


class Recorder:
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        lines = [session.host_name or "", envelope.mail_from or ""] + list(envelope.rcpt_tos)
        write_atomically("message-%d.envelope" % count, ("\n".join(lines) + "\n").encode())
        write_atomically("message-%d.data" % count, envelope.original_content)
        return "250 OK"


async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(Recorder(), hostname="tevrana-test"), "127.0.0.1", 0)
    write_atomically("port", str(server.sockets[0].getsockname()[1]).encode())
    while os.getppid() == parent:
        await asyncio.sleep(0.2)


asyncio.run(main())
