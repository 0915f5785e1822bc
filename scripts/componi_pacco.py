#!/usr/bin/env python3
"""Compone il pacco dei dati del programma impacchettato al momento della build.

    componi_pacco.py USCITA CARTELLA NOME...

Scrive in USCITA i file NOME (relativi a CARTELLA, con "/" fra le parti), nell'ordine
dato, nella forma descritta in piattaforma/pacco/pacco.h, che il programma legge con
pacco::leggi. Un file che manca o un nome fuori dalle regole: un messaggio ed esce con 1.
"""

import os
import struct
import sys

FIRMA = b"MVLPACCO"
VERSIONE = 1
MASSIMO_VOCI = 64
MASSIMO_NOME = 255
MASSIMO_DATI = 256 << 20
VIETATI = set('\\:<>"|?*')


def nome_valido(nome):
    b = nome.encode("utf-8")
    if not b or len(b) > MASSIMO_NOME:
        return False
    for parte in nome.split("/"):
        if parte in ("", ".", ".."):
            return False
        if any(ord(c) < 0x20 or ord(c) == 0x7F or c in VIETATI for c in parte):
            return False
    return True


def main(argomenti):
    if len(argomenti) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    uscita, cartella, nomi = argomenti[0], argomenti[1], argomenti[2:]
    if len(nomi) > MASSIMO_VOCI or len(set(nomi)) != len(nomi):
        print(f"componi_pacco: da 1 a {MASSIMO_VOCI} nomi, senza ripetizioni", file=sys.stderr)
        return 1
    pezzi = [FIRMA, struct.pack("<II", VERSIONE, len(nomi))]
    for nome in nomi:
        if not nome_valido(nome):
            print(f"componi_pacco: nome non ammesso: {nome!r}", file=sys.stderr)
            return 1
        percorso = os.path.join(cartella, *nome.split("/"))
        try:
            with open(percorso, "rb") as f:
                dati = f.read()
        except OSError as e:
            print(f"componi_pacco: manca {percorso}: {e.strerror}", file=sys.stderr)
            return 1
        if len(dati) > MASSIMO_DATI:
            print(f"componi_pacco: {percorso} è troppo grande", file=sys.stderr)
            return 1
        n = nome.encode("utf-8")
        pezzi += [struct.pack("<H", len(n)), n, struct.pack("<Q", len(dati)), dati]
    temporaneo = uscita + ".tmp"
    with open(temporaneo, "wb") as f:
        f.write(b"".join(pezzi))
    os.replace(temporaneo, uscita)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
