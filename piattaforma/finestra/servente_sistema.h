// Ciò che del servente della pagina nel browser dipende dal sistema, dietro funzioni
// piccole: la fonte casuale, la porta in ascolto, l'accettare, il chiudere e Ctrl+C. Due
// implementazioni: servente_sistema_posix.cpp (Linux) e servente_sistema_win32.cpp
// (Winsock). Solo per i file del servente e per le sue prove.
//
// Nessun socket del servente passa a un programma che l'installatore avvia (il browser,
// l'apritore, un programma d'aiuto): su POSIX nascono chiusi all'esecuzione
// (SOCK_CLOEXEC, accept4); su Windows nascono non ereditabili (WSA_FLAG_NO_HANDLE_INHERIT)
// o lo diventano subito dopo accept (SetHandleInformation), e un socket che non si può
// rendere tale si chiude invece di essere servito.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace finestra::sistema_servente {

// Un socket del sistema: un descrittore su POSIX, un SOCKET (un intero grande quanto un
// puntatore) su Windows.
#ifdef _WIN32
using Presa = std::uintptr_t;
#else
using Presa = int;
#endif

// Riempie `dove` con `quanti` byte della fonte casuale del sistema (getrandom su Linux,
// BCryptGenRandom con il generatore preferito del sistema su Windows). Un guasto è un
// ErroreSistema; non ritorna mai con i byte riempiti a metà.
void riempi_casuale(unsigned char* dove, std::size_t quanti);

// Apre una porta libera su 127.0.0.1 in ascolto, non ereditabile fin dalla nascita. Un
// guasto è un ErroreSistema. Chi la riceve la chiude con chiudi().
Presa apri_porta_locale();

// Il numero della porta su cui `ascolto` è legata.
std::uint16_t porta_di(Presa ascolto);

// Aspetta al più `attesa` una connessione su `ascolto` e la accetta, non ereditabile.
// Nulla allo scadere o per una connessione che non si è potuta accettare o rendere non
// ereditabile (quella si chiude qui). Non lancia.
std::optional<Presa> accetta_entro(Presa ascolto, std::chrono::milliseconds attesa);

// Fa finire subito, con un errore, le letture e le scritture in corso su `p` da un altro
// filo, e chiude la connessione verso il browser. `p` resta aperta: la chiude chi la
// possiede. Non lancia.
void interrompi(Presa p);

// Chiude `p`. Non lancia.
void chiudi(Presa p);

// Finché vive, Ctrl+C (e su POSIX SIGTERM, su Windows la chiusura della console) chiama
// `su_interruzione` invece di chiudere il processo, una volta sola; un secondo Ctrl+C
// chiude il processo come di solito. Distruggerla rimette il comportamento di prima. Al
// più una alla volta per processo.
class PresaCtrlC {
  public:
    virtual ~PresaCtrlC() = default;
};

// Nulla quando il sistema non lascia prendere Ctrl+C (il servente funziona lo stesso).
std::unique_ptr<PresaCtrlC> prendi_ctrl_c(std::function<void()> su_interruzione);

}  // namespace finestra::sistema_servente
