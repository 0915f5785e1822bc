// Il riavvio come amministratore chiesto dalla pagina, e le due opzioni con cui l'istanza
// elevata riprende da dove era l'altra: la cartella del gioco scelta e la cartella dei
// dati dell'utente che l'ha chiesto (il suo %LOCALAPPDATA%: l'istanza elevata, anche se
// gira con un altro account, scrive il registro e il resto dove li scriveva lui).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui_host/stato.h"
#include "piattaforma/sistema/rilancio.h"

namespace gui_host {

// Gli argomenti con cui il programma è partito (senza il nome), per ripeterli al riavvio.
void imposta_argomenti_avvio(std::vector<std::string> argomenti);

// Gli argomenti del riavvio: quelli dell'avvio senza --gioco e --cartella-utente (in ogni
// forma), poi "--gioco" con `gioco` (se c'è) e "--cartella-utente" con `utente` (se c'è).
std::vector<std::string> argomenti_riavvio(const std::vector<std::string>& avvio,
                                           const std::optional<std::string>& gioco,
                                           const std::optional<std::string>& utente);

// La cartella dei dati dell'utente data a --cartella-utente, se si può usare: un
// percorso assoluto (non una periferica \\.\ o \\?\), di una cartella che esiste, senza
// caratteri di controllo. Nulla altrimenti.
std::optional<std::filesystem::path> cartella_utente_valida(const std::string& testo);

// Riavvia il programma come amministratore sulla cartella del gioco attuale e dà
// l'esito per la pagina: ok vero quando l'istanza nuova è partita (allora questa chiude
// la finestra e finisce); ok falso, con il testo che lo dice, quando l'utente ha
// rifiutato la richiesta di Windows, quando la piattaforma non sa farlo o quando il
// riavvio fallisce (il testo del sistema va nel registro). Non lancia.
Json riavvia_come_amministratore();

// Il modo in cui si riavvia (per le prove: un rifiuto dell'utente senza Windows). Vuoto =
// sistema::rilancia_come_amministratore.
void imposta_rilancio(
    std::function<sistema::EsitoRilancio(const std::vector<std::string>&)> rilancio);

}  // namespace gui_host
