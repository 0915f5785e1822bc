// Ciò che ogni passo della catena usa per arrivare agli oggetti del gioco: un
// generatore di alberi per radice del gioco (con la sua cache e la correzione degli
// alberi), l'apertura dei byte ricostruiti accanto ai loro fratelli veri, e il
// riconoscimento della classe di uno script.
//
// Regola di fondo: un contenitore i cui script vanno riconosciuti non si apre mai
// senza una cartella, perché i suoi riferimenti esterni si risolvono per nome di
// file nella sua cartella. I byte ricostruiti si riaprono in memoria con la
// cartella dei fratelli veri dichiarata come la loro (apri_byte); se i fratelli
// mancano ci si ferma con un messaggio invece di indovinare.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/asset/nodo_tipo.h"
#include "piattaforma/base/binario.h"

namespace comune {

// La versione di Unity per cui si generano gli alberi.
inline constexpr std::string_view VERSIONE_UNITY = "2021.3.30f1";
// La cartella dei dati dentro la radice del gioco.
inline constexpr std::string_view NOME_DATI = "MARVOLEN_Data";
// I cinque contenitori che conosciamo: ogni contenitore aperto da qui ne porta il nome.
inline constexpr std::array<std::string_view, 5> CONTENITORI = {
    "globalgamemanagers", "globalgamemanagers.assets", "level0", "resources.assets",
    "sharedassets0.assets"};
// I fratelli che i riferimenti esterni dei contenitori delle scene attraversano
// (gli script stanno in globalgamemanagers.assets).
inline constexpr std::array<std::string_view, 2> FRATELLI = {"globalgamemanagers.assets",
                                                             "sharedassets0.assets"};

// La cartella dei dati: la radice del gioco unita a NOME_DATI.
std::filesystem::path cartella_dati(const std::filesystem::path& gioco);

// Il tipo che un nodo di un albero generato deve avere. Un generatore può marcare
// come "string" una lista di uno script: una vera stringa ha un solo figlio "Array"
// il cui primo figlio "data" è "char". Se il nodo è "string", ha un solo figlio
// "Array" e il primo figlio "data" di quello esiste e non è "char", il tipo giusto è
// "vector"; in ogni altro caso resta il suo.
std::string _tipo_corretto(const asset::NodoTipo& nodo);

// Una copia corretta dell'albero (nodi nuovi, stesso livello, nome e flag, tipo da
// _tipo_corretto) e il numero di nodi il cui tipo è cambiato. L'albero dato non
// si tocca.
std::pair<asset::NodoTipo, int> ricostruisci_nodi(const asset::NodoTipo& radice);

// Una fonte di alberi che chiede ciascuna coppia (assembly, classe) una volta sola
// alla fonte interna e ricorda l'albero corretto con ricostruisci_nodi, o il fatto
// che non c'è.
//
// Fili: nodi si può chiamare da qualunque filo, anche da più fili insieme (la stessa
// fonte serve ogni contenitore della stessa radice, e le chiamate del ponte girano
// su fili propri mentre un'installazione lavora). Un lucchetto solo copre la cache
// e la fonte interna, che da sola non regge due fili: il secondo filo aspetta che
// il primo abbia finito di generare. Gli alberi dati sono immutabili e si possono
// usare da ogni filo senza lucchetto.
class FonteInCache : public asset::FonteAlberi {
  public:
    explicit FonteInCache(std::shared_ptr<asset::FonteAlberi> interna);
    asset::AlberoTipo nodi(const std::string& assembly,
                           const std::string& classe_completa) override;

  private:
    std::mutex lucchetto_;  // custodisce interna_ (il suo stato) e ricordati_
    std::shared_ptr<asset::FonteAlberi> interna_;
    std::map<std::pair<std::string, std::string>, asset::AlberoTipo> ricordati_;
};

// Il generatore di alberi della radice `gioco`, fatto al primo uso e poi riusato per
// tutto il processo: uno per radice (la chiave è il percorso assoluto, con maiuscole
// e separatori ripiegati come li confronta la piattaforma), con la sua cache.
// Se crearlo o caricarlo fallisce l'errore passa al chiamante e nulla si registra.
//
// Fili: si può chiamare da qualunque filo. Il registro ha un lucchetto suo, tenuto
// anche mentre si carica un generatore nuovo, così due fili che chiedono la stessa
// radice ricevono lo stesso generatore e gli assembly si leggono una volta sola. La
// fonte data è una FonteInCache, sicura fra fili come detto sopra.
std::shared_ptr<asset::FonteAlberi> generatore(const std::filesystem::path& gioco);

// I nomi di `nomi`, nel loro ordine, che nella cartella non sono file.
std::vector<std::string> fratelli_mancanti(const std::filesystem::path& cartella,
                                           std::span<const std::string_view> nomi = FRATELLI);

// Una cartella temporanea nuova della catena nella cartella temporanea dell'utente, con
// il processo nel nome (la regola della cartella di scompattamento, piattaforma/pacco:
// "<prefisso><pid>-<inizio>-<8 cifre>"): un processo ucciso la lascia, e il primo che ne
// crea una con lo stesso prefisso toglie quelle dei processi finiti, mai quella di uno
// vivo. Privata su POSIX. Chi la riceve la toglie (pulisci_temporanea). Una cartella
// temporanea che non c'è o non si scrive: ErroreSistema.
std::filesystem::path cartella_temporanea(std::string_view prefisso);

// I prefissi delle cartelle temporanee dei passi della catena: ogni passo che chiama
// cartella_temporanea usa uno di questi, così chi apre un'esecuzione che scrive sa quali
// avanzi cercare.
inline constexpr std::string_view TEMPORANEA_TESTO_COTTO = "testo-cotto-";
inline constexpr std::array<std::string_view, 1> TEMPORANEE_CATENA{TEMPORANEA_TESTO_COTTO};

// Toglie dalla cartella temporanea dell'utente le cartelle della catena (TEMPORANEE_CATENA)
// lasciate da processi finiti (uccisi, o fermati prima di toglierle), mai quella di un
// processo vivo, e dà quelle tolte. Una che non si lascia togliere resta, senza guasto.
// Non lancia.
std::vector<std::filesystem::path> togli_temporanee_finite() noexcept;

// Toglie una cartella temporanea: fino a 4 tentativi con attese di 0,2, 0,4, 0,6 e
// 0,8 secondi. Nulla se ci è riuscita, se la cartella è nulla o non è una cartella;
// altrimenti "non sono riuscito a togliere la cartella temporanea <cartella> (<ultimo
// guasto>)". REQUIRES: ogni contenitore aperto da lì è già stato rilasciato.
std::optional<std::string> pulisci_temporanea(const std::optional<std::filesystem::path>& cartella);

// Apre i byte ricostruiti `dati` come il contenitore `nome` della cartella `fratelli`,
// in memoria: i riferimenti esterni (e i flussi ".resS") si risolvono nella cartella
// `fratelli` per nome di file, come per un contenitore aperto da lì, e niente si
// scrive su disco. Con `gioco` non vuoto collega il generatore di quella radice.
// ErroreValore se `nome` non è uno dei CONTENITORI o se in `fratelli` manca uno dei
// FRATELLI (prima di fare alcunché); ErroreFormato se i byte non sono un file
// serializzato leggibile (per esempio una tabella che punta fuori dal file). Il
// contenitore possiede i byte; asset::Contenitore::rilascia_byte li restituisce senza
// copiarli.
std::unique_ptr<asset::Contenitore> apri_byte(Byte dati, std::string_view nome,
                                              const std::filesystem::path& fratelli,
                                              const std::optional<std::filesystem::path>& gioco);

// Apre il contenitore `contenitore` della cartella dei dati di `gioco` dal suo
// percorso e, con `con_typetree`, gli collega il generatore di `gioco`.
std::unique_ptr<asset::Contenitore> apri(const std::filesystem::path& gioco,
                                         std::string_view contenitore, bool con_typetree = true);

// La testa di uno script: assembly, spazio dei nomi, classe e m_Name dell'oggetto.
// Se la testa non si legge: "<errore>", "", il nome del genere di guasto, "".
// Se lo script non si risolve: "<script irrisolto>", "", il genere di guasto, m_Name.
struct TestaMonobehaviour {
    std::string assembly;
    std::string spazio_nomi;
    std::string classe;
    std::string nome;
    bool operator==(const TestaMonobehaviour&) const = default;
};

// Non fallisce mai.
TestaMonobehaviour testa_monobehaviour(const asset::Oggetto& oggetto);

// "assembly::spazio.classe", o "assembly::classe" con lo spazio dei nomi vuoto.
std::string nome_completo(std::string_view assembly, std::string_view spazio_nomi,
                          std::string_view classe);

// Quanto deve durare un'uscita: `durevole` aspetta che i byte siano sul disco prima di
// sostituire il file; `di_lavoro` fa la stessa sostituzione tutto o niente senza
// aspettare, per un prodotto intermedio che chi l'ha chiesto rilegge subito (la
// ricostruzione dell'installatore, nella sua cartella di lavoro).
enum class Durata { durevole, di_lavoro };

// L'uscita di un passo: crea la cartella di `uscita` se manca (con i genitori) e ci
// scrive `dati` tutto o niente. ErroreSistema se la cartella non si crea o il file non
// si scrive; mai un file a metà.
void scrivi_uscita(const std::filesystem::path& uscita, VistaByte dati,
                   Durata durata = Durata::durevole);

// Esegue il corpo della riga di comando di un passo e ne risponde il codice d'uscita.
// Ciò che sfugge al corpo diventa una riga sullo standard output e il codice 1: un
// ErroreValore (un rifiuto delle fondamenta, ErroreFormato compreso) "FERMO: <messaggio>",
// un ErroreSistema (o un altro std::system_error, come quelli di std::filesystem)
// "ERRORE: <messaggio>", la memoria esaurita "ERRORE: memoria esaurita". Ogni altro guasto
// passa al chiamante. Un file d'uscita scritto con scrivi_uscita non resta mai a metà.
int riga_di_comando_protetta(const std::function<int()>& corpo);

}  // namespace comune
