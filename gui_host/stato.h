// Lo stato della finestra, unico per tutto il processo e fuori dall'oggetto ponte:
// l'adattatore del gioco, la configurazione letta da gui.json, la modalità dimostrativa,
// la cartella del gioco attuale, l'immagine di testata e il registro aperto. Una sola
// serratura lo protegge: le chiamate della pagina arrivano ciascuna su un filo suo.
//
// Ogni lettura è una copia (o un puntatore condiviso a un valore che non cambia più),
// così chi la fa lavora sul valore letto all'inizio anche se un'altra chiamata lo
// sostituisce subito dopo.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "installa_gui/contratto.h"

namespace gui_host {

using Json = nlohmann::ordered_json;

// L'adattatore (MOD), nullo finché la configurazione non l'ha risolto.
std::shared_ptr<const installa_gui::Adattatore> adattatore();
void imposta_adattatore(std::shared_ptr<const installa_gui::Adattatore> a);

// La configurazione (CFG): l'oggetto di gui.json, nullo finché non è stata letta.
std::shared_ptr<const Json> configurazione();
void imposta_configurazione(std::shared_ptr<const Json> c);

// La modalità dimostrativa (DEMO): le azioni non toccano il gioco.
bool demo();
void imposta_demo(bool d);

// La cartella del gioco attuale (GIOCO), come testo, o nulla.
std::optional<std::string> gioco();
void imposta_gioco(std::optional<std::string> g);

// L'immagine di testata come indirizzo data: (IMG), o nulla.
std::optional<std::string> immagine();
void imposta_immagine(std::optional<std::string> i);

// Riporta tutto lo stato all'avvio (registro chiuso compreso): per le prove.
void azzera_stato();

// La serratura dello stato, per i moduli della finestra che tengono parti dello stato
// accanto a queste (il registro aperto).
std::mutex& serratura_stato();

// ---------------------------------------------------------------------------
// Testi visibili all'utente, ciascuno con la sua chiave e un testo italiano
// predefinito; la configurazione li sostituisce nel blocco "testi".

// Il testo predefinito della chiave `chiave` (vuoto per una chiave sconosciuta).
std::string_view testo_predefinito(std::string_view chiave);

// Il testo per la chiave: il valore del blocco "testi" della configurazione quando lo
// contiene (anche vuoto), altrimenti `predefinito`. Senza configurazione, o con
// "testi" assente, nullo o vuoto, sempre `predefinito`.
std::string _t(std::string_view chiave, std::string_view predefinito);
// Come sopra, con il predefinito della tabella.
std::string _t(std::string_view chiave);

// L'indirizzo del sito di chi ha fatto la traduzione, nominato nel testo "interrotto".
inline constexpr std::string_view SITO_AUTORI = "https://scrivolante.it";

}  // namespace gui_host
