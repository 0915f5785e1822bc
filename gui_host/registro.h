// Il registro: installer.log su disco e il registro dal vivo (il riquadro della pagina,
// o l'uscita standard quando non c'è una finestra).
//
// installer.log si apre sempre in aggiunta e non si tronca mai: tiene una sezione per
// ogni azione eseguita con questa configurazione. Ogni sezione è una riga vuota,
// l'intestazione "===== <data e ora>  <azione>  <nome> v<versione>  su: <cartella>",
// una riga per ogni riga registrata e, quando l'azione ha un esito, "ESITO " con il
// record dell'esito in JSON su una riga. Le righe finiscono con il fine riga della
// piattaforma (CR LF su Windows); dopo ogni scrittura il file si svuota sul disco, così
// è completo fino all'ultima riga anche se il programma muore.
//
// Registrare non fa mai fallire nulla: ogni guasto nell'aprire, scrivere o chiudere il
// file, o nel consegnare una riga alla pagina, è ingoiato.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui_host/stato.h"
#include "piattaforma/sistema/uscita.h"

namespace gui_host {

// Il nome di cartella per un nome di gioco: ogni carattere che non è lettera o cifra
// (di qualunque alfabeto) né uno di "-_ " diventa uno spazio; poi minuscolo, pezzi
// separati dagli spazi uniti da "-"; "installer" se non resta nulla.
std::string _sicuro(std::string_view nome);

// La cartella del registro, scelta di nuovo ogni volta: SV_COLLATERALI se impostata e
// non vuota; altrimenti (LOCALAPPDATA, o la cartella dei dati di stato dell'utente:
// $XDG_STATE_HOME o ~/.local/state su Linux, la cartella dell'utente su Windows) /
// "scrivolante" / slug, con lo slug della configurazione o _sicuro del suo nome.
std::filesystem::path _cartella_registro();

// Il percorso completo di installer.log (anche quando non lo si può scrivere).
std::filesystem::path percorso_registro();

// Apre una sezione per l'azione `azione`: chiude senza riga di chiusura un registro
// ancora aperto, crea la cartella, apre il file in aggiunta e scrive l'intestazione.
// Se qualcosa fallisce l'azione resta senza file di registro. Non fallisce.
void _apri_registro(std::string_view azione);

// Aggiunge le righe al registro aperto (niente se non ce n'è uno). Non fallisce.
void _al_registro(const std::vector<std::string>& righe);

// Chiude la sezione, con la riga "ESITO " quando `esito` c'è. Non fallisce.
void _chiudi_registro(const std::optional<Json>& esito);

// Il testo della sezione aperta per ultima, dall'intestazione all'ultima riga (senza la
// riga vuota d'inizio né quella "ESITO "), anche quando il file non si è potuto scrivere:
// ciò che "Copia il resoconto" mette negli appunti. Se ne tiene la coda (256 KiB).
std::string resoconto_sezione();

// Un fatto d'avanzamento (un oggetto JSON) alla pagina, come riga della classe
// "avanzamento": non va nel file, né all'uscita standard senza finestra. Non fallisce.
void _avanzamento(const Json& fatto);

// Vero mentre un registro è aperto.
bool registro_aperto();

// Registra un testo: tolti gli a capo finali, diviso in righe agli a capo, va al file e
// al registro dal vivo. `cls` è la classe per la pagina ("err" per le righe d'errore).
// Senza finestra le righe vanno all'uscita standard vera del processo, mai alla
// deviazione attiva. Non fallisce.
void _log(std::string_view testo, const std::optional<std::string>& cls = std::nullopt);

// Il flusso di cattura: finché vive, ciò che il processo stampa (sistema::stampa e
// sistema::scrivi, da qualunque filo) finisce nel registro invece che sull'uscita. Una
// scrittura fatta solo di spazi bianchi è scartata; ogni altra va intera a _log senza
// classe. Non ha stato proprio.
class Streamer {
  public:
    // `cls`: la classe delle righe catturate ("dettaglio" quando la pagina le mette nel
    // riquadro dei dettagli), o nessuna.
    explicit Streamer(std::optional<std::string> cls = std::nullopt);

    // La regola di una scrittura, esposta per le prove: vero se la scrittura va a _log.
    static bool da_registrare(std::string_view scrittura);

  private:
    sistema::DeviaUscita deviazione_;
};

}  // namespace gui_host
