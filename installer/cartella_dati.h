// La cartella dei dati del gioco ("MARVOLEN_Data") ha un padrone solo: questo modulo.
//
// Tre cose stanno qui, e solo qui.
//
// 1. I nomi. Ogni voce nostra nella cartella dei dati è una `Voce`, con una coppia
//    componi/interpreta e una regola sola per dire se è l'avanzo di un'esecuzione finita:
//      blocco      "_it_blocco"             il blocco di una esecuzione alla volta
//      lavoro      "_it_lavoro"             la cartella di lavoro (lavoro.h)
//      giornale    "_it_giornale.json"      il giornale di una scrittura (scrittura.h)
//      marcatore   "_it_traduzione.json"    il marcatore d'installazione (pacchetto.h)
//      copia       "<c>.en.bak"             la copia di sicurezza del contenitore <c>
//      nuovo       "<c>.it.tmp"             il contenitore tradotto pronto a entrare
//      prima       "<c>.it.prima"           il contenitore com'era, durante le rinomine
//      ripristino  "<c>.en.tmp"             la copia pronta a tornare (disinstallazione)
//      accanto     "<n>.it-<pid>-<inizio>-<8 hex>.tmp"  il file accanto di una scrittura
//                  tutto o niente di <n> (un contenitore, con o senza suffisso, il
//                  marcatore o il giornale)
//      sonda       "_it_sonda-<pid>-<inizio>-<8 hex>"   la prova di scrittura
//    <pid> e <inizio> sono quelli della cartella di scompattamento (piattaforma/pacco,
//    scompattamento.h). Le voci con il processo nel nome sono avanzi quando il processo è
//    certamente finito; quelle a nome fisso le ripara chi tiene il blocco (ripara).
//    Questi nomi li vedono il giocatore e le installazioni già fatte: non cambiano.
//    Un file nuovo nostro è una riga della tabella in cartella_dati.cpp.
//
// 2. L'apertura. Ogni azione che scrive (installare, reinstallare, disinstallare, e la
//    sola verifica, che costruisce la cartella di lavoro) comincia con apri(): trova il
//    blocco, lo prende, prova la scrittura attraverso la porta delle operazioni, misura se
//    i collegamenti fisici si fanno, toglie gli avanzi di esecuzioni finite (anche le
//    cartelle temporanee della catena di processi finiti, comune::togli_temporanee_finite)
//    e ripara una scrittura interrotta. Ne esce una Sessione che, finendo, toglie ciò che ha fatto
//    (la cartella di lavoro se è rimasta, il blocco): una guardia, non chiamate ripetute
//    su ogni uscita.
//
// 3. La vista in sola lettura, per la diagnosi e lo stato: non crea, non toglie e non
//    ripara niente.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/lavoro.h"
#include "installer/operazioni.h"
#include "installer/scrivibilita.h"
#include "piattaforma/pacco/scompattamento.h"

namespace installer {

// I nomi fissi (la tabella in testa), per chi compone un percorso senza passare da
// percorso(): restano qui, e solo qui.
inline constexpr std::string_view BLOCCO = "_it_blocco";
inline constexpr std::string_view LAVORO = "_it_lavoro";
inline constexpr std::string_view GIORNALE = "_it_giornale.json";
inline constexpr std::string_view MARCATORE = "_it_traduzione.json";
inline constexpr std::string_view SUFFISSO = ".en.bak";
inline constexpr std::string_view SUFFISSO_TEMPORANEO = ".it.tmp";
inline constexpr std::string_view SUFFISSO_PRIMA = ".it.prima";
inline constexpr std::string_view SUFFISSO_RIPRISTINO = ".en.tmp";
inline constexpr std::string_view PREFISSO_SONDA = "_it_sonda-";
// Il segno dei file accanto: "<n>.it-<pid>-<inizio>-<8 hex>.tmp".
inline constexpr std::string_view PREFISSO_ACCANTO = "it-";
inline constexpr std::string_view CODA_ACCANTO = ".tmp";

namespace cartella_dati {

enum class Voce {
    blocco,
    lavoro,
    giornale,
    marcatore,
    copia,
    nuovo,
    prima,
    ripristino,
    accanto,
    sonda,
};

// Un nome della cartella dei dati letto da interpreta().
struct Nome {
    Voce voce = Voce::blocco;
    // Il contenitore (copia, nuovo, prima, ripristino) o il nome scritto tutto o niente
    // (accanto); vuoto per le altre voci.
    std::string di;
    // Il processo che l'ha fatto, per accanto e sonda.
    std::optional<pacco::IdentitaProcesso> processo;
};

// Il nome di una voce a nome fisso; `di` è il contenitore per copia, nuovo, prima e
// ripristino. REQUIRES: non accanto né sonda (quelle portano il processo: componi_del
// processo), e `di` è uno dei CONTENITORI quando serve (altrimenti ErroreValore).
std::string componi(Voce v, std::string_view di = {});

// Il nome di una voce accanto o sonda fatta da `p`, con le 8 cifre `casuale`.
// REQUIRES: v è accanto (con `di` uno dei nomi che il motore scrive) o sonda.
std::string componi_del_processo(Voce v, const pacco::IdentitaProcesso& p, std::string_view casuale,
                                 std::string_view di = {});

// `data` / componi(v, di).
std::filesystem::path percorso(const std::filesystem::path& data, Voce v, std::string_view di = {});

// La voce di un nome della cartella dei dati; nulla per un nome che non è nostro (un
// file del gioco, un file dell'utente con un nome simile). Non lancia.
std::optional<Nome> interpreta(std::string_view nome);

// Vero quando `n` è l'avanzo di un'esecuzione finita: porta un processo, e quel processo è
// certamente finito (pacco::processo_finito). Mai per un'esecuzione viva.
bool avanzo(const Nome& n) noexcept;

// Toglie dalla cartella dei dati gli avanzi (qui sopra) che sono file regolari, e dà i
// nomi di quelli tolti. Un file che non si lascia togliere resta, senza guasto; una
// cartella che non si elenca non ne ha.
std::vector<std::string> togli_avanzi(const std::filesystem::path& data, const File& file = {});

// Dà ai file accanto di questo processo il segno "it-<pid>-<inizio>-" (una volta per il
// processo; ripeterla non cambia niente). Senza l'istante d'avvio restano i nomi di
// serie, e la scrittura va avanti lo stesso.
void segna_accanto();

// Vero quando un'altra esecuzione (un altro processo, o un'altra azione di questo)
// tiene il blocco della cartella dei dati `data` adesso. Sola lettura: non crea e non
// cambia niente. Non lancia.
bool occupata(const std::filesystem::path& data);

// Il testo del rifiuto quando un'altra esecuzione tiene il blocco.
std::string testo_occupata();

// Che cosa vuole l'azione che apre.
enum class Azione {
    installa,  // anche la reinstallazione
    disinstalla,
    solo_verifica,  // costruisce la cartella di lavoro, non ripara e non scrive il gioco
};

// Una sessione di lavoro sulla cartella dei dati, con il blocco preso. Finendo toglie la
// cartella di lavoro se è ancora lì (tacendo un guasto: chi l'ha usata l'ha già tolta e
// detto) e lascia il blocco.
class Sessione {
  public:
    ~Sessione();
    Sessione(Sessione&&) noexcept;
    Sessione& operator=(Sessione&&) = delete;
    Sessione(const Sessione&) = delete;
    Sessione& operator=(const Sessione&) = delete;

    const std::filesystem::path& data() const;
    // Vero quando la prova ha potuto fare un collegamento fisico nella cartella dei dati
    // (altrimenti la cartella di lavoro sarà fatta di copie).
    bool collegamenti() const;

    struct Stato;

  private:
    friend Sessione apri(const std::filesystem::path&, Azione, const Racconta&, const File&);
    explicit Sessione(std::unique_ptr<Stato> s);
    std::unique_ptr<Stato> stato_;
};

// Il passo d'apertura di ogni azione che scrive, sulla cartella dei dati `data`:
//  1. prende il blocco; se lo tiene un altro, Rifiuto(occupato, testo_occupata()) e non si
//     è toccato niente;
//  2. prova la scrittura (crea e toglie un file sonda, e un suo collegamento, attraverso
//     `file`); un ostacolo è Rifiuto(diritti o file_in_uso) con messaggio_ostacolo;
//  3. toglie gli avanzi di esecuzioni finite (togli_avanzi) e, per installa e disinstalla,
//     ripara una scrittura interrotta (scrittura.h, prepara_cartella_dati); un rifiuto di
//     quella è Rifiuto(altro). La sola verifica non ripara: trova il giornale e lo dice
//     con Rifiuto(altro).
// Un blocco che non si apre (una cartella con quel nome, niente diritti) è un rifiuto
// come al punto 2; ogni altro guasto del sistema passa.
Sessione apri(const std::filesystem::path& data, Azione azione, const Racconta& racconta,
              const File& file);

// Quanti byte servono sul disco della cartella dei dati, e quanti ce ne sono.
struct Spazio {
    std::uintmax_t servono = 0;
    std::uintmax_t liberi = 0;
};

// Lo spazio che l'azione scriverà sul disco di `data`, al suo momento più pieno: la
// cartella di lavoro (i file cotti e, senza collegamenti, le copie dei file collegati) o
// la scrittura (le copie di sicurezza che mancano, i temporanei dei tre contenitori e,
// senza collegamenti, le copie "prima"). `copie_da_fare` dice se l'installazione farà le
// copie di sicurezza. Per disinstalla: le copie pronte a tornare, più le "prima" senza
// collegamenti.
Spazio spazio_per(const Sessione& s, Azione azione, bool copie_da_fare);

// Lancia Rifiuto(spazio) con il testo "servono circa N MB liberi sul disco di «…», ne
// trovo M: libera spazio e riprova. Non ho toccato niente." quando non ci sta.
void controlla_spazio(const Sessione& s, Azione azione, bool copie_da_fare);

// Il testo di un disco pieno a metà strada: il gioco è rimasto com'era (o è stato
// rimesso), nessun testo del sistema.
std::string testo_disco_pieno(const std::filesystem::path& data);

// La vista in sola lettura della cartella dei dati, per la diagnosi e lo stato.
struct Vista {
    bool occupata = false;             // un'altra esecuzione ci lavora adesso
    bool lavoro_interrotto = false;    // c'è il giornale di una scrittura interrotta
    std::optional<Ostacolo> ostacolo;  // perché non si potrebbe scrivere (non chiesto se occupata)
};

// Guarda la cartella dei dati senza creare, togliere o riparare niente. Non lancia per
// i guasti del sistema (un ostacolo che non si sa dire non c'è).
Vista guarda(const std::filesystem::path& data);

}  // namespace cartella_dati
}  // namespace installer
