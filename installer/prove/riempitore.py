#!/usr/bin/env python3
"""Un altro programma che riempie il disco mentre l'installatore scrive.

Guarda (inotify) la cartella dei dati del gioco e, appena compare, la cartella di lavoro;
conta i nomi nuovi (file e cartelle creati o rinominati lì dentro) e, al nuovo numero
`dopo`, riempie il disco lasciando liberi `libero` KiB: un file `riempitivo` nella radice
del disco, allocato in un colpo solo (fallocate) e completato scrivendo se serve.

Uso: riempitore.py DISCO CARTELLA_DATI DOPO LIBERO_KIB FILE_PRONTO
  Scrive FILE_PRONTO quando guarda già (chi lo lancia aspetta quel file prima di avviare
  l'installatore). Con DOPO = 0 non riempie: conta soltanto. Finisce dopo aver riempito,
  o con SIGTERM; in ogni caso scrive sull'uscita standard "riempito N" o "contati N".
"""
import ctypes
import os
import select
import signal
import struct
import sys

IN_CREATE = 0x00000100
IN_MOVED_TO = 0x00000080
IN_ISDIR = 0x40000000
LAVORO = "_it_lavoro"

disco, dati, dopo, libero, pronto = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(os.O_CLOEXEC)
if fd < 0:
    sys.exit("inotify_init1: errno %d" % ctypes.get_errno())


def guarda(percorso):
    return libc.inotify_add_watch(fd, percorso.encode(), IN_CREATE | IN_MOVED_TO)


guardate = {guarda(dati): dati}
contati = 0
fine = False


def termina(*_):
    global fine
    fine = True


signal.signal(signal.SIGTERM, termina)


def riempi():
    st = os.statvfs(disco)
    disponibili = st.f_bavail * st.f_frsize
    quanto = disponibili - libero * 1024
    if quanto <= 0:
        return
    f = os.open(os.path.join(disco, "riempitivo"), os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        try:
            os.posix_fallocate(f, 0, quanto)
        except OSError:
            # Quello che fallocate non ha preso, a blocchi finché c'è posto.
            blocco = b"\0" * 65536
            os.lseek(f, 0, os.SEEK_END)
            try:
                while os.fstat(f).st_size < quanto:
                    os.write(f, blocco[: min(len(blocco), quanto - os.fstat(f).st_size)])
            except OSError:
                pass
    finally:
        os.close(f)


with open(pronto, "w") as p:
    p.write("pronto\n")

while not fine:
    try:
        pronti, _, _ = select.select([fd], [], [], 0.2)
    except InterruptedError:
        continue
    if not pronti:
        continue
    dati_letti = os.read(fd, 65536)
    i = 0
    while i < len(dati_letti):
        wd, maschera, _cookie, lunghezza = struct.unpack_from("iIII", dati_letti, i)
        nome = dati_letti[i + 16 : i + 16 + lunghezza].rstrip(b"\0").decode(errors="replace")
        i += 16 + lunghezza
        if wd in guardate and guardate[wd] == dati and nome == LAVORO and maschera & IN_ISDIR:
            w = guarda(os.path.join(dati, LAVORO))
            if w >= 0:
                guardate[w] = os.path.join(dati, LAVORO)
        contati += 1
        if dopo and contati == dopo:
            riempi()
            print("riempito %d" % contati, flush=True)
            sys.exit(0)
print("contati %d" % contati, flush=True)
