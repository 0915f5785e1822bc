// Riavviare questo programma con i diritti di amministratore, per chi non può scrivere
// nella cartella del gioco (un gioco sotto "Programmi" su Windows). Il programma parte
// sempre senza chiederli (asInvoker) e li chiede solo così, quando servono. Su POSIX
// non c'è: la risposta è sempre "non si può".
#pragma once

#include <string>
#include <vector>

namespace sistema {

// Vero quando questa piattaforma sa riavviare un programma come amministratore
// (Windows), qualunque sia il gettone di questo processo; su POSIX falso.
bool rilancio_disponibile() noexcept;

// Vero quando il riavvio serve e si può fare: rilancio_disponibile() e il gettone di
// questo processo non è elevato (un amministratore con il controllo dell'account attivo,
// o un utente standard, che Windows lascia elevare chiedendo le credenziali). Un processo
// già elevato (o wine, che dà a ogni processo il gettone pieno) non lo offre: riavviarsi
// non gli darebbe niente di più. Non lancia.
bool rilancio_amministratore_possibile() noexcept;

enum class EsitoRilancio { avviato, rifiutato };

// Avvia di nuovo l'eseguibile di questo processo con il verbo "runas" e gli argomenti
// `argomenti` (UTF-8; riga_per_windows li quota). `avviato`: il processo nuovo è
// partito; `rifiutato`: l'utente ha detto no alla richiesta di Windows (ERROR_CANCELLED).
// Ogni altro guasto è un ErroreSistema. Su POSIX un ErroreSistema (operazione non
// offerta).
EsitoRilancio rilancia_come_amministratore(const std::vector<std::string>& argomenti);

// La riga di comando che CommandLineToArgvW (e il C runtime di Windows) rilegge come
// `argomenti`, uno per uno: ogni argomento fra virgolette; dentro, una virgoletta è
// preceduta da una barra rovescia, e le barre rovesce che precedono una virgoletta (o
// la virgoletta di chiusura) si raddoppiano. Le altre barre restano come sono. Senza il
// nome del programma. Uguale su ogni piattaforma (le prove la provano anche su Linux).
std::string riga_per_windows(const std::vector<std::string>& argomenti);

}  // namespace sistema
