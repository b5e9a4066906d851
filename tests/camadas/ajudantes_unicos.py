#!/usr/bin/env python3
"""The shared helpers are defined once in src/: no second definition of one by its name (the
codecs, the blank trimming, the scoped-handle owner, the DANFE style ...), no hand-written deleter
in place of Dono<>, and no hand-rolled codec (the Base64 alphabet or the hexadecimal digits as a
table, OpenSSL's Base64 or SHA-256 calls) outside the codec home.

  ajudantes_unicos.py SRC          checks the tree SRC (exit 1 listing each offence)
  ajudantes_unicos.py --autoteste  plants a copy of each kind in a scratch tree and expects the
                                   check to catch every one
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from varredura import confere_plantios, principal  # noqa: E402

# Helper name -> the sources that may define it.
CASAS = {
    'CodificaBase64': {'host/Codecs.cpp'},
    'AcrescentaBase64': {'host/Codecs.cpp'},
    'DecodificaBase64': {'host/Codecs.cpp'},
    'Hex': {'host/Codecs.cpp'},
    'Sha256': {'host/Codecs.cpp'},
    'Sha256Partes': {'host/Codecs.cpp'},
    'Sha256HexArquivo': {'host/Codecs.cpp'},
    'FileToBase64': {'host/Utilitarios.cpp'},
    'Apara': {'host/TextoBasico.cpp'},
    'AparaVista': {'host/TextoBasico.cpp'},
    'SemBrancos': {'host/TextoBasico.cpp'},
    'EhBranco': {'host/TextoBasico.h'},
    'CopiaConteudo': {'platform/Arquivos_posix.cpp'},
    'Estilo': {'fiscal/DanfeInterno.h'},
    'LiberaPilhaX509': {'web/Tls.h'},
    # Names of the copies that were merged: none may come back.
    'Base64': set(),
    'DeBase64': set(),
    'Sha256Arquivo': set(),
    'ResumoSha256Partes': set(),
    'FechaZip': set(),
}

# Copies that stay for now, each with the reason.
TOLERADAS = {
    # Blanks are space, tab, CR and LF here, every control byte in TextoBasico: a text made only of
    # other control bytes would change from sent to skipped.
    ('messaging/DataNotificacao.cpp', 'Apara'),
    # Blanks are space and tab here; the file is being changed on another branch.
    ('reports/Relatorio.cpp', 'Apara'),
}

# Other functions that share a name with a helper (other parameters, another purpose).
HOMONIMAS = {
    ('host/Texto.cpp', 'EhBranco'),           # of a code point (char32_t)
    ('reports/RelatorioPdf.cpp', 'Estilo'),   # of a report's font (TFonte)
}

# A function definition: a return type (or `struct`) before the name, the parameters, the body.
DEFINICAO = re.compile(
    r'^[ \t]*(?:(?:static|inline|constexpr|\[\[nodiscard\]\])\s+)*'
    r'(?:struct|class|[A-Za-z_][\w:<>,\*& \t]*?[\s\*&])((?:\w+::)*)(\w+)\s*'
    r'(?:\(([^;{}()]|\([^;{}()]*\))*\)\s*(?:const\s*)?(?:noexcept\s*)?)?\{', re.M)

# A hand-written deleter: a type whose call operator takes a pointer (Dono<T, libera> does it).
DELETER = re.compile(r'\b(?:struct|class)\s+(\w+)\s*\{\s*(?:public:\s*)?void\s+operator\(\)\s*\([^)]*\*')

# Pieces of a codec written again, allowed only in the codec home.
CODEC = [
    (re.compile(r'"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\+/"'), 'alfabeto Base64'),
    (re.compile(r'"0123456789abcdef"|"0123456789ABCDEF"'), 'dígitos hexadecimais'),
    (re.compile(r'\bEVP_(?:Encode|Decode)(?:Block|Init|Update|Final)\b'), 'Base64 do OpenSSL'),
    (re.compile(r'\bEVP_sha256\b'), 'SHA-256 do OpenSSL'),
]
CASA_CODECS = {'host/Codecs.cpp'}
CASA_DONO = {'host/Dono.h'}


def sem_comentarios(texto):
    def troca(m):
        s = m.group(0)
        return s if s.startswith('"') else re.sub(r'[^\n]', ' ', s)
    return re.sub(r'"(?:\\.|[^"\\\n])*"|//[^\n]*|/\*.*?\*/', troca, texto, flags=re.S)


def ofensas(raiz):
    achadas = []
    for pasta, _, arquivos in os.walk(raiz):
        for nome in sorted(arquivos):
            if not nome.endswith(('.cpp', '.h')):
                continue
            caminho = os.path.join(pasta, nome)
            rel = os.path.relpath(caminho, raiz).replace(os.sep, '/')
            with open(caminho, encoding='utf-8', errors='replace') as f:
                texto = sem_comentarios(f.read())
            for m in DEFINICAO.finditer(texto):
                qualificador, helper = m.group(1), m.group(2)
                if helper not in CASAS or qualificador:
                    continue
                if rel in CASAS[helper] or (rel, helper) in TOLERADAS or (rel, helper) in HOMONIMAS:
                    continue
                linha = texto.count('\n', 0, m.start(2)) + 1
                achadas.append(f'{rel}:{linha}: {helper} definido fora de {sorted(CASAS[helper]) or "(nenhum lugar)"}')
            if rel not in CASA_DONO:
                for m in DELETER.finditer(texto):
                    linha = texto.count('\n', 0, m.start()) + 1
                    achadas.append(f'{rel}:{linha}: {m.group(1)} libera um ponteiro à mão (use Dono<T, libera>)')
            if rel not in CASA_CODECS:
                for padrao, oque in CODEC:
                    for m in padrao.finditer(texto):
                        linha = texto.count('\n', 0, m.start()) + 1
                        achadas.append(f'{rel}:{linha}: {oque} fora de host/Codecs.cpp')
    return achadas


def autoteste():
    plantios = {
        'web/A.cpp': 'namespace {\nstd::string Apara(const std::string& s) {\n  return s;\n}\n}\n',
        'messaging/B.cpp': 'std::string Hex(const unsigned char* p,\n                std::size_t n) {\n  return {};\n}\n',
        'backup/C.cpp': 'static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";\n',
        'reports/D.cpp': 'struct FechaZip {\n  void operator()(zip_t* z) const { zip_discard(z); }\n};\n',
        'files/E.cpp': 'struct LiberaLivro {\n  void operator()(Livro* l) const noexcept { livro_free(l); }\n};\n',
        'fiscal/F.cpp': 'std::string Resumo(std::string_view s) {\n  EVP_Digest(s.data(), s.size(), md, &n, EVP_sha256(), nullptr);\n}\n',
        'fiscal/G.cpp': 'inline render::EstiloTexto Estilo(double tamanho, bool negrito = false) {\n  return {};\n}\n',
        'backup/H.cpp': 'std::string DeBase64(const std::string& FTexto) {\n  return FTexto;\n}\n',
    }
    aceitos = {
        'host/Codecs.cpp': 'std::string Hex(std::string_view b) {\n  static constexpr char k[] = "0123456789abcdef";\n}\n'
                           'std::string Sha256(std::string_view b) { EVP_sha256(); }\n',
        'host/TextoBasico.h': 'std::string Apara(std::string_view s);\n',
        'host/TextoBasico.cpp': 'std::string Apara(std::string_view s) { return std::string(AparaVista(s)); }\n',
        'host/Dono.h': 'template <auto L>\nstruct LiberaCom {\n  template <class T>\n  void operator()(T* p) const noexcept { L(p); }\n};\n',
        'files/Ok.cpp': ('std::string f(const std::string& x) {\n  if (Apara(x).empty()) {\n    return Hex(Sha256(x));\n  }\n'
                         '  // a comment may name "0123456789abcdef" and std::string Apara(const std::string& s) {\n'
                         '  return TDataX::Apara(x);\n}\nstd::string TRelatorio::Hex(int v) const {\n  return {};\n}\n'),
    }
    return confere_plantios(ofensas, plantios, aceitos)


if __name__ == '__main__':
    principal(ofensas, autoteste)
