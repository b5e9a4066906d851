"""The entry point the scanning checks of this folder share: SRC to check a tree (each offence printed,
exit 1 when any), --autoteste to plant offences in a scratch tree and expect each one caught."""
import sys


def principal(ofensas, autoteste):
    if sys.argv[1:] == ['--autoteste']:
        sys.exit(autoteste())
    achadas = ofensas(sys.argv[1])
    for a in achadas:
        print(a)
    sys.exit(1 if achadas else 0)
