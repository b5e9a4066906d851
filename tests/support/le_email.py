#!/usr/bin/python3
"""Prints, as JSON, what a mail reader sees in a message file: decoded headers, the body and the
attachments (name, description, type, size and SHA-256 of the decoded bytes)."""
import email
import email.policy
import hashlib
import json
import sys


def principal(caminho):
    with open(caminho, "rb") as f:
        bruto = f.read()
    msg = email.message_from_bytes(bruto, policy=email.policy.default)
    cabecalhos = {}
    for nome, valor in msg.items():
        cabecalhos.setdefault(nome.lower(), str(valor))
    corpo = msg.get_body(preferencelist=("html", "plain"))
    anexos = []
    for parte in msg.iter_attachments():
        dados = parte.get_payload(decode=True) or b""
        anexos.append({
            "nome": parte.get_filename(),
            "descricao": str(parte["Content-Description"]) if parte["Content-Description"] else None,
            "tipo": parte.get_content_type(),
            "tamanho": len(dados),
            "sha256": hashlib.sha256(dados).hexdigest(),
        })
    saida = {
        "cabecalhos": cabecalhos,
        "nomes": [n.lower() for n in msg.keys()],
        "corpo_tipo": corpo.get_content_type() if corpo else None,
        "corpo_charset": corpo.get_content_charset() if corpo else None,
        "corpo": corpo.get_content() if corpo else None,
        "anexos": anexos,
        "defeitos": len(msg.defects),
        "bruto_ascii": all(b < 0x80 for b in bruto),
    }
    json.dump(saida, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    principal(sys.argv[1])
