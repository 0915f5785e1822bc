// Un contenitore aperto: un file serializzato di Unity letto tutto in memoria,
// con i suoi oggetti, i riferimenti esterni e il salvataggio.
//
// Il file si legge per intero all'apertura e si chiude subito: nessun handle
// resta aperto, quindi la cartella si può togliere appena il contenitore (e
// ogni oggetto preso da lui) non serve più. Il contenitore possiede i byte e gli
// oggetti; gli oggetti hanno indirizzi stabili per tutta la sua vita.
//
// Non è pensato per l'uso da più thread insieme: un contenitore alla volta per
// thread (le cache interne non hanno lucchetti).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "piattaforma/asset/formato.h"
#include "piattaforma/asset/nodo_tipo.h"
#include "piattaforma/asset/piano.h"
#include "piattaforma/base/binario.h"
#include "piattaforma/base/memoria.h"

namespace asset {

// Limite della misura di un file da aprire.
inline constexpr std::uint64_t MAX_DIMENSIONE_FILE = 4ull * 1024 * 1024 * 1024;

// Numeri di classe che la libreria tratta in modo particolare.
inline constexpr std::int32_t CLASSE_TEXTASSET = 49;
inline constexpr std::int32_t CLASSE_MONOSCRIPT = 115;

// Un riferimento a un oggetto: file_id 0 è il contenitore stesso, N >= 1 l'N-esimo
// esterno; path_id 0 è il riferimento nullo.
struct Puntatore {
    std::int32_t file_id = 0;
    std::int64_t path_id = 0;
    bool operator==(const Puntatore&) const = default;
};

// Il m_Script di uno script mancante: il riferimento nullo come lo scrive Unity,
// {m_FileID 0, m_PathID 0}. Un tale oggetto tiene la sola parte comune di
// MonoBehaviour e si legge con quella. Un m_PathID 0 con un altro m_FileID non è
// una forma di Unity: resta uno script non impostato.
inline constexpr Puntatore SCRIPT_MANCANTE{0, 0};

// Il puntatore di un valore {m_FileID, m_PathID}; ErroreValore se non ha quella forma.
Puntatore puntatore_da_valore(const nlohmann::ordered_json& valore);

// La testa di uno script, letta con la sola parte comune di MonoBehaviour.
struct TestaScript {
    std::optional<std::string> nome;  // m_Name, assente se i byte non lo contengono
    Puntatore script;                 // m_Script
};

// La classe di uno script, dal suo MonoScript.
struct ClasseScript {
    std::string assembly;  // m_AssemblyName senza ".dll"
    std::string spazio_nomi;
    std::string classe;
    // spazio_nomi + "." + classe, o classe sola se lo spazio dei nomi è vuoto.
    std::string completa() const;
};

// Il nome di file di un percorso scritto da Unity: l'ultimo componente dopo aver
// trasformato le barre rovesciate in barre.
std::string nome_file(std::string_view percorso);

// Intestazione e metadati del file `percorso`, leggendo dal file solo quei byte (il
// resto si misura, non si legge): per chi vuole i tipi, la tabella degli oggetti o gli
// esterni senza aprire il contenitore. sistema::ErroreSistema (con il motivo dato dal
// sistema) se il file non si apre o non si legge, ErroreFormato (con il percorso) se è
// rovinato.
StrutturaFile leggi_struttura_file(const std::filesystem::path& percorso);

// m_Name di ogni TextAsset del file `percorso`, come (path_id, nome) nell'ordine in cui
// stanno nel file, leggendo solo intestazione, metadati e i byte dei TextAsset (per
// un indice dei nomi senza aprire il contenitore intero). Gli stessi guasti di
// leggi_struttura_file e di Oggetto::nome_textasset; ErroreValore se il file cambia
// mentre lo legge.
std::vector<std::pair<std::int64_t, std::string>> nomi_textasset_file(
    const std::filesystem::path& percorso);

class Contenitore;

// Un oggetto del contenitore. Lo possiede il contenitore: lo si usa per
// riferimento o puntatore, mai per copia.
class Oggetto {
  public:
    struct Chiave {
      private:
        friend class Contenitore;
        Chiave() = default;
    };
    Oggetto(Chiave, Contenitore& c, const VoceOggetto& voce, std::int32_t class_id,
            std::int64_t inizio_assoluto, VistaByte byte);
    Oggetto(const Oggetto&) = delete;
    Oggetto& operator=(const Oggetto&) = delete;
    Oggetto(Oggetto&&) = default;
    Oggetto& operator=(Oggetto&&) = delete;

    std::int64_t path_id() const { return path_id_; }
    std::int32_t class_id() const { return class_id_; }
    // L'indice del tipo della voce di tabella (un indice nella lista dei tipi).
    std::int32_t indice_tipo() const { return indice_tipo_; }
    // Il nome della classe ("TextAsset", "MonoBehaviour", ...) o "Classe<N>".
    std::string nome_tipo() const;
    // Dove stava l'oggetto nel file aperto (assoluto) e quanti byte ha ora.
    std::int64_t inizio() const { return inizio_; }
    std::uint32_t dimensione() const { return static_cast<std::uint32_t>(byte_grezzi().size()); }

    // I byte dell'oggetto: quelli del file, o gli ultimi sostituiti o scritti. La
    // vista vale fino alla prossima sostituzione o scrittura di questo oggetto.
    VistaByte byte_grezzi() const { return byte_; }
    // Sostituisce i byte (di qualunque lunghezza): le letture e il prossimo
    // salvataggio vedono questi. Li tiene il contenitore.
    void sostituisci_byte(Byte nuovi);
    // Torna ai byte del file, come se non fossero mai stati sostituiti o scritti.
    void ripristina();

    // L'albero di tipo con cui l'oggetto si legge: quello del file se il file porta
    // gli alberi, l'incorporato per le classi native che conosciamo, quello del
    // generatore collegato per gli script (MonoBehaviour), trovato seguendo m_Script;
    // la sola parte comune di MonoBehaviour per uno script mancante (SCRIPT_MANCANTE).
    // Lancia ErroreValore quando non c'è (classe senza albero, script senza
    // generatore o che il generatore non conosce) e gli errori di segui().
    AlberoTipo albero_tipo() const;

    // L'oggetto letto con il suo albero (forma in albero_oggetto.h). Lancia
    // ErroreFormato se i byte non bastano o avanzano, dicendo dove ci si è fermati.
    nlohmann::ordered_json leggi_albero() const;
    // Scrive `valore` con lo stesso albero e ne fa i byte dell'oggetto. Lancia
    // ErroreValore per un campo mancante, sconosciuto o fuori misura; in quel
    // caso i byte restano quelli di prima.
    void scrivi_albero(const nlohmann::ordered_json& valore);

    // m_Name di un TextAsset, senza leggere il resto. ErroreValore se l'oggetto
    // non è un TextAsset, ErroreFormato se i byte non lo contengono.
    std::string nome_textasset() const;
    // La testa di uno script (solo MonoBehaviour): ErroreValore se l'oggetto non è
    // un MonoBehaviour, ErroreFormato se i byte non contengono m_Script.
    TestaScript testa_script() const;
    // La classe dello script, seguendo m_Script fino al suo MonoScript. Può
    // aprire un contenitore esterno; fallisce come testa_script() e segui().
    ClasseScript classe_script() const;
    // L'oggetto a cui punta `puntatore` (un valore {m_FileID, m_PathID} letto da
    // questo oggetto), letto con il suo albero. Vedi Contenitore::risolvi.
    nlohmann::ordered_json segui(const nlohmann::ordered_json& puntatore) const;

    Contenitore& contenitore() const { return *contenitore_; }
    // "<file>: oggetto <path_id> (<tipo>, <n> byte a <inizio>)": il contesto dei messaggi.
    std::string contesto() const;

  private:
    // Un contenitore ha decine di migliaia di oggetti e pochi ne cambiano: l'oggetto
    // tiene solo la vista dei suoi byte attuali, e i byte sostituiti stanno nel
    // contenitore (Contenitore::sostituiti_).
    Contenitore* contenitore_;
    std::int64_t path_id_;
    std::int64_t inizio_;
    VistaByte byte_;  // dentro i byte del file, o in quelli sostituiti
    std::int32_t class_id_;
    std::int32_t indice_tipo_;
    std::uint32_t dimensione_file_;  // la misura nel file aperto
};

class Contenitore {
  public:
    // Apre il file `percorso`: lo legge tutto e lo chiude. Lancia
    // sistema::ErroreSistema (con il motivo dato dal sistema) se non si apre o non si
    // legge, ErroreFormato (con il percorso e la posizione) se è rovinato o più grande
    // di MAX_DIMENSIONE_FILE, ErroreValore se è cambiato mentre lo leggeva.
    static std::unique_ptr<Contenitore> apri(const std::filesystem::path& percorso);
    // Come apri(percorso), ma il file si legge nella memoria di `memoria` (quello che
    // contiene non conta e va perso): per rileggere un file appena scritto da quei byte
    // senza una seconda allocazione della sua misura. rilascia_byte restituisce la
    // stessa memoria, con i byte letti dal file, senza copiarla.
    static std::unique_ptr<Contenitore> apri(const std::filesystem::path& percorso, Byte memoria);
    // Apre i byte di un file. `nome` (vuoto = "<byte>") compare nei messaggi. Il
    // contenitore non ha una cartella: non segue riferimenti esterni.
    static std::unique_ptr<Contenitore> apri_byte(Byte dati, std::string nome = {});
    // Come apri_byte, ma senza copiare i byte: restano del chiamante, che li tiene
    // validi e immutati finché il contenitore vive.
    static std::unique_ptr<Contenitore> apri_vista(VistaByte dati, std::string nome = {});
    // Apre i byte di un file come se stesse nella cartella `cartella` con il nome `nome`:
    // i riferimenti esterni e i flussi ".resS" si risolvono lì per nome di file, con la
    // stessa regola di apri(percorso), senza che i byte siano mai scritti su disco. Serve
    // a rileggere un contenitore appena ricostruito accanto ai suoi fratelli veri. Rifiuta
    // ciò che rifiuterebbe apri(percorso) su un file con quei byte (ErroreFormato) e,
    // seguendo un esterno, ciò che rifiuterebbe esterno(). Possiede i byte:
    // rilascia_byte li restituisce senza copiarli.
    static std::unique_ptr<Contenitore> apri_byte_accanto(Byte dati, std::string nome,
                                                          const std::filesystem::path& cartella);

    Contenitore(const Contenitore&) = delete;
    Contenitore& operator=(const Contenitore&) = delete;
    ~Contenitore();

    // Il nome del file (o quello dato ad apri_byte) e la cartella, se c'è.
    const std::string& nome() const { return nome_; }
    const std::optional<std::filesystem::path>& cartella() const { return cartella_; }
    const Intestazione& intestazione() const { return struttura_.intestazione; }
    const Metadati& metadati() const { return struttura_.metadati; }
    // I byte del file così come è stato aperto.
    VistaByte byte_file() const { return dati_; }
    // Chiude `contenitore` (i suoi oggetti, gli esterni aperti e ogni vista su di lui
    // smettono di valere) e ne restituisce i byte del file, senza copiarli se erano in
    // memoria sua (apri_byte, apri_byte_accanto, apri con la memoria data; una copia se era aperto
    // con apri(percorso) o apri_vista).
    static Byte rilascia_byte(std::unique_ptr<Contenitore> contenitore);

    // Ogni oggetto una volta sola, nell'ordine della tabella.
    std::span<Oggetto> oggetti() { return oggetti_; }
    std::span<const Oggetto> oggetti() const { return oggetti_; }
    // L'oggetto con `path_id`, o nullptr.
    Oggetto* oggetto(std::int64_t path_id);
    const Oggetto* oggetto(std::int64_t path_id) const;

    // I riferimenti esterni nell'ordine della tabella (file_id 1 è il primo).
    const std::vector<Esterno>& esterni() const { return struttura_.metadati.esterni; }
    // Il percorso del file di flusso `nome` (un ".resS", dato anche come percorso
    // di Unity) nella cartella del contenitore, se esiste. Non lo legge.
    std::optional<std::filesystem::path> percorso_stream(std::string_view nome) const;

    // Da ora gli alberi degli script si chiedono a `generatore` (anche nei
    // contenitori esterni già aperti o che si apriranno). Svuota le cache degli
    // alberi di script.
    void collega_generatore(std::shared_ptr<FonteAlberi> generatore);
    const std::shared_ptr<FonteAlberi>& generatore() const { return generatore_; }

    // Il contenitore esterno `file_id` (1 = il primo esterno), aperto la prima
    // volta dalla cartella di questo contenitore per nome di file (le risorse
    // incorporate del player dalla sua sottocartella Resources: esterni.h) e poi tenuto.
    // Lancia ErroreValore se file_id è fuori dalla tabella, se il contenitore non
    // ha una cartella (aperto da byte) o se il file manca; ErroreFormato se è rovinato;
    // sistema::ErroreSistema se c'è ma non si legge.
    Contenitore& esterno(std::int32_t file_id);
    // L'oggetto a cui punta `p`, qui o in un esterno. ErroreValore per un
    // puntatore nullo o un oggetto che non c'è, più i casi di esterno().
    Oggetto& risolvi(const Puntatore& p);

    // I byte del contenitore salvato: i dati degli oggetti (quelli sostituiti o
    // scritti compresi) nell'ordine `ordine` di path_id, che vale per questo solo
    // salvataggio (predefinito: path_id crescente) e che deve nominare ogni
    // oggetto esattamente una volta; la tabella nello stesso ordine; ogni oggetto
    // a un multiplo di 8 (assoluto), zeri in mezzo, niente dopo l'ultimo;
    // data_offset alla fine dei metadati arrotondata a un multiplo di
    // `passo_data_offset` (mai meno di 16, il passo predefinito). Dei metadati
    // cambiano solo l'ordine delle voci della tabella e le loro posizioni;
    // dell'intestazione metadata_size (che resta uguale), file_size e data_offset.
    // Con `tabella_per_path_id` la tabella è invece in ordine di path_id qualunque sia
    // l'ordine dei dati (come nei file dei giochi), scritta così in un solo passaggio.
    // Lancia ErroreValore per un ordine sbagliato o misure fuori dal formato.
    Byte salva(const std::vector<std::int64_t>* ordine = nullptr,
               std::size_t passo_data_offset = 16, bool tabella_per_path_id = false) const;

  private:
    friend class Oggetto;
    // I byte sono `prestati` se non è vuota, altrimenti `letti` se non è vuoto,
    // altrimenti `propri`.
    Contenitore(binario::Buffer letti, Byte propri, VistaByte prestati, std::string nome,
                std::string contesto, std::optional<std::filesystem::path> cartella);

    // La posizione in oggetti_ dell'oggetto con `path_id`, o nullopt.
    std::optional<std::size_t> posizione(std::int64_t path_id) const;
    std::shared_ptr<const Piano> piano_di(const Oggetto& o) const;
    std::shared_ptr<const Piano> piano_incorporato(std::int32_t class_id) const;
    std::shared_ptr<const Piano> piano_script(const Oggetto& o) const;

    binario::Buffer letti_;  // i byte del file, quando il contenitore l'ha letto lui
    Byte propri_;            // i byte del file, quando li ha dati il chiamante
    VistaByte dati_;         // i byte del file: letti_, propri_ o quelli prestati

    std::string nome_;
    std::string contesto_;
    std::optional<std::filesystem::path> cartella_;
    StrutturaFile struttura_;
    std::vector<Oggetto> oggetti_;
    // (path_id, posizione in oggetti_) in ordine di path_id; vuoto quando la tabella è
    // già in ordine di path_id (i giochi la scrivono così), e allora si cerca in oggetti_.
    std::vector<std::pair<std::int64_t, std::uint32_t>> indice_;
    // I byte sostituiti o scritti, per path_id: le viste degli oggetti guardano qui.
    std::unordered_map<std::int64_t, Byte> sostituiti_;
    std::shared_ptr<FonteAlberi> generatore_;

    // Cache: i contenitori esterni aperti, i piani per tipo del file, per classe
    // incorporata e per script (chiave: il puntatore m_Script).
    mutable std::map<std::int32_t, std::unique_ptr<Contenitore>> esterni_aperti_;
    mutable std::vector<std::shared_ptr<const Piano>> piani_file_;
    mutable std::unordered_map<std::int32_t, std::shared_ptr<const Piano>> piani_incorporati_;
    mutable std::map<std::pair<std::int32_t, std::int64_t>, std::shared_ptr<const Piano>>
        piani_script_;
};

}  // namespace asset
