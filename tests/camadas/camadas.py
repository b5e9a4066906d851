#!/usr/bin/env python3
"""One picture of the layers: the layers each folder of src/ includes and the external libraries it
uses are exactly what CMakeLists.txt links (TOLVIK_DEPENDE_<layer>, TOLVIK_EXTERNAS_<layer>), and
the figure in docs/architecture.md (between the "camadas" markers) is the one made from them.

  camadas.py RAIZ              checks the tree RAIZ (exit 1 listing each difference)
  camadas.py RAIZ --escreve    rewrites the figure in docs/architecture.md from CMakeLists.txt
  camadas.py RAIZ --autoteste  plants a wrong include, an unused link and a stale figure in a
                               scratch copy and expects each one caught
"""
import os
import re
import shutil
import sys
import tempfile

# External library (as CMakeLists.txt names it in TOLVIK_EXTERNAS_*) -> the includes that use it.
EXTERNAS = {
    'fbclient': r'<(ibase|firebird/)',
    'fmt': r'<fmt/',
    'json': r'<nlohmann/',
    'curl': r'<curl/',
    'openssl': r'<openssl/',
    'zip': r'<zip\.h>',
    'xml2': r'<libxml/',
    'pangocairo': r'<(cairo|pango)',
    'fontconfig': r'<fontconfig/',
    'xlsxwriter': r'<xlsxwriter',
    'qrencode': r'<qrencode',
    'zlib': r'<zlib\.h>',
    'systemd': r'<systemd/',
}
INICIO = '<!-- camadas: begin (made by tests/camadas/camadas.py --escreve; checked by Camadas.UmaFiguraDasCamadas) -->'
FIM = '<!-- camadas: end -->'


def do_codigo(raiz):
    camadas = {}
    src = os.path.join(raiz, 'src')
    for c in sorted(os.listdir(src)):
        pasta = os.path.join(src, c)
        if not os.path.isdir(pasta):
            continue
        inclui, usa = set(), set()
        for nome in os.listdir(pasta):
            if not nome.endswith(('.cpp', '.h')):
                continue
            with open(os.path.join(pasta, nome), encoding='utf-8', errors='replace') as f:
                texto = f.read()
            for m in re.finditer(r'^\s*#\s*include\s*"([a-z]+)/', texto, re.M):
                if m.group(1) != c:
                    inclui.add(m.group(1))
            for lib, padrao in EXTERNAS.items():
                if re.search(r'^\s*#\s*include\s*' + padrao, texto, re.M):
                    usa.add(lib)
        camadas[c] = (inclui, usa)
    return camadas


def do_cmake(raiz):
    with open(os.path.join(raiz, 'CMakeLists.txt'), encoding='utf-8') as f:
        texto = f.read()
    ordem = re.search(r'set\(TOLVIK_CAMADAS ([^)]*)\)', texto).group(1).split()
    camadas = {}
    for c in ordem:
        dep = re.search(r'set\(TOLVIK_DEPENDE_%s\b([^)]*)\)' % c, texto)
        ext = re.search(r'set\(TOLVIK_EXTERNAS_%s\b([^)]*)\)' % c, texto)
        camadas[c] = (set(dep.group(1).split()) if dep else set(), set(ext.group(1).split()) if ext else set())
    return ordem, camadas


def figura(ordem, camadas):
    largura = max(len(c) for c in ordem)
    linhas = ['```', '%s  %s  %s' % ('layer'.ljust(largura), 'sees (directly)'.ljust(44), 'uses')]
    for c in ordem:
        dep = ', '.join(d for d in ordem if d in camadas[c][0]) or '-'
        ext = ', '.join(sorted(camadas[c][1])) or '-'
        linhas.append('%s  %s  %s' % (c.ljust(largura), dep.ljust(44), ext))
    linhas.append('```')
    return '\n'.join(linhas)


def diferencas(raiz):
    erros = []
    codigo = do_codigo(raiz)
    ordem, cmake = do_cmake(raiz)
    if sorted(ordem) != sorted(codigo):
        erros.append('TOLVIK_CAMADAS %s != folders of src/ %s' % (sorted(ordem), sorted(codigo)))
    for i, c in enumerate(ordem):
        if c not in codigo:
            continue
        inclui, usa = codigo[c]
        dep, ext = cmake[c]
        for d in sorted(inclui - dep):
            erros.append('%s includes %s/ but TOLVIK_DEPENDE_%s does not link it' % (c, d, c))
        for d in sorted(dep - inclui):
            erros.append('TOLVIK_DEPENDE_%s links %s, which %s/ never includes' % (c, d, c))
        for d in sorted(dep):
            if d in ordem and ordem.index(d) >= i:
                erros.append('%s depends on %s, listed after it in TOLVIK_CAMADAS' % (c, d))
        for e in sorted(usa - ext):
            erros.append('%s/ uses %s but TOLVIK_EXTERNAS_%s does not link it' % (c, e, c))
        for e in sorted(ext - usa):
            erros.append('TOLVIK_EXTERNAS_%s links %s, which %s/ never includes' % (c, e, c))
    with open(os.path.join(raiz, 'docs', 'architecture.md'), encoding='utf-8') as f:
        doc = f.read()
    if INICIO not in doc or FIM not in doc:
        erros.append('docs/architecture.md has no figure between the camadas markers')
    else:
        atual = doc.split(INICIO, 1)[1].split(FIM, 1)[0].strip()
        if atual != figura(ordem, cmake):
            erros.append('docs/architecture.md: the figure is not the one CMakeLists.txt makes (run --escreve)')
    return erros


def escreve(raiz):
    ordem, cmake = do_cmake(raiz)
    caminho = os.path.join(raiz, 'docs', 'architecture.md')
    with open(caminho, encoding='utf-8') as f:
        doc = f.read()
    antes, resto = doc.split(INICIO, 1)
    depois = resto.split(FIM, 1)[1]
    with open(caminho, 'w', encoding='utf-8') as f:
        f.write(antes + INICIO + '\n' + figura(ordem, cmake) + '\n' + FIM + depois)


def autoteste(raiz):
    falhas = 0
    plantios = [
        ('include of a layer not linked', 'src/host/Plantado.cpp', '#include "web/Http.h"\n'),
        ('external library not linked', 'src/data/Plantado.cpp', '#include <curl/curl.h>\n'),
    ]
    for descricao, rel, texto in plantios + [('stale figure', None, None)]:
        with tempfile.TemporaryDirectory() as copia:
            for item in ('src', 'docs'):
                shutil.copytree(os.path.join(raiz, item), os.path.join(copia, item))
            shutil.copy(os.path.join(raiz, 'CMakeLists.txt'), copia)
            if rel:
                with open(os.path.join(copia, rel), 'w') as f:
                    f.write(texto)
            else:
                caminho = os.path.join(copia, 'docs', 'architecture.md')
                with open(caminho, encoding='utf-8') as f:
                    doc = f.read()
                with open(caminho, 'w', encoding='utf-8') as f:
                    f.write(doc.replace(INICIO + '\n```', INICIO + '\n```\nplanted line'))
            if not diferencas(copia):
                print('autoteste: not caught:', descricao)
                falhas += 1
    return 1 if falhas else 0


if __name__ == '__main__':
    raiz = sys.argv[1]
    if sys.argv[2:] == ['--escreve']:
        escreve(raiz)
        sys.exit(0)
    if sys.argv[2:] == ['--autoteste']:
        sys.exit(autoteste(raiz))
    erros = diferencas(raiz)
    for e in erros:
        print(e)
    sys.exit(1 if erros else 0)
