#!/usr/bin/env python3
"""Operating-system calls live in src/platform/: no other source includes a POSIX header or calls a
POSIX function by its global name (::open, ::rename, ::fsync ...).

  posix_fora_de_platform.py SRC          checks the tree SRC (exit 1 listing each offence)
  posix_fora_de_platform.py --autoteste  plants an offence of each kind in a scratch tree and
                                         expects the check to catch every one
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from varredura import confere_plantios, principal  # noqa: E402

CABECALHOS = re.compile(
    r'^\s*#\s*include\s*<(unistd|fcntl|dirent|signal|poll|pwd|grp|netdb|termios|spawn|sched|pthread|dlfcn|'
    r'sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+)\.h>', re.M)
CHAMADAS = re.compile(
    r'(?<![\w:])::(open|openat|close|read|write|pread|pwrite|rename|renameat|unlink|unlinkat|fsync|fdatasync|'
    r'chmod|fchmod|chown|fchown|lchown|stat|lstat|fstat|fstatat|mkdir|mkdirat|rmdir|mkstemp|mkostemp|mkdtemp|'
    r'fdopen|getpid|getuid|geteuid|getpwuid|getgrnam|setuid|setgid|kill|fork|execv|execve|waitpid|dup|dup2|'
    r'pipe|symlink|link|readlink|access|flock|fcntl|ioctl|socket|mmap)\s*\(')


def ofensas(raiz):
    achadas = []
    for pasta, _, arquivos in os.walk(raiz):
        rel = os.path.relpath(pasta, raiz)
        if rel == 'platform' or rel.startswith('platform' + os.sep):
            continue
        for nome in sorted(arquivos):
            if not nome.endswith(('.cpp', '.h')):
                continue
            caminho = os.path.join(pasta, nome)
            with open(caminho, encoding='utf-8', errors='replace') as f:
                texto = f.read()
            for m in CABECALHOS.finditer(texto):
                achadas.append(f'{os.path.relpath(caminho, raiz)}: #include <{m.group(1)}.h>')
            for m in CHAMADAS.finditer(texto):
                achadas.append(f'{os.path.relpath(caminho, raiz)}: ::{m.group(1)}(')
    return achadas


def autoteste():
    plantios = {
        'web/A.cpp': '#include <unistd.h>\n',
        'backup/B.cpp': 'void f() { ::rename("a", "b"); }\n',
        'host/C.h': '#include <sys/stat.h>\n',
        'files/D.cpp': 'int g(int fd) { return ::fsync(fd); }\n',
    }
    aceitos = {
        'platform/P_posix.cpp': '#include <unistd.h>\n::open("x", 0);\n',
        'web/Ok.cpp': 'void h() { std::filesystem::rename(a, b); x.open(y); }\n',
    }
    return confere_plantios(ofensas, plantios, aceitos)

if __name__ == '__main__':
    principal(ofensas, autoteste)
