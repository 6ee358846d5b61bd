#!/usr/bin/python3
"""aiosmtpd on 127.0.0.1 with an ephemeral port (printed on the first line), logins by
PLAIN, LOGIN and CRAM-MD5 checked against one user, every message saved to OUTDIR.

usage: smtp_server.py OUTDIR USER PASSWORD [--exclude M,M] [--refuse M,M]
  --exclude: mechanisms not offered on the AUTH line
  --refuse:  mechanisms whose logins fail even with the right password
Each message: OUTDIR/NNNN.eml (the data as received) and OUTDIR/NNNN.env (MAIL FROM,
then one RCPT TO per line). Each login attempt: a line "MECH ok|fail" in OUTDIR/auth.log.
"""
import asyncio
import base64
import hmac
import logging
import os
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    outdir, user, password = sys.argv[1:4]
    exclude, refuse = [], []
    args = sys.argv[4:]
    while args:
        flag, value = args[0], args[1]
        args = args[2:]
        (exclude if flag == "--exclude" else refuse).extend(v for v in value.split(",") if v)
    logging.basicConfig(level=logging.CRITICAL)
    counter = [0]

    def note(mech, ok):
        with open(os.path.join(outdir, "auth.log"), "a") as f:
            f.write(f"{mech} {'ok' if ok else 'fail'}\n")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode() and mechanism not in refuse)
        note(mechanism, ok)
        # handled=False: the server answers a failed login itself (535).
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    class Handler:
        async def auth_CRAM__MD5(self, server, args):
            challenge = f"<{os.getpid()}.{counter[0]}@peer.test>".encode()
            reply = await server.challenge_auth(challenge)
            if not isinstance(reply, bytes):
                return AuthResult(success=False)
            name, _, digest = reply.decode(errors="replace").rpartition(" ")
            want = hmac.new(password.encode(), challenge, "md5").hexdigest()
            ok = name == user and hmac.compare_digest(digest, want) and "CRAM-MD5" not in refuse
            note("CRAM-MD5", ok)
            return AuthResult(success=ok, handled=False)

        async def handle_DATA(self, server, session, envelope):
            counter[0] += 1
            base = os.path.join(outdir, f"{counter[0]:04d}")
            with open(base + ".eml.part", "wb") as f:
                f.write(envelope.original_content)
            with open(base + ".env", "w") as f:
                f.write(envelope.mail_from + "\n")
                for r in envelope.rcpt_tos:
                    f.write(r + "\n")
            os.rename(base + ".eml.part", base + ".eml")
            return "250 Message accepted for delivery"

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(Handler(), hostname="peer.test", authenticator=authenticator,
                    auth_require_tls=False, auth_required=False, auth_exclude_mechanism=exclude,
                    decode_data=False)

    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
