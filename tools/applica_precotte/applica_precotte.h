// Il passo delle voci precotte: ricostruisce level0 o resources.assets con le voci
// dei componenti LeanLanguageCSV inglesi sostituite dal catalogo italiano.
//
// Lo stesso catalogo sta in tre copie: i TextAsset di sharedassets0.assets (il passo
// del catalogo) e le voci precotte nel campo `entries` dei componenti
// LeanLanguageCSV di level0 e di resources.assets, che sono quelle che il gioco
// mostra. La copia precotta differisce dal TextAsset in una cosa sola: dove il
// TextAsset ha i due caratteri barra rovescia e n, la voce precotta ha un a capo
// vero. Il passo scrive l'italiano con la stessa conversione (precotta) e a ogni
// giro rimisura sui dati veri che è proprio quella delle voci del gioco (il
// controllo positivo); una ricostruzione che scriverebbe il letterale, o
// convertirebbe male, si ferma.
//
// L'indice dei TextAsset e il catalogo inglese si leggono dalla cartella del
// contenitore di partenza (quella intatta), mai dal gioco: col gioco tradotto il
// controllo positivo non misurerebbe niente. La cartella del gioco serve solo al
// generatore degli alberi (gli assembly gestiti non cambiano con la traduzione).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/binario.h"
#include "tools/csvmap/csvmap.h"
#include "tools/serializzato/serializzato.h"

namespace applica_precotte {

// La lingua dei componenti che si sovrascrivono.
inline constexpr std::string_view LINGUA_OCCUPATA = "English";

// Riceve una riga di avanzamento per chiamata; vuoto = silenzio.
using Narratore = std::function<void(const std::string&)>;

// I cataloghi italiani: nome del TextAsset -> voci (chiave, testo TextMap) in ordine.
using CataloghiItaliani = std::map<std::string, std::vector<csvmap::Voce>>;
// L'indice dei TextAsset: (nome del file del contenitore, path_id) -> m_Name.
using IndiceTesti = std::map<std::pair<std::string, std::int64_t>, std::string>;
// Il catalogo inglese: nome del TextAsset -> chiave -> testo (una chiave ripetuta
// tiene l'ultimo testo).
using CatalogoInglese = std::map<std::string, std::unordered_map<std::string, std::string>>;

// Il resoconto di una ricostruzione.
struct Rapporto {
    std::int64_t componenti = 0;       // componenti riscritti
    std::int64_t voci = 0;             // voci scritte in tutto
    std::int64_t intatti = 0;          // oggetti del contenitore meno i componenti riscritti
    std::int64_t conferme_a_capo = 0;  // conversioni confermate dal controllo positivo
    std::int64_t riletti = 0;          // componenti riscritti confermati dalla rilettura
    bool operator==(const Rapporto&) const = default;
};

struct Risultato {
    Byte dati;  // il contenitore ricostruito
    Rapporto rapporto;
};

// Il testo come lo tiene la copia precotta: ogni barra rovescia seguita da n,
// cercata da sinistra senza sovrapposizioni, diventa un a capo; nient'altro cambia
// (una barra rovescia prima della coppia non è una sequenza di fuga).
std::string precotta(std::string_view testo);

// Il testo senza le coppie barra rovescia-n e poi senza gli a capo: distingue una
// differenza di soli a capo da una differenza di contenuto.
std::string nudo(std::string_view s);

// I nomi dei riferimenti esterni del contenitore (l'ultimo componente del percorso,
// con barra o barra rovescia come separatore), nell'ordine della tabella.
std::vector<std::string> nomi_externals(const asset::Contenitore& sf);

// L'indice dei TextAsset della cartella: per ogni nome di comune::CONTENITORI, in
// quell'ordine, se il file c'è ne legge intestazione, tabella e TextAsset (non il resto)
// e registra ogni TextAsset (nome del contenitore, path_id) -> m_Name. Un contenitore
// rovinato: ErroreFormato.
IndiceTesti indice_textasset(const std::filesystem::path& contenitori);

// Il catalogo inglese della cartella, dai TextAsset del suo sharedassets0.assets
// (vuoto se il file non c'è). Un TextAsset il cui testo non è UTF-8 o non è un
// catalogo si salta.
CatalogoInglese catalogo_inglese(const std::filesystem::path& contenitori);

// I cataloghi italiani di una cartella: ogni file regolare il cui nome non comincia
// con un punto, in ordine di punti di codice dei nomi, letto come UTF-8 con i fine
// riga CR LF e CR solitari resi LF, e analizzato. ErroreValore "il catalogo %s non si
// legge: <motivo>" per un file non UTF-8 o una riga senza ';'; ErroreSistema se la
// cartella non si elenca o un file non si legge.
CataloghiItaliani leggi_catalogo(const std::filesystem::path& cartella);

// Ricostruisce il contenitore intatto `ingresso` (un percorso, mai byte: i suoi
// riferimenti esterni si risolvono nella sua cartella, che deve tenere anche i
// fratelli e lo sharedassets0.assets inglese) dando a ogni LeanLanguageCSV inglese le
// voci del catalogo italiano del TextAsset da cui era stato cotto. `gioco` è la
// radice del gioco per il generatore degli alberi. `testi` e `inglese`, se dati, si
// usano così come sono invece di rileggerli dalla cartella intatta (chi ricostruisce
// due contenitori dalla stessa cartella li calcola una volta). Ogni cancello che
// ferma lancia ErroreValore con il suo messaggio; i guasti delle fondamenta arrivano
// con i loro. Non scrive niente: la rilettura riapre i byte in memoria accanto ai
// fratelli della cartella intatta.
// `salvataggio` (vuoto = serializzato::salva_come_originale) fa il salvataggio che
// conserva la forma.
Risultato costruisci(const std::filesystem::path& ingresso, const CataloghiItaliani& italiano,
                     const std::filesystem::path& gioco,
                     const std::optional<IndiceTesti>& testi = std::nullopt,
                     const std::optional<CatalogoInglese>& inglese = std::nullopt,
                     const Narratore& racconta = {},
                     const serializzato::Salvataggio& salvataggio = {});

// La riga di comando: contenitore di partenza, cartella dei cataloghi italiani, file
// di uscita, cartella del gioco. Risponde il codice d'uscita: 0 scritto, 1 fermo (un
// cancello, o un guasto del sistema: mai un file d'uscita a metà), 2 uso sbagliato.
int esegui(const std::vector<std::string>& argomenti);

}  // namespace applica_precotte
