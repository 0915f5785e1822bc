#!/usr/bin/env python3
"""Controllo dei livelli: gli include vanno solo verso il basso.

    controlla_livelli.py RADICE        controlla i sorgenti sotto RADICE
    controlla_livelli.py --autoverifica prova il controllo su un albero finto con
                                        ogni tipo di guasto

Livelli, dal più basso: piattaforma -> tools -> installer -> installa_gui -> gui_host.
Un file di un livello include solo dal suo livello o da quelli sotto; dentro
piattaforma ogni modulo include solo i moduli elencati in MODULI_PIATTAFORMA.
Sopra piattaforma nessun #if/#ifdef nomina la piattaforma (_WIN32, __linux__, ...):
le varianti stanno in piattaforma, divise per file.

fucina (la fucina del gioco di prova) e bench stanno fuori dal prodotto: includono
ciò che serve loro, ma nessun sorgente del prodotto include loro, tranne le prove
(file *_test.cpp, file prova_* di supporto alle prove e cartelle prove/), che
possono includere la fucina e il supporto delle prove (piattaforma/prova).

Anche i CMakeLists.txt: una libreria di un livello non si collega a quelle di un
livello sopra.

Le cartelle che ancora non esistono si saltano. Esce con 1 e una riga per guasto
se trova qualcosa, 0 altrimenti.
"""

import os
import re
import sys
import tempfile

LIVELLI = ["piattaforma", "tools", "installer", "installa_gui", "gui_host"]
GRADO = {nome: i for i, nome in enumerate(LIVELLI)}
FUORI_PRODOTTO = ["fucina", "bench"]

# Dentro piattaforma: chi può includere chi (oltre a se stesso).
MODULI_PIATTAFORMA = {
    "base": set(),
    "testo": {"base"},
    "sistema": {"base"},
    "impronta": {"base", "sistema"},
    "asset": {"base"},
    "generatore": {"base", "asset"},
    "font": {"base"},
    "finestra": {"base", "testo", "sistema"},
    "pacco": {"base", "sistema"},
    # Il supporto delle prove: solo le prove lo includono.
    "prova": {"base", "testo", "sistema", "asset"},
}
# Ciò che le prove di piattaforma possono includere in più delle dipendenze del modulo.
EXTRA_PROVE_PIATTAFORMA = {"prova", "sistema"}

ESTENSIONI = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SIMBOLI_PIATTAFORMA = r"(_WIN32|_WIN64|WIN32|__linux__|__APPLE__|__unix__|_MSC_VER|__MINGW32__|__MINGW64__)"
IF_PIATTAFORMA = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b" + SIMBOLI_PIATTAFORMA + r"\b")
LIBRERIA = re.compile(r"\b(tools|installer|installa_gui|gui_host)_[A-Za-z0-9_]+\b")


def e_prova(relativo):
    parti = relativo.split("/")
    nome = parti[-1]
    return ("prove" in parti[:-1] or re.search(r"_test\.(cpp|cc|c)$", nome) is not None
            or nome.endswith("_fuzz.cpp") or nome.startswith("prova_"))


def livello_di(relativo):
    """(livello, modulo) di un percorso relativo alla radice, o (None, None)."""
    parti = relativo.split("/")
    if parti[0] in GRADO or parti[0] in FUORI_PRODOTTO:
        modulo = parti[1] if parti[0] == "piattaforma" and len(parti) > 2 else None
        return parti[0], modulo
    return None, None


def controlla_include(relativo, incluso, guasti):
    livello, modulo = livello_di(relativo)
    livello_inc, modulo_inc = livello_di(incluso)
    if livello_inc is None:
        return  # un'intestazione generata o di terzi
    prova = e_prova(relativo)
    if livello in FUORI_PRODOTTO:
        if livello_inc == "bench" and livello != "bench":
            guasti.append(f"{relativo}: include {incluso}: nessuno include bench")
        return
    if livello_inc in FUORI_PRODOTTO:
        if not (prova and livello_inc == "fucina"):
            guasti.append(f"{relativo}: include {incluso}: {livello_inc} è fuori dal prodotto "
                          "(solo le prove includono la fucina)")
        return
    if GRADO[livello_inc] > GRADO[livello]:
        guasti.append(f"{relativo}: include {incluso}: {livello} non include da {livello_inc}, "
                      "che sta sopra")
        return
    if livello == "piattaforma" and livello_inc == "piattaforma" and modulo != modulo_inc:
        if modulo not in MODULI_PIATTAFORMA:
            guasti.append(f"{relativo}: piattaforma/{modulo} non ha una regola in "
                          "MODULI_PIATTAFORMA (scripts/controlla_livelli.py)")
            return
        permessi = set(MODULI_PIATTAFORMA[modulo])
        if prova:
            permessi |= EXTRA_PROVE_PIATTAFORMA
        if modulo_inc == "prova" and not prova and modulo != "prova":
            guasti.append(f"{relativo}: include {incluso}: il supporto delle prove è solo per "
                          "le prove")
        elif modulo_inc not in permessi:
            guasti.append(f"{relativo}: include {incluso}: piattaforma/{modulo} non dipende da "
                          f"piattaforma/{modulo_inc}")
    elif livello != "piattaforma" and incluso.startswith("piattaforma/prova/") and not prova:
        guasti.append(f"{relativo}: include {incluso}: il supporto delle prove è solo per le prove")


def controlla_file(radice, relativo, guasti):
    livello, _ = livello_di(relativo)
    with open(os.path.join(radice, relativo), encoding="utf-8", errors="replace") as f:
        righe = f.readlines()
    for n, riga in enumerate(righe, 1):
        m = INCLUDE.match(riga)
        if m:
            controlla_include(relativo, m.group(1), guasti)
        elif livello != "piattaforma" and IF_PIATTAFORMA.match(riga):
            guasti.append(f"{relativo}:{n}: una condizione di piattaforma sopra piattaforma "
                          f"({riga.strip()}): la variante va in piattaforma, divisa per file")


def controlla_cmake(radice, relativo, guasti):
    livello, _ = livello_di(relativo)
    if livello not in GRADO:
        return
    with open(os.path.join(radice, relativo), encoding="utf-8", errors="replace") as f:
        testo = f.read()
    for m in LIBRERIA.finditer(testo):
        if GRADO[m.group(1)] > GRADO[livello]:
            guasti.append(f"{relativo}: si collega a {m.group(0)}: {livello} non dipende da "
                          f"{m.group(1)}, che sta sopra")


def controlla(radice):
    guasti = []
    for cima in LIVELLI + FUORI_PRODOTTO:
        base = os.path.join(radice, cima)
        if not os.path.isdir(base):
            continue
        for cartella, sottocartelle, file in os.walk(base):
            # I pacchetti npm delle prove della pagina non sono sorgenti nostri.
            sottocartelle[:] = sorted(d for d in sottocartelle if d != "node_modules")
            for nome in sorted(file):
                relativo = os.path.relpath(os.path.join(cartella, nome), radice).replace(os.sep, "/")
                if nome.endswith(ESTENSIONI):
                    controlla_file(radice, relativo, guasti)
                elif nome == "CMakeLists.txt":
                    controlla_cmake(radice, relativo, guasti)
    return guasti


def autoverifica():
    """Un albero finto con un guasto per tipo: ognuno deve essere trovato, e un albero
    in regola non deve dare guasti."""
    file = {
        # In regola.
        "piattaforma/base/a.h": "#pragma once\n",
        "piattaforma/asset/b.cpp": '#include "piattaforma/base/a.h"\n#ifdef _WIN32\n#endif\n',
        "tools/comune/c.cpp": '#include "piattaforma/asset/b.h"\n#include <windows_no.h>\n',
        "tools/comune/c_test.cpp": '#include "fucina/prova_fucina.h"\n'
                                   '#include "piattaforma/prova/errori.h"\n',
        "piattaforma/asset/d_test.cpp": '#include "piattaforma/prova/errori.h"\n',
        "fucina/f.cpp": '#include "tools/comune/c.h"\n',
        "gui_host/g.cpp": '#include "installa_gui/x.h"\n#include "tools/comune/c.h"\n',
        # Guasti.
        "piattaforma/base/su.cpp": '#include "tools/comune/c.h"\n',
        "piattaforma/asset/fianco.cpp": '#include "piattaforma/sistema/file.h"\n',
        "piattaforma/nuovo/x.cpp": '#include "piattaforma/base/a.h"\n',
        "tools/comune/fucina.cpp": '#include "fucina/fucina.h"\n',
        "tools/comune/prova.cpp": '#include "piattaforma/prova/errori.h"\n',
        "installer/i.cpp": '#include "installa_gui/x.h"\n',
        "installa_gui/w.cpp": "#if defined(_WIN32) || 1\n#endif\n",
        "tools/comune/l.h": "  #  ifdef __linux__\n#endif\n",
        "installer/CMakeLists.txt": "marvolen_libreria(installer_x LIBRERIE gui_host_finestra)\n",
        "tools/comune/CMakeLists.txt": "marvolen_libreria(tools_comune LIBRERIE piattaforma_asset)\n",
    }
    attesi = [
        "piattaforma/base/su.cpp: include tools/comune/c.h",
        "piattaforma/asset/fianco.cpp: include piattaforma/sistema/file.h",
        "piattaforma/nuovo/x.cpp: piattaforma/nuovo non ha una regola",
        "tools/comune/fucina.cpp: include fucina/fucina.h",
        "tools/comune/prova.cpp: include piattaforma/prova/errori.h",
        "installer/i.cpp: include installa_gui/x.h",
        "installa_gui/w.cpp:1: una condizione di piattaforma",
        "tools/comune/l.h:1: una condizione di piattaforma",
        "installer/CMakeLists.txt: si collega a gui_host_finestra",
    ]
    with tempfile.TemporaryDirectory(prefix="livelli-") as radice:
        for relativo, testo in file.items():
            percorso = os.path.join(radice, *relativo.split("/"))
            os.makedirs(os.path.dirname(percorso), exist_ok=True)
            with open(percorso, "w", encoding="utf-8") as f:
                f.write(testo)
        guasti = controlla(radice)
    esito = 0
    for a in attesi:
        trovati = [g for g in guasti if g.startswith(a)]
        if len(trovati) != 1:
            print(f"AUTOVERIFICA: atteso un guasto che comincia con {a!r}, trovati {len(trovati)}")
            esito = 1
    for g in guasti:
        if not any(g.startswith(a) for a in attesi):
            print(f"AUTOVERIFICA: guasto inatteso: {g}")
            esito = 1
    if esito == 0:
        print(f"autoverifica: {len(attesi)} guasti trovati, nessuno di troppo")
    return esito


def main(argomenti):
    if argomenti == ["--autoverifica"]:
        return autoverifica()
    if len(argomenti) != 1:
        print(__doc__)
        return 2
    guasti = controlla(argomenti[0])
    for g in guasti:
        print(g)
    if guasti:
        print(f"livelli: {len(guasti)} guasti")
        return 1
    print("livelli: nessun include verso l'alto, nessuna condizione di piattaforma sopra "
          "piattaforma")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
