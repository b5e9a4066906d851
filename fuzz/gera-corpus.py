#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/ (run from anywhere).

The PE seeds need binutils-mingw-w64 (x86_64-w64-mingw32-as/-windres/-ld); without them the PE
corpus is left as it is.
"""
import io
import os
import shutil
import subprocess
import tempfile
import zipfile

RAIZ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def grava(alvo, nome, dados):
    pasta = os.path.join(RAIZ, alvo)
    os.makedirs(pasta, exist_ok=True)
    if isinstance(dados, str):
        dados = dados.encode("utf-8")
    with open(os.path.join(pasta, nome), "wb") as f:
        f.write(dados)


def fdp(*campos):
    """FuzzedDataProvider strings: a backslash is doubled, each string ends with a lone backslash."""
    r = b""
    for c in campos:
        if isinstance(c, str):
            c = c.encode("utf-8")
        r += c.replace(b"\\", b"\\\\") + b"\\ "
    return r


def ini():
    textos = {
        "config": "[Geral]\r\nPorta=3050\r\nServidor = localhost \r\n\r\n[Backup]\r\nBackupExecRAR=/usr/bin/rar\r\n",
        "lf": "; comentario\n# outro\n[geral]\nporta=\"3050\"\nPORTA=1\n[Vazia]\n",
        "win1252": b"[Empresa]\r\nNome=Jo\xe3o Ara\xfajo\r\n[Geral]\r\nPorta=1\r\n",
        "bom": "\ufeff[Geral]\nChave='valor com = sinal'\n  [ Geral ]  \nChave=2",
        "semfim": "[Geral]\rPorta=1\r",
    }
    for i, (nome, texto) in enumerate(textos.items()):
        if isinstance(texto, str):
            texto = texto.encode("utf-8")
        grava("ini", nome, fdp("Geral", ["Porta", "Nova", "Chave"][i % 3], "8080") + texto)
    grava("ini", "novasecao", fdp("Outra", "K", "v = w") + b"[Geral]\nPorta=1")


def json_dto():
    amostras = {
        "resposta": '{"codigo":"200","mensagem":"OK","conteudo":"6162","idwRequisicao":17}',
        "atualiza": '{"arquivo":"TolvikSvcArquivo.zip","versao":"1.4.0.12","uRL":"https://h/a.zip",'
                    '"hashSHA256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}',
        "tipos": '{"Codigo":200,"MENSAGEM":null,"conteudo":{"a":[1,2.5,true]},"idwRequisicao":"42","x":1}',
        "limites": '{"idwRequisicao":2147483648,"codigo":-1e308,"versao":false,"arquivo":"\\u00e3\\ud83d\\ude00"}',
        "lista": '[{"codigo":"1"}]',
        "texto": '"abc"',
        "numero": "12.5e3",
        "vazio": "  ",
        "invalido": '{"codigo":',
    }
    for nome, t in amostras.items():
        grava("json_dto", nome, t)


def cifra(chave, texto):
    return "".join("%02x" % ((ord(c) & 0xFF) ^ (ord(chave[i % len(chave)]) & 0xFF if chave else 0))
                   for i, c in enumerate(texto))


def descriptografa_byte():
    casos = [
        ("Tolvik", '{"codigo":"200"}'),
        ("chave", "Ação e maçã"),
        ("", "sem chave"),
        ("k", "zz" + cifra("k", "x") + "7"),
    ]
    for i, (chave, texto) in enumerate(casos):
        corpo = texto if texto.startswith("zz") else cifra(chave, texto)
        grava("descriptografa_byte", "caso%d" % i, fdp(chave) + corpo.encode("utf-8"))


def url_decode():
    casos = [
        "https://host/pasta/Arquivo%20de%20Teste.zip",
        "a+b%2Bc%25%zz%4%00%e3%C3%A3",
        "/x/y?z=%7E+%41",
        "ABCDEF0123456789h",
        "7fffffffffffffff",
    ]
    for i, c in enumerate(casos):
        grava("url_decode", "caso%d" % i, c)


def zipa(entradas, sistema=3):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for nome, dados, modo in entradas:
            info = zipfile.ZipInfo(nome, (2024, 1, 31, 12, 0, 0))
            info.create_system = sistema
            info.external_attr = modo << 16
            info.compress_type = zipfile.ZIP_DEFLATED if len(dados) > 8 else zipfile.ZIP_STORED
            z.writestr(info, dados)
    return buf.getvalue()


def extrai_zip():
    f = 0o100644
    casos = {
        "simples": [("TolvikSvcArquivo.exe", b"MZ" + b"\0" * 30, f), ("leia.txt", b"ola", f)],
        "pastas": [("sub/", b"", 0o40755), ("sub/dentro/a.txt", b"a" * 100, f), ("./sub/../b.txt", b"b", f)],
        "sobe": [("../fora.txt", b"x", f), ("ok.txt", b"y", f)],
        "sobe2": [("sub/../../../fora.txt", b"x", f)],
        "absoluto": [("/tmp/tolvik-fuzz-absoluto.txt", b"x", f)],
        "barra": [("..\\fora.txt", b"x", f), ("C:/fora.txt", b"y", f)],
        "link": [("ln", b"../..", 0o120777), ("ln/x.txt", b"z", f)],
        "grande": [("zeros.bin", b"\0" * (2 << 20), f)],
        "repetido": [("a", b"1", f), ("a/", b"", 0o40755), ("a/b", b"2", f)],
    }
    for nome, entradas in casos.items():
        grava("extrai_zip", nome, zipa(entradas))
    grava("extrai_zip", "truncado", zipa(casos["simples"])[:60])


def versao_pe():
    ferramentas = ["x86_64-w64-mingw32-as", "x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-ld"]
    if not all(shutil.which(t) for t in ferramentas):
        print("binutils-mingw-w64 ausente: corpus de versao_pe mantido")
        return
    with tempfile.TemporaryDirectory() as d:
        def roda(*argv):
            subprocess.run(argv, check=True, cwd=d)
        with open(os.path.join(d, "a.s"), "w") as s:
            s.write(".globl start\nstart:\n ret\n")
        roda("x86_64-w64-mingw32-as", "a.s", "-o", "a.o")
        with open(os.path.join(d, "v.rc"), "w") as rc:
            rc.write('1 VERSIONINFO\nFILEVERSION 1,4,0,12\nPRODUCTVERSION 1,4,0,12\nBEGIN\n'
                     ' BLOCK "StringFileInfo"\n BEGIN\n  BLOCK "041604E4"\n  BEGIN\n'
                     '   VALUE "FileVersion", "1.4.0.12"\n  END\n END\n BLOCK "VarFileInfo"\n BEGIN\n'
                     '  VALUE "Translation", 0x416, 1252\n END\nEND\n')
        roda("x86_64-w64-mingw32-windres", "--preprocessor=cat", "v.rc", "-O", "coff", "-o", "v.res.o")
        # --no-insert-timestamp keeps the seeds identical from run to run.
        ld = ["x86_64-w64-mingw32-ld", "--no-insert-timestamp", "-e", "start", "--subsystem", "console",
              "--file-alignment", "0x200", "--section-alignment", "0x1000", "-s"]
        roda(*ld, "a.o", "v.res.o", "-o", "com.exe")
        roda(*ld, "a.o", "-o", "sem.exe")
        for nome in ("com", "sem"):
            with open(os.path.join(d, nome + ".exe"), "rb") as f:
                grava("versao_pe", nome + "-versao", f.read())
    grava("versao_pe", "mz", b"MZ" + b"\0" * 58 + b"\x40\0\0\0PE\0\0")


if __name__ == "__main__":
    ini()
    json_dto()
    descriptografa_byte()
    url_decode()
    extrai_zip()
    versao_pe()
