// Se questo utente può scrivere dove l'installazione e la disinstallazione scrivono: la
// cartella dei dati (dove stanno anche le copie di sicurezza, il marcatore, il giornale e
// la cartella di lavoro) e i tre contenitori. E, quando il sistema rifiuta una scrittura
// a metà strada, il testo italiano che lo dice all'utente.
//
// Due prove. Quella di chi sta per scrivere è vera, non una lettura dei permessi: si crea
// e si toglie un file sonda nella cartella dei dati (il nome, con il processo dentro, è
// di cartella_dati.h, che ne toglie anche gli avanzi). Quella di chi guarda soltanto (lo
// stato, la diagnosi) chiede al sistema senza creare niente.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installer/operazioni.h"
#include "installer/rifiuto.h"
#include "piattaforma/base/errore_sistema.h"

namespace installer {

// Perché non si può scrivere, e dove.
struct Ostacolo {
    std::filesystem::path percorso;  // la cartella o il file rifiutati
    bool cartella = false;           // vero quando `percorso` è la cartella dei dati
    sistema::Negazione motivo = sistema::Negazione::permessi;
    std::string dettaglio;  // il testo del sistema, per installer.log
};

// Prova la scrittura nella cartella dei dati `data` e sui tre contenitori che ci sono:
// crea un file sonda attraverso `file`, gli fa un collegamento fisico (se `collegamenti`
// c'è, ci scrive se il collegamento si è fatto) e li toglie. Nulla quando si può
// scrivere; altrimenti il primo ostacolo. Un guasto del sistema che non è un rifiuto
// (sistema::negazione nessuna) esce com'è. Non cambia nulla del gioco; una sonda che non
// si toglie resta, ed è l'avanzo che toglierà la prossima apertura (cartella_dati.h).
std::optional<Ostacolo> prova_scrittura(const std::filesystem::path& data, const File& file = {},
                                        bool* collegamenti = nullptr);

// La stessa domanda senza scrivere niente: il sistema dice se questo utente potrebbe
// creare file nella cartella dei dati e aprire in scrittura i contenitori. Per lo stato e
// la diagnosi, che non cambiano niente. Un guasto che non è un rifiuto esce com'è.
std::optional<Ostacolo> prova_scrittura_in_lettura(const std::filesystem::path& data);

// L'ostacolo dentro un guasto: un sistema::ErroreSistema, o un
// std::filesystem::filesystem_error, il cui codice è un rifiuto (permessi, file in uso,
// volume in sola lettura). Nulla per ogni altro guasto. Non lancia.
std::optional<Ostacolo> ostacolo_di(const std::exception& e);

// Il testo italiano (minuscolo in testa, senza il testo del sistema) che nomina il file
// o la cartella e dice che cosa fare: chiudere il gioco, far verificare i file al
// negozio o, dove il sistema lo permette, riavviare come amministratore; su Linux di chi
// è la cartella e con quali permessi, o che il disco è in sola lettura. `prima` dice
// se l'ostacolo è stato trovato prima di cominciare (allora "Non ho toccato niente").
std::string messaggio_ostacolo(const Ostacolo& o, bool prima);

// Vero quando, per questo ostacolo, i diritti di amministratore basterebbero e questo
// programma sa riavviarsi con essi (Windows, un processo non elevato, un rifiuto di
// permessi).
bool amministratore_basterebbe(const Ostacolo& o);

// Il testo di un guasto per un messaggio all'utente: per un rifiuto del sistema
// (ostacolo_di) messaggio_ostacolo(..., false), e il testo del sistema va a `racconta`
// (quindi a installer.log) come dettaglio; per ogni altro guasto il suo what(). Non lancia.
std::string spiega_guasto(const std::exception& e,
                          const std::function<void(const std::string&)>& racconta);

// Esegue `operazione` (un'installazione, una verifica, una disinstallazione) e ne dà la
// risposta; un rifiuto del sistema che ne esce come guasto diventa il suo testo
// italiano (spiega_guasto), invece di un errore imprevisto con il testo del sistema; un
// disco pieno esce come Rifiuto `spazio` con quel testo, e un Rifiuto passa com'è.
// Ogni altro guasto esce com'è.
// Con `tipo` non nullo vi scrive anche il genere del rifiuto così spiegato (tipo_ostacolo),
// e un Rifiuto che esce dall'operazione diventa il suo messaggio con il suo genere.
std::optional<std::string> con_rifiuti_spiegati(
    const std::function<std::optional<std::string>()>& operazione,
    const std::function<void(const std::string&)>& racconta, TipoRifiuto* tipo = nullptr);

// Il genere del rifiuto per un ostacolo: file_in_uso per un file aperto da un altro
// programma, diritti per ogni altro.
TipoRifiuto tipo_ostacolo(const Ostacolo& o);

}  // namespace installer
