#!/usr/bin/env python3
"""Avvio fino alla riga SELFTEST: il programma impacchettato contro quello di sviluppo.

    python3 bench/avvio.py [--giri N] [--impacchettato FILE] [--wine]

Misura, al meglio di N giri (predefinito 10), il tempo da quando il processo parte a quando
ha scritto la riga "SELFTEST " ed è finito:
  - sviluppo:     build/nativo/gui_host/gui_host --config build/nativo/gui_host/gui.json --selftest
  - impacchettato: dist/marvolen-ita --selftest (o --impacchettato FILE), scompattamento
                   dei dati compreso
in una casa finta dove non c'è nessun gioco da trovare (così si misura l'avvio, non la
diagnosi di una copia). Con --wine misura anche build/windows/gui_host/gui_host.exe contro
dist/MARVOLEN-ITA.exe sotto wine. Stampa i tempi, il rapporto (obiettivo <= 1.5) e la
misura dei file. L'ultima riga comincia con VERDETTO.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

RADICE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def misura(comando, ambiente, giri):
    migliore = None
    for _ in range(giri):
        inizio = time.perf_counter()
        r = subprocess.run(comando, env=ambiente, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        durata = time.perf_counter() - inizio
        if r.returncode != 0 or b"SELFTEST " not in r.stdout:
            sys.exit(f"avvio: {' '.join(comando)} non ha dato la riga SELFTEST "
                     f"(stato {r.returncode}): {r.stderr.decode(errors='replace')}")
        migliore = durata if migliore is None else min(migliore, durata)
    return migliore


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--giri", type=int, default=10)
    a.add_argument("--impacchettato", default=os.path.join(RADICE, "dist", "marvolen-ita"))
    a.add_argument("--wine", action="store_true")
    opzioni = a.parse_args()
    sviluppo = os.path.join(RADICE, "build", "nativo", "gui_host")
    casa = tempfile.mkdtemp(prefix="avvio-bench-")
    try:
        ambiente = {k: v for k, v in os.environ.items()
                    if k not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "LOCALAPPDATA")}
        # Il prefisso di wine resta quello di sempre, fuori dalla casa finta.
        ambiente.setdefault("WINEPREFIX", os.path.join(os.environ.get("TMPDIR", "/tmp"), "marvolen-wine"))
        ambiente.update(HOME=casa, SV_COLLATERALI=os.path.join(casa, "registro"),
                        TMPDIR=casa, TMP=casa, TEMP=casa)
        righe = []
        coppie = [("linux", [os.path.join(sviluppo, "gui_host"), "--config",
                             os.path.join(sviluppo, "gui.json"), "--selftest"],
                   [opzioni.impacchettato, "--selftest"], opzioni.impacchettato)]
        if opzioni.wine:
            win = os.path.join(RADICE, "build", "windows", "gui_host")
            exe = os.path.join(RADICE, "dist", "MARVOLEN-ITA.exe")
            wine = [os.path.join(RADICE, "scripts", "wine-esegui.sh")]
            coppie.append(("windows (wine)",
                           wine + [os.path.join(win, "gui_host.exe"), "--config",
                                   os.path.join(win, "gui.json"), "--selftest"],
                           wine + [exe, "--selftest"], exe))
        verdetti = []
        for nome, dev, imp, file_imp in coppie:
            misura(dev, ambiente, 1)  # il primo giro scalda la cache dei file
            t_dev = misura(dev, ambiente, opzioni.giri)
            t_imp = misura(imp, ambiente, opzioni.giri)
            rapporto = t_imp / t_dev
            righe.append(f"{nome}: sviluppo {t_dev * 1000:.1f} ms, impacchettato {t_imp * 1000:.1f} ms, "
                         f"rapporto {rapporto:.2f}; {os.path.basename(file_imp)} "
                         f"{os.path.getsize(file_imp) / 1e6:.1f} MB")
            verdetti.append(f"{nome} {rapporto:.2f}")
        for r in righe:
            print(r)
        print("VERDETTO avvio (impacchettato/sviluppo, obiettivo <= 1.5): " + ", ".join(verdetti))
    finally:
        shutil.rmtree(casa, ignore_errors=True)


if __name__ == "__main__":
    main()
