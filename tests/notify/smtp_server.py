#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the mail tests (aiosmtpd).

smtp_server.py MODE CERT KEY USER PASSWORD OUTBOX
MODE is starttls (STARTTLS required before anything) or implicit (TLS from
the first byte). Every message accepted is appended to OUTBOX as one JSON
line; the port is printed on stdout once the server listens.
"""
import json
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

mode, cert, key, user, password, outbox = sys.argv[1:7]

context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)


class Outbox:
    async def handle_DATA(self, server, session, envelope):
        with open(outbox, "a", encoding="utf-8") as f:
            f.write(json.dumps({
                "from": envelope.mail_from,
                "to": envelope.rcpt_tos,
                "user": session.auth_data if isinstance(session.auth_data, str) else "",
                "tls": session.ssl is not None,
                "content": envelope.content.decode("utf-8", "replace"),
            }) + "\n")
        return "250 OK"


def authenticate(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login.decode() == user and data.password.decode() == password
    return AuthResult(success=ok, handled=False, auth_data=data.login.decode() if ok else None)


probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()

common = dict(authenticator=authenticate, auth_required=True)
if mode == "implicit":
    controller = Controller(Outbox(), hostname="127.0.0.1", port=port, ssl_context=context,
                            auth_require_tls=False, **common)
else:
    controller = Controller(Outbox(), hostname="127.0.0.1", port=port, tls_context=context,
                            require_starttls=True, **common)
controller.start()
print(port, flush=True)
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: stop.set())
stop.wait()
controller.stop()
