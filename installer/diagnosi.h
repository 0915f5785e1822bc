// Che cosa c'è sulla copia dell'utente prima di toccare qualunque cosa: le impronte dei
// tre contenitori e delle copie di sicurezza, l'edizione riconosciuta dalla tabella del
// pacchetto, il marcatore d'installazione. Il riconoscimento serve ai messaggi e a
// scegliere i riferimenti; non dà mai il permesso di scrivere (quello viene dal
// confronto voce per voce dell'inglese e dai cancelli della catena).
//
// Nulla qui scrive: si legge e si calcola soltanto. Nessuna cache fra le chiamate: ogni
// diagnosi misura la copia com'è in quel momento.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "piattaforma/base/binario.h"

namespace installer {

// Gli stati di un'edizione.
inline constexpr std::string_view ORIGINALE = "originale";
inline constexpr std::string_view TRADOTTA = "tradotta";
inline constexpr std::string_view SCONOSCIUTA = "sconosciuta";

// L'impronta del file `p`: SHA-256 in esadecimale minuscolo (64 caratteri), letto a
// pezzi di 1 MiB con memoria costante. Un file che non si apre o non si legge è un
// sistema::ErroreSistema.
std::string sha(const std::filesystem::path& p);

// L'insieme delle impronte dei tre CONTENITORI in `cartella`, ciascuno con il nome
// seguito da `suffisso`: un oggetto contenitore -> impronta nell'ordine di CONTENITORI,
// o nulla appena uno non è un file regolare (quelli dopo non si leggono). Un file che
// c'è ma non si legge è un ErroreSistema.
std::optional<nlohmann::ordered_json> impronte_di(const std::filesystem::path& cartella,
                                                  std::string_view suffisso = {});

// Il risultato di riconosci: l'edizione (o nulla) e il suo stato (ORIGINALE, TRADOTTA,
// SCONOSCIUTA).
struct Riconoscimento {
    std::optional<std::string> edizione;
    std::string stato;
    bool operator==(const Riconoscimento&) const = default;
};

// Riconosce un'edizione dall'insieme `trovate` (nulla, null o vuoto: nulla,
// "sconosciuta") con la tabella `edizioni` del pacchetto: prima le mappe `originale`
// delle edizioni in ordine di punti di codice degli identificativi (la prima che
// combacia su tutti e tre i contenitori dà "originale"), poi, solo se nessuna, le mappe
// `patch` allo stesso modo ("tradotta"); altrimenti nulla, "sconosciuta". Un nome che
// manca da una mappa non combacia mai; una tabella, un'edizione o una mappa che non è
// un oggetto non combacia (un pacchetto di forma sbagliata non fa fallire).
Riconoscimento riconosci(const std::optional<nlohmann::ordered_json>& trovate,
                         const nlohmann::ordered_json& edizioni);

// Il record del marcatore che c'è ma non si legge: {"versione": "?", "illeggibile": true}.
nlohmann::ordered_json marcatore_illeggibile();

// I byte di un marcatore: il JSON che contengono, qualunque forma abbia, o
// marcatore_illeggibile() quando non sono UTF-8 valido o JSON valido. Non fallisce.
nlohmann::ordered_json interpreta_marcatore(VistaByte dati);

// Il marcatore della cartella dei dati `data` (data / MARCATORE): nulla quando non è un
// file regolare; altrimenti interpreta_marcatore dei suoi byte, o marcatore_illeggibile()
// quando il file non si apre, non si legge o supera MAX_DIMENSIONE_JSON. Non fallisce.
std::optional<nlohmann::ordered_json> leggi_marcatore(const std::filesystem::path& data);

// Vero quando il membro `marcatore` di una diagnosi conta come un marcatore presente:
// un valore non vuoto. null (nessun marcatore), un oggetto o un elenco vuoti, false,
// zero e il testo vuoto contano come nessun marcatore. L'unica regola per l'adattatore,
// l'installazione e la disinstallazione.
bool marcatore_presente(const nlohmann::ordered_json& marcatore);

// La diagnosi della cartella dei dati `data` contro il pacchetto `c`, sei membri in
// quest'ordine:
//   impronte         impronte_di(data), o null se manca un contenitore
//   edizione         l'identificativo riconosciuto (riconosci con c["edizioni"]), o null
//   stato            "originale", "tradotta" o "sconosciuta"
//   marcatore        leggi_marcatore(data), o null se non c'è il file
//   backup           i nomi dei CONTENITORI (in quell'ordine) la cui copia di sicurezza
//                    (nome + SUFFISSO) è un file in `data`
//   impronte_backup  impronte_di(data, SUFFISSO), o null se ne manca una
// Un contenitore o una copia che c'è ma non si legge è un ErroreSistema.
nlohmann::ordered_json diagnosi(const std::filesystem::path& data, const nlohmann::ordered_json& c);

// Il nome da mostrare dell'edizione `identificativo` del pacchetto `c`: il `nome` del
// record di c["edizioni"] (nulla conta come il testo vuoto); "edizione non riconosciuta"
// quando il record non c'è, è vuoto o non ha un `nome` di testo.
std::string nome_edizione(const nlohmann::ordered_json& c,
                          const std::optional<std::string>& identificativo);

}  // namespace installer
