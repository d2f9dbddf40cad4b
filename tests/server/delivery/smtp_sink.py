#!/usr/bin/env python3
"""A real SMTP server for the mail tests, on loopback: aiosmtpd (Debian's python3-aiosmtpd).

    smtp_sink.py PORT FOLDER [LOGIN PASSWORD]

Each message it receives goes to FOLDER as N.eml (the bytes as received), N.envelope (the
envelope's sender and recipients, one a line, then the decoded subject) and N.files/ (every
attachment, decoded, under its file name). With LOGIN and PASSWORD it requires AUTH with those,
over the plain connection (loopback only). It prints "ready" once it listens and runs until its
standard input ends, so that it never outlives the test that started it.
"""

import email
import email.policy
import logging
import os
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        os.makedirs(base + ".files")
        for part in message.iter_attachments():
            with open(os.path.join(base + ".files", part.get_filename()), "wb") as out:
                out.write(part.get_payload(decode=True))
        with open(base + ".envelope", "w", encoding="utf-8") as out:
            out.write(envelope.mail_from + "\n")
            for recipient in envelope.rcpt_tos:
                out.write(recipient + "\n")
            out.write(str(message["subject"]) + "\n")
        # Last: a test waits for this file.
        with open(base + ".eml.part", "wb") as out:
            out.write(envelope.content)
        os.rename(base + ".eml.part", base + ".eml")
        return "250 Message accepted for delivery"


def main():
    # Its warnings about AUTH without TLS are meant for servers on a network; this one is on
    # loopback.
    warnings.simplefilter("ignore")
    logging.disable(logging.WARNING)
    port = int(sys.argv[1])
    folder = sys.argv[2]
    credentials = sys.argv[3:5]
    options = {}
    if credentials:
        def authenticate(server, session, envelope, mechanism, auth_data):
            good = (isinstance(auth_data, LoginPassword)
                    and auth_data.login.decode() == credentials[0]
                    and auth_data.password.decode() == credentials[1])
            return AuthResult(success=good)
        options = dict(authenticator=authenticate, auth_required=True, auth_require_tls=False)
    controller = Controller(Keeper(folder), hostname="127.0.0.1", port=port, **options)
    controller.start()
    print("ready", flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
