#!/usr/bin/python3
"""A local SMTP server for tests, on aiosmtpd.

Listens on 127.0.0.1, port 0, prints "PORT <n>" on its first line, then one
JSON line per event: {"event": "auth", ...} for every AUTH attempt and
{"event": "mail", ...} for every accepted message. Runs until stdin closes.

Options:
  --starttls DIR     offer STARTTLS with a certificate made in DIR
  --implicit-tls DIR speak TLS from the first byte
  --user U --password P   accept AUTH PLAIN/LOGIN/CRAM-MD5 for U/P
  --refuse-auth      refuse every AUTH
  --auth-plain-text  offer AUTH also without TLS
  --refuse-rcpt ADDR answer 550 to that recipient
  --cert PEM --key PEM    serve this certificate and key instead of a
                          self-signed one made in DIR
"""
import argparse
import asyncio
import base64
import hmac
import json
import os
import ssl
import subprocess
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


# Set when the whole connection is TLS: aiosmtpd knows only STARTTLS.
IMPLICIT_TLS = False


def over_tls(session):
    return IMPLICIT_TLS or session.ssl is not None


def emit(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


def make_context(folder, cert=None, key=None):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    if cert:
        context.load_cert_chain(cert, key)
        return context
    cert = os.path.join(folder, "smtp-cert.pem")
    key = os.path.join(folder, "smtp-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=localhost",
                    "-days", "1", "-keyout", key, "-out", cert], check=True, capture_output=True)
    context.load_cert_chain(cert, key)
    return context


class Handler:
    def __init__(self, args):
        self.args = args

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == self.args.refuse_rcpt:
            return "550 no such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        login = getattr(session.auth_data, "login", None)
        emit({"event": "mail", "mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
              "data": envelope.original_content.decode("utf-8", "replace"),
              "tls": over_tls(session), "login": login.decode() if isinstance(login, bytes) else login})
        return "250 OK"

    async def auth_LOGIN(self, server, args):
        # The prompts most servers send, "Username:" and "Password:".
        user = await server.challenge_auth("Username:")
        password = await server.challenge_auth("Password:")
        if not isinstance(user, bytes) or not isinstance(password, bytes):
            return AuthResult(success=False, handled=False)
        return server._authenticate("LOGIN", LoginPassword(user, password))

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<12345.67890@localhost>"
        answer = await server.challenge_auth(challenge)
        if answer is None or not isinstance(answer, bytes):
            return AuthResult(success=False, handled=False)
        user, _, digest = answer.decode().partition(" ")
        expected = hmac.new((self.args.password or "").encode(), challenge, "md5").hexdigest()
        ok = not self.args.refuse_auth and user == self.args.user and digest == expected
        emit({"event": "auth", "mechanism": "CRAM-MD5", "tls": over_tls(server.session), "ok": ok})
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user.encode(), b""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--starttls")
    parser.add_argument("--implicit-tls")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--refuse-auth", action="store_true")
    parser.add_argument("--auth-plain-text", action="store_true")
    parser.add_argument("--refuse-rcpt")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (not args.refuse_auth and isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.user and auth_data.password.decode() == args.password)
        emit({"event": "auth", "mechanism": mechanism, "tls": over_tls(session), "ok": ok})
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    tls_context = make_context(args.starttls, args.cert, args.key) if args.starttls else None
    implicit = make_context(args.implicit_tls, args.cert, args.key) if args.implicit_tls else None
    global IMPLICIT_TLS
    IMPLICIT_TLS = implicit is not None
    loop = asyncio.new_event_loop()
    handler = Handler(args)

    def factory():
        return SMTP(handler, hostname="localhost", tls_context=tls_context, authenticator=authenticator,
                    auth_require_tls=not (args.auth_plain_text or IMPLICIT_TLS), loop=loop)

    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0, ssl=implicit))
    emit_port = server.sockets[0].getsockname()[1]
    sys.stdout.write("PORT %d\n" % emit_port)
    sys.stdout.flush()
    # Ends when the test closes our stdin.
    threading.Thread(target=lambda: (sys.stdin.read(), loop.call_soon_threadsafe(loop.stop)), daemon=True).start()
    loop.run_forever()


if __name__ == "__main__":
    main()
