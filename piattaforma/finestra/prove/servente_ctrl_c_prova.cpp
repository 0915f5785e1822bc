// Il programma che la prova di Ctrl+C lancia: accende un servente che prende Ctrl+C, si
// manda un Ctrl+C vero (un segnale su POSIX, un evento della sua console su Windows),
// scrive come è finita l'attesa e si manda il secondo, che deve chiudere il processo
// prima che scriva "ancora vivo". Esce con 77 quando qui non si può mandare un Ctrl+C.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <chrono>
#include <cstdio>
#include <thread>

#include "piattaforma/finestra/servente_locale.h"

namespace {

#ifdef _WIN32
// Una console sua, con Ctrl+C acceso: l'evento va a tutti i processi della console, e
// qui c'è solo questo.
bool prepara() {
    ::FreeConsole();
    return ::AllocConsole() && ::SetConsoleCtrlHandler(nullptr, FALSE);
}
bool manda_ctrl_c() {
    return ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}
#else
bool prepara() {
    return true;
}
bool manda_ctrl_c() {
    return ::raise(SIGINT) == 0;
}
#endif

}  // namespace

int main() {
    using namespace std::chrono_literals;
    if (!prepara()) return 77;
    finestra::OpzioniServente o;
    o.html = "<!DOCTYPE html>";
    o.ferma_con_ctrl_c = true;
    o.attesa_prima_pagina = 20s;
    finestra::ServenteLocale s(std::move(o));
    if (!manda_ctrl_c()) return 77;
    const bool interrotto = s.aspetta_fine() == finestra::Fine::interrotto;
    std::printf("fine %s\n", interrotto ? "interrotto" : "per altro");
    std::fflush(stdout);
    manda_ctrl_c();
    std::this_thread::sleep_for(5s);
    std::printf("ancora vivo\n");
    return 0;
}
