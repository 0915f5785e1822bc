#!/usr/bin/env python3
"""Chiede a una finestra X11 di chiudersi come farebbe il suo bottone di chiusura: le
manda il messaggio WM_DELETE_WINDOW del protocollo dei gestori di finestre. Serve alle
prove sotto Xvfb, dove non gira un gestore di finestre che lo faccia.

Uso: chiudi_finestra.py ID_FINESTRA   (DISPLAY nell'ambiente)
"""
import ctypes
import sys


class ClientMessage(ctypes.Structure):
    # XClientMessageEvent di Xlib, con i dati come cinque long.
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
    ]


class Evento(ctypes.Union):
    # XEvent: 24 long, quanto basta per ogni evento.
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
NO_EVENT_MASK = 0


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    finestra = int(sys.argv[1], 0)
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(Evento)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    schermo = x.XOpenDisplay(None)
    if not schermo:
        print("chiudi_finestra: non riesco ad aprire il display", file=sys.stderr)
        return 1
    e = Evento()
    e.client.type = CLIENT_MESSAGE
    e.client.window = finestra
    e.client.message_type = x.XInternAtom(schermo, b"WM_PROTOCOLS", 0)
    e.client.format = 32
    e.client.l[0] = x.XInternAtom(schermo, b"WM_DELETE_WINDOW", 0)
    e.client.l[1] = 0  # CurrentTime
    if not x.XSendEvent(schermo, finestra, 0, NO_EVENT_MASK, ctypes.byref(e)):
        print("chiudi_finestra: XSendEvent non riuscito", file=sys.stderr)
        return 1
    x.XFlush(schermo)
    x.XCloseDisplay(schermo)
    return 0


if __name__ == "__main__":
    sys.exit(main())
