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

namespace installa_gui {

using Avvisi = std::vector<std::string>;
// Una cartella del gioco (la radice o la cartella dei dati), o nulla.
using Cartella = std::optional<std::string>;
// Nulla quando l'operazione è riuscita, altrimenti il testo del rifiuto.
using Risposta = std::optional<std::string>;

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
