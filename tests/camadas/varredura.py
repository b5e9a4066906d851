"""The entry point the scanning checks of this folder share: SRC to check a tree (each offence printed,
exit 1 when any), --autoteste to plant offences in a scratch tree and expect each one caught."""
import os
import sys
import tempfile


def confere_plantios(ofensas, plantios, aceitos):
    """Writes `plantios` (each an offence) and `aceitos` (none) into a scratch tree: 0 when the
    check finds exactly the planted files, else 1 (with what it found)."""
    with tempfile.TemporaryDirectory() as raiz:
        for rel, texto in list(plantios.items()) + list(aceitos.items()):
            os.makedirs(os.path.join(raiz, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(raiz, rel), 'w') as f:
                f.write(texto)
        achadas = ofensas(raiz)
    vistas = {a.split(':')[0] for a in achadas}
    if vistas != set(plantios):
        print('autoteste: esperadas', sorted(plantios), 'achadas', achadas)
        return 1
    return 0


def principal(ofensas, autoteste):
    if sys.argv[1:] == ['--autoteste']:
        sys.exit(autoteste())
    achadas = ofensas(sys.argv[1])
    for a in achadas:
        print(a)
    sys.exit(1 if achadas else 0)
