// Ciò che il desktop di Linux offre a un programma senza finestra propria: il browser
// della persona e il dialogo per scegliere una cartella. Ogni programma si lancia con
// posix_spawnp e un elenco di argomenti, mai attraverso una shell: nessun testo (un
// indirizzo, un titolo) può diventare un comando.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace finestra {

// I comandi con cui aprire `indirizzo`, nell'ordine in cui provarli: quelli di $BROWSER
// (separati da ':'; ciascuno diviso agli spazi; "%s" in un argomento diventa l'indirizzo,
// altrimenti l'indirizzo si aggiunge come ultimo argomento), poi xdg-open.
std::vector<std::vector<std::string>> comandi_browser(
    const std::optional<std::string>& variabile_browser, const std::string& indirizzo);

// Apre `indirizzo` con il primo dei comandi_browser che parte, senza aspettarlo. Dà il
// comando partito (il nome del programma), o nulla se nessuno è partito. Non lancia.
std::optional<std::string> apri_nel_browser_utente(const std::string& indirizzo);

// Il programma del dialogo delle cartelle che c'è sulla macchina (kdialog, che il desktop
// KDE della Steam Deck ha, poi zenity), cercato nelle cartelle di PATH, o nulla.
std::optional<std::string> programma_dialogo_cartella();

// Apre il dialogo di programma_dialogo_cartella() con il titolo dato, a partire dalla
// cartella dell'utente, e aspetta la scelta. Dà la cartella scelta (un elemento) o vuoto
// se la persona ha annullato. Nessun dialogo sulla macchina o un dialogo che non parte:
// ErroreSistema.
std::vector<std::string> scegli_cartella_desktop(const std::string& titolo);

}  // namespace finestra
