// L'avvio del programma: riga di comando, configurazione, adattatore, e poi le modalità
// senza finestra o la finestra.
//
//   --config PERCORSO   il gui.json del gioco (in sviluppo; ignorato dal programma impacchettato)
//   --demo              le azioni recitano e non toccano il gioco
//   --selftest          stampa "SELFTEST " e il record dello stato, e finisce
//   --gioco CARTELLA    la cartella del gioco, invece di cercarla
//   --cartella-utente C la cartella dei dati dell'utente (LOCALAPPDATA) per il registro:
//                       la passa il riavvio come amministratore; assoluta, deve esistere
//   --esegui AZIONE     come --selftest, poi esegue l'azione (installa, disinstalla,
//                       reinstalla) e stampa "ESITO " e il record dell'esito
//
// Stato d'uscita: 0 dopo una modalità senza finestra (qualunque esito abbia l'azione),
// quando la finestra si è chiusa o quando la finestra di questo programma era già aperta
// (la seconda lo dice, porta davanti la prima e finisce senza toccare niente: la persona
// ha quello che voleva, una finestra dell'installatore); 1 quando l'avvio fallisce (una riga
// sull'errore standard) o un guasto esce dall'azione di --esegui; 2 per un uso sbagliato della riga
// di comando.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui_host {

struct Avvio {
    // Vero per il programma impacchettato: gui.json e la pagina stanno nella cartella dei
    // dati e l'adattatore è fra quelli incorporati.
    bool impacchettato = false;
    // La cartella dei dati del programma impacchettato.
    std::filesystem::path cartella_dati;
    // La cartella dei sorgenti della finestra (QUI): nell'albero di sviluppo la pagina si
    // legge da QUI / "ui".
    std::filesystem::path qui;
    // Chiamata con il motivo (in italiano) quando l'avvio non riesce (configurazione o
    // pagina che non si leggono), dopo la riga sull'errore standard: il programma
    // impacchettato lo fa vedere anche a chi non ha una console.
    std::function<void(const std::string& motivo)> avvio_fallito;
};

// Rende sicura l'uscita: un carattere che la console non sa mostrare diventa "?" (o,
// sulla console di Windows, si scrive in UTF-16) invece di far fallire la scrittura.
// Il primo passo su ogni strada, prima ancora di leggere la riga di comando.
void _stdout_a_prova_di_console();

// La sequenza d'avvio con gli argomenti (senza il nome del programma). Dà lo stato
// d'uscita. REQUIRES: _stdout_a_prova_di_console() è già stata chiamata.
int avvia(const std::vector<std::string>& argomenti, const Avvio& avvio);

// La strada della finestra: titolo e testo della pagina. Dà lo stato d'uscita. Lo
// strato della finestra la fornisce; una build senza finestra risponde con un errore.
// Apre la finestra dopo aver controllato il motore web; dopo la chiusura aspetta
// l'azione ancora in corso (aspetta_azioni) prima di dare 0. Con il motore che manca,
// l'avviso e 1.
int apri_finestra(const std::string& titolo, const std::string& pagina);

// Per una seconda istanza: porta davanti la finestra già aperta (quella con il titolo
// `titolo_finestra`, se non è vuoto) o, quando non la trova, mostra `testo` a chi non ha un
// terminale. Lo strato della finestra la fornisce; una
// build senza finestra non ha niente da portare davanti (il testo è già sull'errore
// standard). Non lancia.
void porta_davanti_istanza(const std::string& testo, const std::string& titolo,
                           const std::string& titolo_finestra);

// L'indirizzo da cui si scarica il Runtime WebView2 di Microsoft.
inline constexpr std::string_view WEBVIEW2_URL =
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// Il controllo del motore web: nulla quando la finestra si può disegnare, altrimenti il
// testo da mostrare ("motore_rotto" con ciò che è mancato al posto di %s, o
// "webview2_manca" quando lo strato non ha un motore moderno).
std::optional<std::string> _motore_mancante();

// L'avviso per `testo`: il testo e l'indirizzo di WEBVIEW2_URL sull'uscita standard (se
// il processo ne ha una), poi la casella Sì/No con l'icona d'avvertimento; con Sì apre
// l'indirizzo nel browser. Non lancia.
void _avvisa(const std::string& testo);

}  // namespace gui_host
