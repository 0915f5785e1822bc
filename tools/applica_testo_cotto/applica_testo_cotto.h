// Il passo dei testi cotti: riscrive m_text dei componenti di testo delle scene di
// resources.assets che nessun localizzatore sovrascrive e che la scheda di
// classificazione dice "display", ciascuno agganciato per chiave strutturale (mai
// per path_id, che cambia fra le edizioni del gioco).
//
// Ogni controllo è un cancello con un nome; il nome del cancello che ferma si
// registra nell'esito, così il controllo negativo (controllo_negativo) verifica che
// un guasto piantato di proposito sia stato fermato dal cancello giusto e non solo
// fermato. Il passo controlla tutto prima di scrivere: finché ogni cancello non è
// passato non esiste né il file d'uscita né il ".parziale".
//
// Qui stanno anche il controllo dei font (un carattere si scrive solo se il font
// del componente, con i suoi ripieghi, lo disegna davvero) e la procura dei
// fratelli (il contenitore si apre sempre da un percorso con i contenitori fratelli
// accanto, portati in una cartella temporanea quando mancano).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/binario.h"
#include "piattaforma/base/errore.h"
#include "tools/serializzato/serializzato.h"

namespace applica_testo_cotto {

// L'unica classe le cui righe si possono scrivere.
inline constexpr std::string_view CLASSE_SCRIVIBILE = "display";
// Il contenitore ricostruito non può essere più corto di questa frazione dell'originale.
inline constexpr double SOGLIA_DIMENSIONE = 0.9;
// Un carattere che nessun font del gioco disegna: il controllo negativo lo pianta.
inline constexpr char32_t GLIFO_IMPOSSIBILE = 0xE000;
// Oltre questa misura la scheda non si legge (quella vera è di poche centinaia di righe).
inline constexpr std::uintmax_t MASSIMO_SCHEDA = 64u * 1024 * 1024;

// La cartella dei file del programma.
std::filesystem::path QUI();
// La cartella "originali" accanto a quella di QUI, come percorso assoluto: dove si
// prendono i fratelli mancanti quando il chiamante non dà una cartella.
std::filesystem::path FRATELLI_PREDEFINITI();

// Una riga della scheda: nome della colonna -> testo.
using Riga = std::map<std::string, std::string>;
// L'esito: il chiamante lo passa vuoto; un cancello che ferma vi mette "cancello".
using Esito = std::map<std::string, std::string>;

// ---------------------------------------------------------------------------
// Il passo

// La scheda: UTF-8 separato da tab (tools del foglio di testo::leggi_tsv), la prima
// riga è l'intestazione; ogni riga di dati diventa una mappa dalla colonna al testo
// (le colonne che una riga non ha restano assenti). Un file illeggibile o troppo
// grande: ErroreSistema / ErroreValore; un doppio apice mai chiuso: ErroreValore.
std::vector<Riga> leggi_scheda(const std::filesystem::path& percorso);
// Le righe di una scheda già in memoria (`testo`, UTF-8 separato da tab), come
// leggi_scheda. Un doppio apice mai chiuso: ErroreValore.
std::vector<Riga> righe_scheda(std::string_view testo);

// Falso se `b` non esiste; altrimenti se `a` e `b` sono lo stesso file per il
// sistema (due collegamenti fisici lo sono); se quella prova fallisce, se i
// percorsi assoluti sono uguali come testi.
bool stesso_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Il fermo di un cancello: registra `cancello` nell'esito (se c'è), stampa
// "FERMO (cancello <cancello>): <messaggio>" e risponde 1.
int _ferma(Esito* esito, std::string_view cancello, std::string_view messaggio);

// Il passo intero: legge la scheda, prende le righe del contenitore `ingresso`,
// procura i fratelli (da `fratelli`, o FRATELLI_PREDEFINITI se assente o vuoto),
// riscrive i componenti e scrive `uscita` (che può essere `ingresso` stesso: allora
// passa per "<uscita>.parziale" e una rinomina sola). `gioco` è la radice del gioco
// per il generatore degli alberi. `inietta` ("testo", "glifo", "chiave") pianta un
// guasto per il controllo negativo. Risponde 0 se ha scritto, 1 se si è fermato;
// tutto ciò che racconta va allo standard output. I guasti che non sono cancelli
// (salvataggio, libreria degli asset, sistema) passano al chiamante, dopo che le
// cartelle temporanee sono state tolte. `salvataggio` (vuoto =
// serializzato::salva_come_originale) fa il salvataggio che conserva la forma.
int esegui(const std::filesystem::path& ingresso, const std::filesystem::path& scheda_p,
           const std::filesystem::path& uscita, const std::filesystem::path& gioco,
           const std::optional<std::filesystem::path>& fratelli = std::nullopt,
           const std::optional<std::string>& inietta = std::nullopt, Esito* esito = nullptr,
           const serializzato::Salvataggio& salvataggio = {});

// Il fermo del passo chiamato come funzione: il nome del cancello che ha fermato (vuoto
// per un fermo senza nome, come una scheda senza righe per il contenitore) e, come
// what(), il suo messaggio italiano. La riga di comando lo stampa come "FERMO (cancello
// <cancello>): <messaggio>" (o "FERMO: <messaggio>") e risponde 1; l'installatore ne fa
// il proprio rifiuto senza perdere il motivo.
class Fermo : public ErroreValore {
  public:
    Fermo(std::string cancello, const std::string& messaggio);
    const std::string& cancello() const { return cancello_; }

  private:
    std::string cancello_;
};

// Un componente riscritto: il suo path_id, il suo GameObject, il testo di prima e la resa.
struct Riscritto {
    std::int64_t path_id = 0;
    std::string oggetto;
    std::string vecchio;
    std::string resa;
};

// Il resoconto di un giro che ha scritto.
struct Rapporto {
    std::vector<Riscritto> riscritti;
    std::int64_t candidati = 0;   // righe della scheda per il contenitore
    std::int64_t agganciati = 0;  // righe agganciate per chiave strutturale
    std::int64_t riletti = 0;     // riscritti riletti giusti dai byte ricostruiti
    std::int64_t invariati = 0;   // candidati non toccati riletti invariati
    std::int64_t differenze = 0;  // candidati non da scrivere che dicevano già altro
    std::int64_t intatti = 0;     // oggetti non toccati, identici byte per byte
};

struct Risultato {
    Byte dati;  // il contenitore ricostruito
    Rapporto rapporto;
};

// Il passo come lo chiama l'installatore, tutto in memoria: `ingresso` sono i byte del
// contenitore `nome` (uno dei comune::CONTENITORI), che si aprono come se stessero nella
// cartella `fratelli` (lì si risolvono i riferimenti: deve tenere ogni ".assets" a cui il
// contenitore rimanda, o il cancello "fratelli" ferma). `scheda` sono le righe della
// scheda di classificazione (come le dà leggi_scheda); `gioco` la radice del gioco per il
// generatore. Gli stessi cancelli, nello stesso ordine, della riga di comando; ognuno
// che ferma lancia Fermo. Stampa le righe dei componenti riscritti e il VERDETTO sullo
// standard output e non scrive nessun file. I guasti che non sono cancelli passano.
Risultato costruisci(Byte ingresso, const std::string& nome, std::vector<Riga> scheda,
                     const std::filesystem::path& gioco, const std::filesystem::path& fratelli,
                     const serializzato::Salvataggio& salvataggio = {});

// Il lavoro dopo i controlli della scheda e la procura: prende `contenitore` (aperto con
// la sua cartella, dove stanno i fratelli veri), aggancia i candidati `miei`, controlla e
// riscrive le righe `da_scrivere` (indici in `miei`), salva e rilegge in memoria. Ogni
// cancello che ferma lancia Fermo; il contenitore è già rilasciato quando torna.
Risultato _applica(std::unique_ptr<asset::Contenitore> contenitore,
                   const std::filesystem::path& gioco, const std::vector<Riga>& miei,
                   const std::vector<std::size_t>& da_scrivere,
                   const serializzato::Salvataggio& salvataggio = {});

// ---------------------------------------------------------------------------
// Il controllo dei font

// I campi dei font asset (TMP_FontAsset) del contenitore, per path_id.
using CampiFont = std::map<std::int64_t, nlohmann::ordered_json>;
// I dati dei file di font (m_FontData non vuoti) dei Font del contenitore, per path_id.
using DatiFont = std::map<std::int64_t, Byte>;
// La cache dei glifi di un giro: (Font sorgente, carattere) -> disegna. È del
// chiamante, che la tiene per un giro solo e su un filo solo: non ha lucchetto.
using CacheGlifi = std::map<std::pair<std::int64_t, char32_t>, bool>;

// I path_id dei font asset raggiungibili da `pid`: lui, i suoi ripieghi
// (m_FallbackFontAssetTable, poi fallbackFontAssets) e i ripieghi globali delle
// impostazioni (m_fallbackFontAssets), in profondità, ognuno una volta sola. Un `pid`
// che non è un font asset del contenitore non aggiunge niente.
std::set<std::int64_t> _catena_font(std::int64_t pid, const CampiFont& font,
                                    const nlohmann::ordered_json& impostazioni,
                                    std::set<std::int64_t>* visti = nullptr);

// I caratteri di `testo` (UTF-8) che la catena di `pid_font` non sa disegnare,
// distinti e in ordine crescente; a capo, tab e ritorno non contano. Un carattere
// è disegnabile se sta nella tabella statica di un font asset della catena, o se un
// font asset dinamico della catena ha il suo file di font in `ttf` e quel file lo
// mappa e lo disegna con inchiostro (chiesto una volta sola per coppia, in `cache`).
std::vector<char32_t> caratteri_mancanti(std::int64_t pid_font, std::string_view testo,
                                         const CampiFont& font,
                                         const nlohmann::ordered_json& impostazioni,
                                         const DatiFont& ttf, CacheGlifi& cache);

// Vero se il file di font `ttf_dati` mappa `carattere` e lo disegna con inchiostro.
// La mappa di ogni file si legge una volta per processo. Un file che non si legge
// non disegna niente. Si può chiamare da qualunque filo: la cache dei font aperti
// ha un lucchetto solo, tenuto per tutta la domanda (due fili che disegnano si
// danno il turno).
bool disegna(VistaByte ttf_dati, char32_t carattere);

// ---------------------------------------------------------------------------
// La procura dei fratelli

// I nomi di base dei riferimenti esterni del contenitore in `percorso`, nell'ordine
// della tabella (barre rovesciate rese barre, tagliati dopo l'ultima barra). Legge
// solo la struttura del file; un file rovinato: ErroreFormato.
std::vector<std::string> fratelli_necessari(const std::filesystem::path& percorso);

// Il risultato della procura.
struct Procura {
    std::optional<std::filesystem::path> da_aprire;   // nulla: fratelli introvabili
    std::optional<std::filesystem::path> temporanea;  // la cartella da togliere, se fatta
    std::string nota;
};

// Dove aprire `ingresso` con i suoi fratelli ".assets" accanto: sul posto se ci
// sono tutti; altrimenti in una cartella temporanea nuova ("testo-cotto-…") con
// l'ingresso e tutti i fratelli, i mancanti presi da `fratelli`. Se un fratello
// non sta in nessuna delle due cartelle stampa il fermo del cancello fratelli e
// risponde una procura vuota. La cartella temporanea la toglie il chiamante, con
// comune::pulisci_temporanea; se portarci un file fallisce la toglie questa
// funzione e il guasto passa.
Procura procura_fratelli(const std::filesystem::path& ingresso,
                         const std::filesystem::path& fratelli);

// ---------------------------------------------------------------------------
// Il controllo negativo e la riga di comando

// Esegue il passo tre volte, ognuna con un guasto piantato ("testo", "glifo",
// "chiave"), scrivendo semmai in "<uscita>.controllo-negativo" (mai in `uscita`), e
// passa se ognuna si è fermata sul cancello atteso senza scrivere: 0, altrimenti 1.
int controllo_negativo(const std::filesystem::path& ingresso, const std::filesystem::path& scheda_p,
                       const std::filesystem::path& uscita, const std::filesystem::path& gioco,
                       const std::optional<std::filesystem::path>& fratelli = std::nullopt);

// La riga di comando (gli argomenti senza il nome del programma): contenitore,
// classificazione.tsv, uscita, gioco, con --fratelli CARTELLA e
// --controllo-negativo. Risponde il codice d'uscita: 0 scritto (o controllo
// negativo passato), 1 fermo, 2 uso sbagliato.
int riga_di_comando(const std::vector<std::string>& argomenti);

}  // namespace applica_testo_cotto
