// Il contratto fra la finestra dell'installatore e l'adattatore di un gioco: le quattro
// operazioni che la finestra può chiedere, e i due modi in cui un guasto le attraversa.
//
// La finestra non conosce nessun gioco: tutto ciò che riguarda un titolo sta nella sua
// configurazione e nel suo adattatore. Ogni operazione risponde nulla quando è andata
// bene e un testo italiano (minuscolo in testa) quando rifiuta; gli avvisi si aggiungono
// in coda all'elenco di chi chiama; l'avanzamento si racconta stampando righe
// sull'uscita del processo (sistema::stampa), che la finestra cattura durante la
// chiamata. I guasti che un'operazione non prevede non diventano testi: escono come
// eccezioni.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace installa_gui {

using Avvisi = std::vector<std::string>;
// Una cartella del gioco (la radice o la cartella dei dati), o nulla.
using Cartella = std::optional<std::string>;
// Nulla quando l'operazione è riuscita, altrimenti il testo del rifiuto.
using Risposta = std::optional<std::string>;
// Un fatto tipizzato, un oggetto JSON: {"fase": nome, "fatti": n, "totale": m} per
// l'avanzamento (installer/avanzamento.h), {"rifiuto": genere} per il genere della
// risposta (installer/rifiuto.h; "nessuno" quando è riuscita), mandato per ultimo.
using Fatto = nlohmann::ordered_json;
using Fatti = std::function<void(const Fatto&)>;

// Le operazioni di un adattatore. Le prime due sono facoltative: una funzione vuota
// vuol dire che l'adattatore non la offre, e la finestra la salta.
struct Adattatore {
    std::function<Cartella()> trova_gioco;
    std::function<Risposta(const Cartella& gioco, Avvisi& avvisi)> controlla_gioco;
    std::function<Risposta(const Cartella& gioco, Avvisi& avvisi)> installa;
    std::function<Risposta(const Cartella& gioco)> disinstalla;
    // Facoltativa: se questo utente può scrivere dove installa e disinstalla scrivono.
    // Nulla quando può (o quando la cartella non è il gioco: lo dice controlla_gioco);
    // altrimenti il testo italiano che dice dove e perché no, e in `avvisi` la sola voce
    // DIRITTI_AMMINISTRATORE quando i diritti di amministratore basterebbero e il
    // programma sa riavviarsi con essi. Non scrive nulla del gioco.
    std::function<Risposta(const Cartella& gioco, Avvisi& avvisi)> controlla_diritti;

    // Facoltative, il lato tipizzato: chi le offre tutte e tre fa leggere lo stato e gli
    // esiti dai loro campi, mai dalle parole delle frasi.
    //
    // situazione: la situazione della cartella, un oggetto JSON con, nell'ordine:
    //   errore       il testo di rifiuto di controlla_gioco, o null;
    //   installata   il marcatore c'è (anche illeggibile);
    //   provenienza  con il marcatore, chi ha scritto i file: "nostra", "mista", "inglese",
    //                "incerta" (installer/provenienza.h); senza, null;
    //   superata     con "inglese": il negozio ha riscritto i file dopo l'installazione;
    //   edizione     lo stato dell'edizione: "originale", "tradotta" o "sconosciuta";
    //   diritti      null quando si può scrivere; altrimenti {"motivo": "permessi", "in_uso"
    //                o "sola_lettura", "messaggio": il testo, "amministratore": vero quando
    //                il riavvio come amministratore basterebbe};
    //   occupata     un altro installatore lavora su questo gioco;
    //   versione_installata, versione_pacchetto  testi, o null.
    // Nulla quando la cartella è nulla. Un guasto esce come eccezione.
    std::function<std::optional<Fatto>(const Cartella& gioco)> situazione;
    // Come installa e disinstalla, con i fatti tipizzati mandati a `fatti` durante la
    // chiamata (l'avanzamento, e per ultimo il genere della risposta).
    std::function<Risposta(const Cartella& gioco, Avvisi& avvisi, const Fatti& fatti)>
        installa_tipizzata;
    std::function<Risposta(const Cartella& gioco, const Fatti& fatti)> disinstalla_tipizzata;

    bool tipizzato() const { return situazione && installa_tipizzata && disinstalla_tipizzata; }
};

// La voce che controlla_diritti aggiunge agli avvisi quando basterebbe riavviare il
// programma come amministratore.
inline constexpr const char* DIRITTI_AMMINISTRATORE = "amministratore";

// Un guasto ordinario nato dentro un adattatore caricato da una libreria: attraversa il
// confine della libreria come testi e rinasce qui con il tipo del guasto originale
// (tipo()), il suo messaggio (what()) e il suo resoconto completo.
class GuastoAdattatore : public std::runtime_error {
  public:
    GuastoAdattatore(std::string tipo, const std::string& messaggio, std::string resoconto)
        : std::runtime_error(messaggio), tipo_(std::move(tipo)), resoconto_(std::move(resoconto)) {}
    const std::string& tipo() const { return tipo_; }
    const std::string& resoconto() const { return resoconto_; }

  private:
    std::string tipo_;
    std::string resoconto_;
};

// Un'interruzione che non è un guasto ordinario (qualcosa lanciato che non deriva da
// std::exception) nata dentro un adattatore caricato da una libreria. Di proposito non
// deriva da std::exception: chi esegue l'azione la tratta come un'interruzione.
struct InterruzioneAdattatore {};

// Il tipo di un guasto, leggibile: il nome della classe senza alterazioni del
// compilatore ("sistema::ErroreSistema"); per un GuastoAdattatore, il tipo che porta.
std::string tipo_guasto(const std::exception& e);

// Il resoconto completo di un guasto: "<tipo>: <messaggio>" e, una riga per ciascuna,
// le cause annidate (std::nested_exception) come "causato da <tipo>: <messaggio>".
// Per un GuastoAdattatore il resoconto che porta. Per ciò che non è std::exception,
// "interruzione senza descrizione". Non lancia.
std::string resoconto_guasto(std::exception_ptr guasto);

}  // namespace installa_gui
