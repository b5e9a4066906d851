#!/usr/bin/python3
"""Loopback SMTP server for the mail tests and the mail benchmark (aiosmtpd).

Listens on 127.0.0.1, on a free port below 32768 (CONFIG_MAIL.PORT is a SMALLINT), and prints "PORTA <n>" on standard output once it
accepts connections. Every accepted message is saved in --pasta as <n>.eml (the bytes received)
and <n>.json (envelope sender, recipients, authenticated user). Runs until standard input closes
or SIGTERM arrives.

Modes:
  --tls nenhum|starttls|implicito   plain, STARTTLS required, or TLS from the first byte
  --usuario U --senha S             AUTH required (PLAIN/LOGIN) with these credentials
  --recusa                          every RCPT TO is answered "550 5.1.1 Mailbox unavailable"
  --derruba                         the connection is closed in the middle of DATA
  --descarta                        accepted messages are not saved (benchmark)
"""
import argparse
import asyncio
import json
import logging
import os
import random
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Guarda:
    def __init__(self, pasta, recusa, descarta):
        self.pasta = pasta
        self.recusa = recusa
        self.descarta = descarta
        self.n = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.recusa:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.n += 1
        if not self.descarta:
            base = os.path.join(self.pasta, str(self.n))
            with open(base + ".eml.tmp", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            with open(base + ".json.tmp", "w", encoding="utf-8") as f:
                usuario = session.auth_data if isinstance(session.auth_data, str) else None
                tls = server.transport.get_extra_info("ssl_object") is not None
                json.dump({"de": envelope.mail_from, "para": envelope.rcpt_tos, "usuario": usuario,
                           "tls": tls}, f)
            os.rename(base + ".eml.tmp", base + ".eml")
            os.rename(base + ".json.tmp", base + ".json")
        return "250 2.0.0 Ok: queued as %d" % self.n


class SmtpDerruba(SMTP):
    async def smtp_DATA(self, arg):
        if not self.envelope.rcpt_tos:
            await self.push("503 Error: need RCPT command")
            return
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        try:
            await asyncio.wait_for(self._reader.read(4096), 10)
        except Exception:
            pass
        self.transport.close()
        self.transport = None


def autenticador(usuario, senha):
    def verifica(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            if auth_data.login.decode() == usuario and auth_data.password.decode() == senha:
                return AuthResult(success=True, auth_data=usuario)
        return AuthResult(success=False, handled=False)
    return verifica


async def principal(args):
    contexto = None
    if args.tls != "nenhum":
        contexto = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        contexto.load_cert_chain(args.certificado, args.chave)
    guarda = Guarda(args.pasta, args.recusa, args.descarta)
    classe = SmtpDerruba if args.derruba else SMTP

    def fabrica():
        opcoes = dict(hostname="localhost", data_size_limit=None, timeout=60)
        if args.usuario:
            # With implicit TLS the whole session is encrypted; aiosmtpd only knows about STARTTLS.
            opcoes.update(authenticator=autenticador(args.usuario, args.senha), auth_required=True,
                          auth_require_tls=args.tls == "starttls")
        else:
            opcoes.update(auth_require_tls=False)
        if args.tls == "starttls":
            opcoes.update(tls_context=contexto, require_starttls=True)
        return classe(guarda, **opcoes)

    laco = asyncio.get_running_loop()
    servidor = None
    for _ in range(200):
        try:
            servidor = await laco.create_server(fabrica, "127.0.0.1", random.randint(20000, 32767),
                                                ssl=contexto if args.tls == "implicito" else None)
            break
        except OSError:
            continue
    print("PORTA %d" % servidor.sockets[0].getsockname()[1], flush=True)
    fim = asyncio.Event()
    laco.add_signal_handler(signal.SIGTERM, fim.set)
    laco.add_reader(sys.stdin.fileno(), lambda: fim.set() if not os.read(sys.stdin.fileno(), 4096) else None)
    await fim.wait()
    servidor.close()


if __name__ == "__main__":
    warnings.simplefilter("ignore")
    logging.disable(logging.CRITICAL)
    p = argparse.ArgumentParser()
    p.add_argument("--pasta", required=True)
    p.add_argument("--tls", choices=["nenhum", "starttls", "implicito"], default="nenhum")
    p.add_argument("--certificado")
    p.add_argument("--chave")
    p.add_argument("--usuario")
    p.add_argument("--senha", default="")
    p.add_argument("--recusa", action="store_true")
    p.add_argument("--derruba", action="store_true")
    p.add_argument("--descarta", action="store_true")
    asyncio.run(principal(p.parse_args()))
