// La cartella di lavoro e la ricostruzione dei tre contenitori.
//
// La catena di ricostruzione vuole i contenitori intatti, e gli altri file del gioco a
// cui rimandano, insieme in una cartella sotto il loro nome. Il motore la costruisce
// dentro la cartella dei dati ("_it_lavoro", sullo stesso volume dei file del gioco)
// fatta di collegamenti fisici, ci fa girare i tre passi della catena come funzioni e
// poi la toglie. Niente di ciò che il gioco usa viene scritto qui: i file della
// cartella di lavoro che sono collegamenti ai file del gioco (o alle copie di
// sicurezza) si leggono soltanto, e ciò che la catena produce resta in memoria: i
// contenitori ricostruiti passano da un passo all'altro senza file di lavoro. Un guasto
// qui lascia il gioco com'era.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/avanzamento.h"
#include "installer/operazioni.h"
#include "piattaforma/base/binario.h"

namespace installer {

// Riceve una riga di avanzamento per chiamata.
using Racconta = std::function<void(const std::string&)>;

// I tre contenitori ricostruiti, nell'ordine di CONTENITORI: nome -> byte nuovi.
using Ricostruiti = std::vector<std::pair<std::string, Byte>>;

// Mette in `destinazione` un collegamento fisico a `sorgente`, o una copia con i
// metadati quando il collegamento non si può fare; ciò che c'era prima è tolto.
// ErroreSistema quando falliscono entrambi.
void _collega(const std::filesystem::path& sorgente, const std::filesystem::path& destinazione,
              const File& file = {});

// Costruisce la cartella di lavoro di `data` (la cartella dei dati) e ne dà il percorso:
// i tre contenitori intatti, presi dalle copie di sicurezza con `da_backup` e dai file
// del gioco altrimenti, ciascuno sotto il suo nome, più i file di ACCANTO che ci sono.
// Una cartella rimasta da un giro precedente è tolta prima (senza badare ai guasti);
// se poi la cartella non si può creare, ErroreSistema. Un contenitore intatto che
// manca: ErroreValore "manca %s: non posso ricostruire dall'originale." con il nome del
// file sorgente.
std::filesystem::path prepara_lavoro(const std::filesystem::path& data, bool da_backup,
                                     const File& file = {});

// La scheda di classificazione scritta dal membro `testo_cotto` del pacchetto: la riga
// dei `campi`, poi una riga per ogni elemento di `righe` con il valore di ogni campo
// (vuoto se manca, è null o è un testo vuoto). Un campo o un valore che non è un testo
// (o un elenco che non è un elenco): ErroreValore.
std::string scheda_classificazione(const nlohmann::ordered_json& testo_cotto);

// Ricostruisce i tre contenitori dalla cartella di lavoro `lavoro` con il pacchetto `c`,
// raccontando l'avanzamento a `racconta` (vuoto = uscita standard). Ogni fermo di un
// passo della catena arriva a chi chiama come ErroreValore con il messaggio del cancello
// (quello del passo dei testi cotti è un applica_testo_cotto::Fermo, che porta anche il
// nome del cancello); nessun file si scrive, nemmeno nella cartella di lavoro. `avanza`
// riceve la fase ricostruzione, da 0 a 3 passi della catena finiti.
Ricostruiti costruisci(const std::filesystem::path& data, const nlohmann::ordered_json& c,
                       const std::filesystem::path& lavoro, const Racconta& racconta = {},
                       const File& file = {}, const Avanza& avanza = {});

// Toglie la cartella di lavoro di `data`: nulla quando ci riesce o quando non c'è,
// altrimenti, dopo quattro tentativi con attese di 0,3, 0,6, 0,9 e 1,2 secondi, il
// testo "non sono riuscito a togliere la cartella temporanea ...". Non lancia per i
// guasti del sistema. `aspetta` (vuoto = dormire davvero) serve alle prove.
std::optional<std::string> pulisci_lavoro(
    const std::filesystem::path& data, const File& file = {},
    const std::function<void(std::chrono::milliseconds)>& aspetta = {});

}  // namespace installer
