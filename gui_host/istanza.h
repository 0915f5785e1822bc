// Una sola finestra dell'installatore aperta alla volta, per utente e per programma (non
// per gioco: la finestra sceglie il gioco dopo). Due finestre scriverebbero insieme nel
// registro e si contenderebbero la cartella del gioco; la seconda servirebbe solo a
// confondere chi l'ha aperta per sbaglio.
//
// Solo la strada della finestra prende il segno: le modalità senza finestra (--selftest,
// --esegui) e gli strumenti della riga di comando no; due azioni sullo stesso gioco le
// separa il blocco della sua cartella dei dati.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "piattaforma/sistema/istanza.h"

namespace gui_host {

// Il nome del segno di questo programma: "scrivolante-" e lo slug della configurazione (o
// _sicuro del suo nome), con ogni carattere fuori da [a-z0-9_-] cambiato in '_', poi
// "-finestra".
std::string nome_istanza();

// Il testo per chi avvia il programma mentre è già aperto ("gia_aperta", con il nome del
// gioco al posto di %s).
std::string testo_gia_aperta();

// Quanto aspetta l'istanza avviata dal riavvio come amministratore che la prima, che si
// sta chiudendo, lasci il segno.
inline constexpr std::chrono::milliseconds PAZIENZA_RIAVVIO{20000};

// Il segno preso (da tenere finché la finestra è aperta); vuoto quando il segno non si è
// potuto controllare.
struct SegnoIstanza {
    std::optional<sistema::IstanzaUnica> segno;
};

// Prende il segno della finestra. Quando un'altra istanza lo tiene: scrive testo_gia_aperta()
// sull'errore standard (se c'è), chiama `porta_davanti` con il testo, il titolo dell'avviso
// e `titolo_finestra` (che porta davanti la finestra aperta o lo mostra a chi non ha un
// terminale) e dà nulla; chi chiama
// allora finisce senza toccare niente. `dopo_riavvio`: l'istanza nasce dal riavvio come
// amministratore, e aspetta fino a PAZIENZA_RIAVVIO che la prima finisca.
// Un guasto nel prendere il segno (la cartella del segno che non si crea) non ferma la
// finestra: va sull'errore standard, e si va avanti con un segno vuoto.
using PortaDavanti = std::function<void(const std::string& testo, const std::string& titolo,
                                        const std::string& titolo_finestra)>;
std::optional<SegnoIstanza> prendi_istanza_finestra(bool dopo_riavvio,
                                                    const std::string& titolo_finestra,
                                                    const PortaDavanti& porta_davanti);

}  // namespace gui_host
