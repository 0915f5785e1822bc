// Il pacchetto della traduzione ("traduzione.json") e il marcatore d'installazione
// ("_it_traduzione.json"): le costanti del motore, dove si trovano i file che viaggiano
// con il programma, la lettura del pacchetto, la composizione e la scrittura del
// marcatore.
//
// Il pacchetto è un oggetto JSON in UTF-8 (ordine dei membri conservato):
//   schema       il numero 2 (SCHEMA_ATTESO); ogni altro valore si rifiuta (schema_valido)
//   versione, gioco, voci   qualunque valore JSON, copiati nel marcatore così come sono
//   edizioni     oggetto: identificativo -> {nome, originale, patch, collaudata_a_schermo?}
//                con originale e patch oggetti: contenitore -> impronta
//   catalogo     oggetto: nome del TextAsset -> testo italiano (formato TextMap)
//   catalogo_en  oggetto: nome del TextAsset -> {impronta, voci: chiave -> impronta corta}
//   testo_cotto  {campi: [colonne], righe: [{colonna: testo}]}
//
// Il marcatore ha esattamente gli undici membri di componi_marcatore, in quell'ordine,
// ed è scritto con un rientro di uno spazio per livello, i caratteri non ASCII così come
// sono, i fini riga della piattaforma (CR LF su Windows) e nessun fine riga dopo l'ultima
// graffa. Chi lo legge accetta qualunque forma JSON valida.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "installer/cartella_dati.h"
#include "piattaforma/base/binario.h"

namespace installer {

// Il nome del gioco (nel verdetto della riga di comando).
inline constexpr std::string_view NOME = "MARVOLEN";
// Il nome abituale della cartella dei dati del gioco.
inline constexpr std::string_view CARTELLA_DATI = "MARVOLEN_Data";
// Lo schema del pacchetto che il motore capisce; si scrive anche nel marcatore.
inline constexpr int SCHEMA_ATTESO = 2;
// I tre contenitori che la traduzione ricostruisce. Ogni ciclo, elenco, mappa e
// messaggio del motore segue quest'ordine.
inline constexpr std::array<std::string_view, 3> CONTENITORI = {"sharedassets0.assets", "level0",
                                                                "resources.assets"};
// I file che la catena vuole accanto ai contenitori (i gestori del gioco e i flussi
// delle risorse), collegati nella cartella di lavoro quando ci sono.
inline constexpr std::array<std::string_view, 5> ACCANTO = {
    "globalgamemanagers", "globalgamemanagers.assets", "globalgamemanagers.assets.resS",
    "sharedassets0.assets.resS", "resources.assets.resS"};

// Altri nomi fissi: il pacchetto, la sottocartella "cotto" della cartella di lavoro con la
// scheda di classificazione e l'uscita del passo del testo cotto. I nomi nostri nella
// cartella dei dati (marcatore, copie di sicurezza, cartella di lavoro, temporanei) sono
// di cartella_dati.h.
inline constexpr std::string_view PACCHETTO = "traduzione.json";
inline constexpr std::string_view COTTO = "cotto";
inline constexpr std::string_view SCHEDA = "classificazione.tsv";
inline constexpr std::string_view USCITA_COTTO = "resources.assets.it";

// Nel marcatore, per un'edizione che il pacchetto non conosce.
inline constexpr std::string_view EDIZIONE_SCONOSCIUTA = "sconosciuta";
inline constexpr std::string_view NOME_SCONOSCIUTO = "edizione non riconosciuta";

// Limite della misura del pacchetto e del marcatore da leggere (il pacchetto vero è di
// circa un megabyte): un file più grande non si carica in memoria.
inline constexpr std::uintmax_t MAX_DIMENSIONE_JSON = 64u * 1024 * 1024;

// Limite dell'annidamento dei file JSON che il motore legge (pacchetto, marcatore, file dei
// negozi): uno vero arriva a quattro o cinque livelli; chi lo scrive e lo mostra (la forma
// rientrata, la pagina) scende ricorsivamente, quindi un file annidato senza fine non si
// accetta.
inline constexpr int MAX_PROFONDITA_JSON = 128;

// Il valore JSON scritto in `testo`, o nulla quando `testo` non è UTF-8 valido, non è JSON
// valido o è annidato oltre MAX_PROFONDITA_JSON. Non fallisce.
std::optional<nlohmann::ordered_json> interpreta_json(std::string_view testo);

// Il percorso di un file che viaggia con il programma: `nome` nella cartella delle
// risorse. Questa è la cartella di scompattamento quando il programma impacchettato
// l'ha fissata con imposta_cartella_risorse; altrimenti (l'albero di sviluppo) la
// cartella dell'eseguibile in esecuzione, dove la build mette il pacchetto di prova.
// Non controlla che il file esista. Un guasto nel trovare l'eseguibile è un ErroreSistema.
std::filesystem::path risorsa(std::string_view nome);

// Fissa la cartella delle risorse per tutto il processo (il programma impacchettato la
// chiama una volta, dopo aver scompattato i suoi file e prima di ogni altra cosa);
// nulla torna alla cartella dell'eseguibile. Sicura fra fili.
void imposta_cartella_risorse(const std::optional<std::filesystem::path>& cartella);

// Il pacchetto: "traduzione.json" in risorsa(), letto ogni volta di nuovo (nulla si
// tiene fra le chiamate). Un file che manca o non si legge è un ErroreSistema; uno
// troppo grande, non UTF-8 o non JSON un ErroreFormato (interpreta_pacchetto). La forma
// non si controlla qui: lo schema con schema_valido, il resto da chi lo usa.
nlohmann::ordered_json carico();

// I byte di un pacchetto come JSON (qualunque valore). ErroreFormato "il pacchetto
// della traduzione non e' UTF-8 valido (byte N)", "il pacchetto della traduzione non
// e' JSON valido: <motivo>" o "il pacchetto della traduzione e' annidato oltre N livelli".
nlohmann::ordered_json interpreta_pacchetto(VistaByte dati);

// Vero quando il pacchetto è un oggetto il cui `schema` è il numero 2 (intero o 2.0);
// il testo "2", un booleano, un membro mancante o un pacchetto che non è un oggetto
// danno falso.
bool schema_valido(const nlohmann::ordered_json& pacchetto);

// La data e l'ora locali di adesso come "%Y-%m-%d %H:%M" (per il membro `quando`).
std::string quando_adesso();

// Il contenuto del marcatore, nell'ordine: schema (2), versione, gioco (del pacchetto,
// null se mancano), edizione (l'identificativo, o "sconosciuta" se nulla), edizione_nome
// (nome_edizione, "edizione non riconosciuta" se nulla), quando, file (CONTENITORI),
// copie_di_sicurezza (ogni nome + SUFFISSO), impronte_originale e impronte_patch
// (contenitore -> impronta, nell'ordine di CONTENITORI, presi da `originale` e `patch`),
// voci (del pacchetto). REQUIRES: `originale` e `patch` hanno un'impronta di testo per
// ciascuno dei tre contenitori (altrimenti ErroreValore: un marcatore a metà non si
// scrive).
nlohmann::ordered_json componi_marcatore(const nlohmann::ordered_json& pacchetto,
                                         const std::optional<std::string>& edizione,
                                         const nlohmann::ordered_json& originale,
                                         const nlohmann::ordered_json& patch,
                                         std::string_view quando);

// Il testo del marcatore: la forma rientrata di uno spazio, con i fini riga della
// piattaforma ("\r\n" su Windows, "\n" altrove) e nessun fine riga in fondo.
std::string testo_marcatore(const nlohmann::ordered_json& marcatore);

// Scrive il marcatore in `data` / MARCATORE tutto o niente (un file accanto, poi
// rinominato sopra). I guasti sono ErroreSistema.
void scrivi_marcatore(const std::filesystem::path& data, const nlohmann::ordered_json& marcatore);

}  // namespace installer
