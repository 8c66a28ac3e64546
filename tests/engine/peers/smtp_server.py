#!/usr/bin/env python3
"""A real SMTP peer for the engine tests, listening on 127.0.0.1 only.

Prints "PORT <n>" once it listens and exits when its standard input closes,
so a test that dies cannot leave it behind. Every accepted message is
written to the spool directory before the server answers 250, so a client
that saw the 250 always finds the message there:

  <n>.data  the DATA bytes exactly as the server took them (dot-stuffing
            undone, the final "." line removed)
  <n>.env   "from <sender>", "rcpt <recipient>" per recipient and
            "tls yes|no", one per line; written last, so its presence
            means the message is complete.
"""

import argparse
import asyncio
import hmac
import logging
import os
import secrets
import ssl
import sys
import time
import warnings

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

USER = b"tim"
PASSWORD = b"tanstaaftanstaaf"


def credentials_ok(login, password):
    return hmac.compare_digest(login, USER) and hmac.compare_digest(password, PASSWORD)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and credentials_ok(auth_data.login, auth_data.password)
    return auth_result(ok)


def auth_result(ok):
    # handled=False makes the library answer a failure with 535; its default
    # (handled=True) would leave the client waiting for a reply.
    return AuthResult(success=ok, handled=ok)


class PeerSMTP(SMTP):
    # LOGIN keeps the library's own prompts ("User Name", "Password" with a
    # NUL), which differ from the common "Username:": the client must read both.

    async def auth_CRAM__MD5(self, _, args):
        # RFC 2195: the client answers "user hex(HMAC-MD5(password, challenge))".
        challenge = f"<{secrets.randbelow(10**9)}.{int(time.time())}@peer.test>".encode()
        answer = await self.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        user, _, digest = answer.rpartition(b" ")
        expected = hmac.new(PASSWORD, challenge, "md5").hexdigest().encode()
        return auth_result(hmac.compare_digest(user, USER) and hmac.compare_digest(digest, expected))


class SpoolHandler:
    def __init__(self, spool):
        self.spool = spool
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        if self.spool:
            self.count += 1
            base = os.path.join(self.spool, f"{self.count:06d}")
            with open(base + ".data", "wb") as f:
                f.write(envelope.original_content)
            secure = session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None
            lines = [f"from {envelope.mail_from}"]
            lines += [f"rcpt {r}" for r in envelope.rcpt_tos]
            lines.append("tls " + ("yes" if secure else "no"))
            with open(base + ".env.part", "w") as f:
                f.write("\n".join(lines) + "\n")
            os.rename(base + ".env.part", base + ".env")
        return "250 2.0.0 Message accepted for delivery"


def tls_context(cert, key):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


async def main():
    # The tests provoke refused handshakes and allow AUTH without TLS on
    # purpose; the library's warnings and tracebacks about that are noise.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")

    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0, help="0 lets the system choose")
    parser.add_argument("--auth", action="store_true", help="require AUTH (LOGIN, PLAIN, CRAM-MD5)")
    parser.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--require-starttls", action="store_true")
    parser.add_argument("--implicit-tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--spool")
    args = parser.parse_args()

    handler = SpoolHandler(args.spool)
    starttls = tls_context(*args.starttls) if args.starttls else None
    implicit = tls_context(*args.implicit_tls) if args.implicit_tls else None

    def factory():
        return PeerSMTP(
            handler,
            hostname="peer.test",
            tls_context=starttls,
            require_starttls=bool(starttls and args.require_starttls),
            # With STARTTLS on offer the password may only travel encrypted.
            auth_require_tls=starttls is not None,
            auth_required=args.auth,
            authenticator=authenticator if args.auth else None,
            decode_data=False,
        )

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, "127.0.0.1", args.port, ssl=implicit)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)

    # Standard input closing is the signal to stop.
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while await reader.read(4096):
        pass
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
