#!/usr/bin/python3
"""Loopback SMTP server for tests.

Prints the port it listens on as the first line of stdout once it accepts
connections. Every accepted message is written to the capture folder as
NNNN.eml (the bytes as received) and NNNN.json (envelope, headers and the
decoded subject and body), the .json last, so a reader that waits for it
sees the whole message. Each connection adds a line to connections.log, and
each AUTH command JSON lines to auth.log: its mechanism and whether it came
over TLS, then the login given and whether it was accepted.

With --tls starttls the server offers STARTTLS (--require-starttls refuses
mail before it); with --tls implicit it speaks TLS from the first byte. Both
take the certificate chain and key from --certificate and --key.

Stops on SIGTERM or SIGINT, and when stdin closes if --stop-on-stdin-eof is
given (so a test that dies does not leave the server behind).

Needs Debian's python3-aiosmtpd: run it with /usr/bin/python3.
"""

import argparse
import asyncio
import email
import email.header
import email.policy
import email.utils
import json
import logging
import os
import re
import signal
import ssl
import sys
import warnings
from pathlib import Path

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, TLSSetupException, syntax


class CapturingSmtp(SMTP):
    # The client library answers only these LOGIN challenges.
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"

    def __init__(self, handler, connection_log, **kwargs):
        super().__init__(handler, **kwargs)
        self._connection_log = connection_log

    def connection_made(self, transport):
        # Called again for the TLS layer after STARTTLS: one line per connection.
        if self._connection_log is not None and self.transport is None:
            peer = transport.get_extra_info("peername")
            with open(self._connection_log, "a", encoding="utf-8") as log:
                log.write(f"{peer[0]}:{peer[1]}\n")
        super().connection_made(transport)

    def over_tls(self):
        return self.transport is not None and self.transport.get_extra_info("ssl_object") is not None

    # Each line is written before the reply it concerns goes out, so a client that has its answer finds
    # the line there: one when the command arrives, before anything can refuse it, and one with the
    # credentials' verdict.
    @syntax("AUTH <mechanism>")
    async def smtp_AUTH(self, arg):
        self.record_auth({"mechanism": arg.split()[0].upper() if arg else "", "tls": self.over_tls()})
        await super().smtp_AUTH(arg)

    def record_auth(self, entry):
        if self._connection_log is not None:
            with open(self._connection_log.with_name("auth.log"), "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

def decoded(value):
    """A raw header value with folding removed and encoded words resolved."""
    unfolded = re.sub(r"\r?\n[ \t]", " ", str(value))
    return str(email.header.make_header(email.header.decode_header(unfolded)))


def address_list(headers, name):
    # Decoded here rather than by email.policy.default, whose address parser keeps the blank
    # between two encoded words of one display name (RFC 2047 says to drop it).
    values = [re.sub(r"\r?\n[ \t]", " ", value) for key, value in headers if key.lower() == name.lower()]
    return [{"display_name": decoded(display_name), "address": address}
            for display_name, address in email.utils.getaddresses(values)]


def describe(raw, mail_from, rcpt_tos, over_tls):
    headers = email.message_from_bytes(raw, policy=email.policy.compat32).items()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    body_part = message.get_body(preferencelist=("plain", "html"))
    body = body_part.get_content() if body_part is not None else ""
    return {
        "tls": over_tls,
        "mail_from": mail_from,
        "rcpt_tos": rcpt_tos,
        # Decoded values, in the order received.
        "headers": [[name, decoded(value)] for name, value in headers],
        "subject": next((decoded(value) for name, value in headers if name.lower() == "subject"), ""),
        "from": address_list(headers, "From"),
        "to": address_list(headers, "To"),
        "cc": address_list(headers, "Cc"),
        "content_type": body_part.get_content_type() if body_part is not None else "",
        "charset": (body_part.get_content_charset() or "") if body_part is not None else "",
        # Lines joined with "\n"; the line break that ends the data is not part of the text.
        "body": body.replace("\r\n", "\n").removesuffix("\n"),
    }


class CaptureHandler:
    def __init__(self, capture_dir, rejected_recipients):
        self._capture_dir = capture_dir
        self._rejected = {r.lower() for r in rejected_recipients}
        self._count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self._rejected:
            return "550 5.1.1 Recipient rejected"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_exception(self, error):
        # A handshake the client broke off (over a certificate it refused) is what some tests want.
        if not isinstance(error, TLSSetupException):
            logging.getLogger("mail.log").error("SMTP session exception", exc_info=error)
        return f"500 Error: ({error.__class__.__name__}) {error}"

    async def handle_DATA(self, server, session, envelope):
        self._count += 1
        if self._capture_dir is not None:
            stem = self._capture_dir / f"{self._count:04d}"
            raw = envelope.original_content or envelope.content
            write_atomically(stem.with_suffix(".eml"), raw)
            summary = describe(raw, envelope.mail_from, list(envelope.rcpt_tos), server.over_tls())
            write_atomically(stem.with_suffix(".json"),
                             json.dumps(summary, ensure_ascii=False, indent=1).encode("utf-8"))
        return "250 OK"


def write_atomically(path, data):
    partial = path.with_name(path.name + ".part")
    partial.write_bytes(data)
    os.replace(partial, path)


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        accepted = (isinstance(auth_data, LoginPassword)
                    and auth_data.login == user.encode("utf-8")
                    and auth_data.password == password.encode("utf-8"))
        if isinstance(auth_data, LoginPassword):
            server.record_auth({"login": auth_data.login.decode("utf-8", "replace"), "accepted": accepted})
        # handled=False makes the server answer 535 itself; True would leave the client waiting.
        return AuthResult(success=accepted, handled=False, auth_data=auth_data)
    return authenticate


async def serve(options):
    capture_dir = Path(options.capture_dir) if options.capture_dir else None
    if capture_dir is not None:
        capture_dir.mkdir(parents=True, exist_ok=True)
    connection_log = capture_dir / "connections.log" if capture_dir is not None else None
    handler = CaptureHandler(capture_dir, options.reject_recipient)
    loop = asyncio.get_running_loop()

    smtp_options = {
        # A fixed name: the default looks up the machine's FQDN, which can stall without a network.
        "hostname": "smtp-peer.localhost",
        "auth_require_tls": False,
        "loop": loop,
    }
    if options.auth_user is not None:
        smtp_options["auth_required"] = True
        smtp_options["authenticator"] = make_authenticator(options.auth_user, options.auth_password or "")
    tls_context = None
    if options.tls is not None:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(options.certificate, options.key)
    if options.tls == "starttls":
        smtp_options["tls_context"] = tls_context
        smtp_options["require_starttls"] = options.require_starttls

    server = await loop.create_server(
        lambda: CapturingSmtp(handler, connection_log, **smtp_options), host=options.host, port=options.port,
        ssl=tls_context if options.tls == "implicit" else None)

    stopped = asyncio.Event()
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signal_number, stopped.set)
    if options.stop_on_stdin_eof:
        loop.add_reader(sys.stdin.fileno(), lambda: stopped.set() if not os.read(sys.stdin.fileno(), 4096) else None)

    print(server.sockets[0].getsockname()[1], flush=True)
    await stopped.wait()
    server.close()
    await server.wait_closed()


def main():
    # AUTH without TLS is what these tests want (the client must refuse it, not the server); keep
    # stderr for real errors.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--capture-dir", help="folder for the accepted messages")
    parser.add_argument("--auth-user", help="require AUTH with this user")
    parser.add_argument("--auth-password", help="password of --auth-user")
    parser.add_argument("--reject-recipient", action="append", default=[], metavar="ADDRESS",
                        help="answer RCPT TO for this address with 550 (repeatable)")
    parser.add_argument("--tls", choices=("starttls", "implicit"), help="offer STARTTLS, or speak TLS at once")
    parser.add_argument("--require-starttls", action="store_true", help="refuse mail before STARTTLS")
    parser.add_argument("--certificate", help="PEM certificate chain of the server (with --tls)")
    parser.add_argument("--key", help="PEM private key of the server (with --tls)")
    parser.add_argument("--stop-on-stdin-eof", action="store_true")
    options = parser.parse_args()
    if options.auth_password is not None and options.auth_user is None:
        parser.error("--auth-password needs --auth-user")
    if options.tls is not None and (options.certificate is None or options.key is None):
        parser.error("--tls needs --certificate and --key")
    if options.require_starttls and options.tls != "starttls":
        parser.error("--require-starttls needs --tls starttls")
    asyncio.run(serve(options))


if __name__ == "__main__":
    main()
