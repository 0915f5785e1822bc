// La scrittura dei tre contenitori insieme, il giornale che la protegge da
// un'interruzione e la riparazione di una scrittura interrotta.
//
// Scrivere tre file non è un'operazione sola: un guasto o uno spegnimento fra il primo
// e l'ultimo lascerebbe il gioco mezzo tradotto. Per questo:
//  - prima di scrivere, il giornale "_it_giornale.json" (accanto al marcatore) registra
//    che cosa si sta facendo, le impronte dei contenitori prima e dopo e quelle degli
//    originali nelle copie di sicurezza; si toglie solo quando il lavoro è finito;
//  - i file nuovi si preparano tutti accanto (temporanei) prima di sostituire il primo
//    contenitore, e ogni contenitore sostituito resta raggiungibile da un collegamento
//    "<nome>.it.prima" finché gli altri non sono sostituiti: se una sostituzione fallisce,
//    quelli già sostituiti tornano esattamente com'erano;
//  - se il processo si ferma di colpo, la prossima installazione o disinstallazione
//    trova il giornale e finisce il lavoro (i tre file nuovi verificati) o rimette gli
//    originali dalle copie di sicurezza verificate, prima di fare altro.
//
// Formato del giornale (JSON, scritto tutto o niente):
//   {"giornale": 1, "operazione": "installa" | "disinstalla",
//    "prima": {contenitore: impronta o null}, "dopo": {contenitore: impronta},
//    "originali": {contenitore: impronta della copia di sicurezza},
//    "marcatore": il marcatore da scrivere alla fine (solo per "installa")}
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/cartella_dati.h"
#include "installer/lavoro.h"
#include "installer/operazioni.h"

namespace installer {

// Vero quando nella cartella dei dati c'è il giornale di un lavoro interrotto (solo un
// controllo di esistenza: per chi fa una diagnosi e non deve riparare niente).
bool lavoro_interrotto(const std::filesystem::path& data);

// Scrive il giornale in `data` tutto o niente.
void scrivi_giornale(const std::filesystem::path& data, const nlohmann::ordered_json& giornale,
                     const File& file);

// Toglie il giornale, se c'è.
void togli_giornale(const std::filesystem::path& data, const File& file);

// Toglie i temporanei di una scrittura (".it.tmp", ".it.prima", ".en.tmp" dei tre
// contenitori) che ci sono ancora; dà i nomi di quelli tolti. I guasti passano.
std::vector<std::string> togli_temporanei(const std::filesystem::path& data, const File& file);

// Il guasto di una sostituzione di cui non si è potuto rimettere a posto tutto: il
// giornale resta, e la prossima esecuzione ripara.
struct SostituzioneAMeta : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Sostituisce ciascuno dei tre contenitori di `data` con il file "<nome><suffisso>"
// già scritto accanto, nell'ordine di CONTENITORI, uno dopo l'altro senza altro in
// mezzo: un contenitore in sola lettura è reso scrivibile, poi una rinomina lo
// sostituisce. Prima della prima rinomina ogni contenitore che c'è riceve un
// collegamento "<nome>.it.prima", che resta finché chi chiama non conferma il lavoro
// (conferma_sostituzione) o lo annulla (annulla_sostituzione). Se qualcosa fallisce
// qui, i contenitori già sostituiti tornano com'erano, i temporanei si tolgono e il
// guasto passa così com'è; se non si riesce a rimetterli, SostituzioneAMeta.
void sostituisci_insieme(const std::filesystem::path& data, std::string_view suffisso,
                         const File& file);

// Rimette i primi `sostituiti` contenitori (nell'ordine di CONTENITORI) com'erano prima
// di sostituisci_insieme, dai collegamenti "<nome>.it.prima" (un contenitore che prima
// non c'era si toglie); degli altri toglie solo il collegamento. Poi toglie i
// temporanei. Se non ci riesce: SostituzioneAMeta.
void annulla_sostituzione(const std::filesystem::path& data, const File& file,
                          std::size_t sostituiti = 3);

// Toglie i collegamenti "<nome>.it.prima" dopo una sostituzione riuscita. Un guasto qui
// non cambia niente del gioco: si tace, e la prossima esecuzione toglie ciò che resta.
void conferma_sostituzione(const std::filesystem::path& data, const File& file);

// Ripara ciò che un'installazione o una disinstallazione interrotta ha lasciato nella
// cartella dei dati `data`. Senza giornale toglie soltanto i temporanei rimasti
// (raccontandolo se ce n'erano). Con il giornale:
//  - se i tre contenitori sono già quelli "dopo", finisce il lavoro: un'installazione
//    scrive il suo marcatore; per una disinstallazione il gioco è già quello delle copie,
//    e copie e marcatore li toglie la disinstallazione stessa (togli_copie_e_marcatore);
//  - se sono ancora tutti quelli "prima", non era stato sostituito niente;
//  - se tutti e tre non sono né quelli "prima", né quelli "dopo", né gli originali, li ha
//    riscritti qualcun altro (il negozio) dopo l'interruzione: il giornale non vale più e
//    non si rimette niente; se lo sono solo alcuni, rifiuto (un aggiornamento a metà);
//  - altrimenti rimette gli originali dalle copie di sicurezza, dopo averne verificato
//    le impronte contro il giornale, e toglie il marcatore (il gioco torna inglese e le
//    copie restano);
// poi toglie temporanei e giornale e racconta una riga. Risponde nulla, o il testo del
// rifiuto quando il giornale non si legge o una copia di sicurezza non è quella attesa
// (allora non tocca niente). I guasti del sistema passano.
std::optional<std::string> ripara(const std::filesystem::path& data, const Racconta& racconta,
                                  const File& file);

// La riparazione dell'apertura (cartella_dati::apri, con il blocco preso): un
// temporaneo dal nome fisso (".it.tmp", ".it.prima", ".en.tmp") o il giornale che sono
// una cartella non li ha fatti il motore: rifiuto, e non si tocca niente; altrimenti
// ripara (qui sopra). Risponde come ripara.
std::optional<std::string> prepara_cartella_dati(const std::filesystem::path& data,
                                                 const Racconta& racconta, const File& file);

// Toglie le copie di sicurezza dei tre contenitori e poi, per ultimo, il marcatore: in
// quest'ordine un'interruzione lascia sempre il marcatore finché resta una copia, e la
// prossima esecuzione riconosce dalle impronte che il gioco è già inglese e finisce. Una
// copia che non si toglie si racconta (resta, e il marcatore anche: si riproverà); dà
// quante copie ha tolto. Un marcatore che non si toglie è un guasto che passa.
int togli_copie_e_marcatore(const std::filesystem::path& data, const Racconta& racconta,
                            const File& file);

}  // namespace installer
