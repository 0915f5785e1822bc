#include "installer/cartella_dati.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <system_error>

#include "installer/pacchetto.h"
#include "installer/rifiuto.h"
#include "installer/scrittura.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/blocco.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/scrivibile.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"
#include "tools/comune/comune.h"

namespace installer::cartella_dati {

namespace fs = std::filesystem;

namespace {

// La tabella dei nomi: una riga per voce. `prefisso` e `suffisso` stanno attorno al
// contenitore per le voci che ne hanno uno; le altre hanno solo il nome.
struct Riga {
    Voce voce;
    std::string_view nome;      // il nome intero (voci senza contenitore)
    std::string_view suffisso;  // dopo il contenitore (voci con contenitore)
};

constexpr Riga TABELLA[] = {
    {Voce::blocco, BLOCCO, {}},        {Voce::lavoro, LAVORO, {}},
    {Voce::giornale, GIORNALE, {}},    {Voce::marcatore, MARCATORE, {}},
    {Voce::copia, {}, SUFFISSO},       {Voce::nuovo, {}, SUFFISSO_TEMPORANEO},
    {Voce::prima, {}, SUFFISSO_PRIMA}, {Voce::ripristino, {}, SUFFISSO_RIPRISTINO},
};

const Riga& riga(Voce v) {
    for (const auto& r : TABELLA)
        if (r.voce == v) return r;
    throw ErroreValore("questa voce della cartella dei dati porta il processo nel nome");
}

bool e_contenitore(std::string_view n) {
    return std::find(CONTENITORI.begin(), CONTENITORI.end(), n) != CONTENITORI.end();
}

// I nomi che il motore scrive tutto o niente (i soli che possono avere un file accanto).
bool scritto_tutto_o_niente(std::string_view n) {
    if (n == MARCATORE || n == GIORNALE) return true;
    for (const auto& c : CONTENITORI) {
        if (n.substr(0, c.size()) != c) continue;
        const std::string_view resto = n.substr(c.size());
        if (resto.empty()) return true;
        for (const auto& r : TABELLA)
            if (!r.suffisso.empty() && resto == r.suffisso) return true;
    }
    return false;
}

// Le cartelle dei dati bloccate da questo processo: occupata() non dice "occupata" a chi
// guarda lo stato mentre un'azione di questo stesso processo lavora, ma un'altra azione di
// questo processo che vuole aprire trova il blocco tenuto (il blocco del sistema vale per
// ogni apertura, anche dello stesso processo).
std::mutex guardia_nostre;
std::multiset<fs::path>& nostre() {
    static std::multiset<fs::path> n;
    return n;
}

// La stessa cartella detta in due modi (relativa, con "..") dà la stessa chiave. Non tocca
// il disco: vale anche per una cartella oltre i 260 caratteri di Windows.
fs::path chiave(const fs::path& data) {
    std::error_code e;
    const fs::path assoluto = fs::absolute(data, e);
    return sistema::forma_lunga(e ? data : assoluto).lexically_normal();
}

// Quanto dura l'attesa di un blocco tenuto: abbastanza per lasciar passare un controllo
// in sola lettura, mai un'attesa senza fine.
constexpr std::chrono::milliseconds PAZIENZA{1500};

std::uintmax_t misura(const fs::path& p) {
    return sistema::dimensione_file(p).value_or(0);
}

std::string mb(std::uintmax_t byte, bool in_su) {
    constexpr std::uintmax_t MEGA = 1000 * 1000;
    return std::to_string(in_su ? (byte + MEGA - 1) / MEGA : byte / MEGA);
}

std::string tra_virgolette(const fs::path& p) {
    return "«" + sistema::percorso_utf8(p) + "»";
}

}  // namespace

std::string componi(Voce v, std::string_view di) {
    const Riga& r = riga(v);
    if (r.suffisso.empty()) return std::string(r.nome);
    if (!e_contenitore(di))
        throw ErroreValore(testo::formatta("%s non e' un contenitore del gioco", std::string(di)));
    return std::string(di) + std::string(r.suffisso);
}

std::string componi_del_processo(Voce v, const pacco::IdentitaProcesso& p, std::string_view casuale,
                                 std::string_view di) {
    if (v == Voce::sonda) return pacco::nome_cartella(PREFISSO_SONDA, p, casuale);
    if (v != Voce::accanto || !scritto_tutto_o_niente(di))
        throw ErroreValore("questa voce della cartella dei dati non porta il processo nel nome");
    return std::string(di) + "." + pacco::nome_cartella(PREFISSO_ACCANTO, p, casuale) +
           std::string(CODA_ACCANTO);
}

fs::path percorso(const fs::path& data, Voce v, std::string_view di) {
    return data / sistema::percorso_da_utf8(componi(v, di));
}

std::optional<Nome> interpreta(std::string_view nome) {
    for (const auto& r : TABELLA) {
        if (r.suffisso.empty()) {
            if (nome == r.nome) return Nome{r.voce, {}, std::nullopt};
            continue;
        }
        if (nome.size() > r.suffisso.size() &&
            nome.substr(nome.size() - r.suffisso.size()) == r.suffisso) {
            const std::string_view c = nome.substr(0, nome.size() - r.suffisso.size());
            if (e_contenitore(c)) return Nome{r.voce, std::string(c), std::nullopt};
        }
    }
    if (const auto p = pacco::processo_del_nome(PREFISSO_SONDA, nome))
        return Nome{Voce::sonda, {}, p};
    // <n>.it-<pid>-<inizio>-<8 hex>.tmp
    if (nome.size() <= CODA_ACCANTO.size() ||
        nome.substr(nome.size() - CODA_ACCANTO.size()) != CODA_ACCANTO)
        return std::nullopt;
    const std::string_view senza = nome.substr(0, nome.size() - CODA_ACCANTO.size());
    const auto punto = senza.rfind('.');
    if (punto == std::string_view::npos) return std::nullopt;
    const std::string_view di = senza.substr(0, punto);
    const auto p = pacco::processo_del_nome(PREFISSO_ACCANTO, senza.substr(punto + 1));
    if (!p || !scritto_tutto_o_niente(di)) return std::nullopt;
    return Nome{Voce::accanto, std::string(di), p};
}

bool avanzo(const Nome& n) noexcept {
    return n.processo && pacco::processo_finito(*n.processo);
}

std::vector<std::string> togli_avanzi(const fs::path& data, const File& file) {
    std::vector<fs::path> candidati;
    std::error_code e;
    for (const fs::path& voce : sistema::elenca_cartella(data, e)) {
        std::string nome;
        try {
            nome = sistema::percorso_utf8(voce.filename());
        } catch (...) {
            continue;  // un nome che non è testo non è nostro
        }
        const auto n = interpreta(nome);
        if (!n || !avanzo(*n)) continue;
        // Solo un file vero: una cartella o un collegamento con il nostro nome non li
        // abbiamo fatti noi.
        if (!sistema::e_file_vero(voce)) continue;
        candidati.push_back(voce);
    }
    std::vector<std::string> tolti;
    for (const auto& p : candidati) {
        try {
            if (file.togli(p)) tolti.push_back(sistema::percorso_utf8(p.filename()));
        } catch (const std::exception&) {
            // Resta: ci riproverà la prossima esecuzione.
        }
    }
    return tolti;
}

void segna_accanto() {
    try {
        sistema::imposta_segno_accanto(
            pacco::nome_cartella(PREFISSO_ACCANTO, pacco::questo_processo(), ""));
    } catch (const std::exception&) {
        // Senza l'istante d'avvio il nome non direbbe chi l'ha scritto: restano i nomi di
        // serie, e la scrittura va avanti lo stesso.
    }
}

bool occupata(const fs::path& data) {
    try {
        {
            const std::lock_guard<std::mutex> g(guardia_nostre);
            if (nostre().count(chiave(data))) return false;
        }
        return sistema::tenuto(percorso(data, Voce::blocco));
    } catch (...) {
        return false;
    }
}

std::string testo_occupata() {
    return "un altro installatore sta lavorando su questo gioco proprio adesso (un'altra "
           "finestra di questo programma, o la riga di comando): aspetta che finisca, o chiudi "
           "l'altra finestra, e riprova. Non ho toccato niente.";
}

// --- la sessione ---

struct Sessione::Stato {
    fs::path data;
    fs::path chiave;
    sistema::Blocco blocco;
    bool collegamenti = true;
    File file;

    Stato(fs::path d, sistema::Blocco b, const File& f)
        : data(std::move(d)), chiave(cartella_dati::chiave(data)), blocco(std::move(b)), file(f) {
        const std::lock_guard<std::mutex> g(guardia_nostre);
        nostre().insert(chiave);
    }
    ~Stato() {
        // Una cartella di lavoro rimasta (un guasto che nessuno ha pulito): via, in
        // silenzio. Chi l'ha usata l'ha già tolta e detto.
        const fs::path lavoro = percorso(data, Voce::lavoro);
        if (sistema::e_cartella_vera(lavoro)) {
            try {
                file.annuncia(Operazione::togli, lavoro);
                sistema::rimuovi_albero(lavoro, {});
            } catch (...) {
            }
        }
        const std::lock_guard<std::mutex> g(guardia_nostre);
        const auto it = nostre().find(chiave);
        if (it != nostre().end()) nostre().erase(it);
    }
    Stato(const Stato&) = delete;
    Stato& operator=(const Stato&) = delete;
};

Sessione::Sessione(std::unique_ptr<Stato> s) : stato_(std::move(s)) {}
Sessione::Sessione(Sessione&& altra) noexcept : stato_(std::move(altra.stato_)) {}
Sessione::~Sessione() = default;

const fs::path& Sessione::data() const {
    return stato_->data;
}

bool Sessione::collegamenti() const {
    return stato_->collegamenti;
}

namespace {

[[noreturn]] void rifiuta_ostacolo(const Ostacolo& o) {
    const TipoRifiuto tipo = o.motivo == sistema::Negazione::in_uso ? TipoRifiuto::file_in_uso
                             : o.motivo == sistema::Negazione::disco_pieno ? TipoRifiuto::spazio
                                                                           : TipoRifiuto::diritti;
    throw Rifiuto(tipo, messaggio_ostacolo(o, true));
}

sistema::Blocco prendi_blocco(const fs::path& data) {
    const fs::path p = percorso(data, Voce::blocco);
    std::optional<sistema::Blocco> b;
    try {
        b = sistema::Blocco::prendi(p, PAZIENZA);
    } catch (const sistema::ErroreSistema& e) {
        if (auto o = ostacolo_di(e)) {
            // Il file di blocco non si crea o non si apre perché la cartella non si scrive:
            // il messaggio nomina la cartella e dice che cosa fare, come la sonda di
            // scrittura (il file di blocco è nostro, il giocatore non lo conosce).
            if (o->motivo == sistema::Negazione::permessi ||
                o->motivo == sistema::Negazione::sola_lettura) {
                o->percorso = data;
                o->cartella = true;
            }
            rifiuta_ostacolo(*o);
        }
        if (e.code() == std::errc::is_a_directory ||
            e.code() == std::errc::too_many_symbolic_link_levels)
            throw Rifiuto(
                TipoRifiuto::altro,
                testo::formatta("nella cartella dei dati del gioco c'e' una cartella (o un "
                                "collegamento) con il nome del mio file di blocco (%s): non l'ho "
                                "fatta io e non la tolgo. Spostala altrove e riprova.",
                                BLOCCO));
        throw;
    }
    if (!b) throw Rifiuto(TipoRifiuto::occupato, testo_occupata());
    return std::move(*b);
}

}  // namespace

Sessione apri(const fs::path& data, Azione azione, const Racconta& racconta, const File& file) {
    segna_accanto();
    // Il blocco prima di ogni scrittura e di ogni riparazione: chi lo tiene è solo.
    file.annuncia(Operazione::scrivi, percorso(data, Voce::blocco));
    auto stato = std::make_unique<Sessione::Stato>(data, prendi_blocco(data), file);
    // Le cartelle temporanee della catena lasciate da esecuzioni uccise: le toglie ogni
    // esecuzione che scrive, non solo quella che ne crea una nuova (mai quelle di un vivo).
    comune::togli_temporanee_finite();
    if (const auto o = prova_scrittura(data, file, &stato->collegamenti)) rifiuta_ostacolo(*o);
    const auto tolti = togli_avanzi(data, file);
    if (!tolti.empty() && racconta)
        racconta(
            testo::formatta("Ho tolto %d file temporanei lasciati da un'esecuzione interrotta.",
                            static_cast<int>(tolti.size())));
    if (azione == Azione::solo_verifica) {
        if (lavoro_interrotto(data))
            throw Rifiuto(
                TipoRifiuto::altro,
                "una scrittura dei file del gioco e' rimasta a meta': la ripara la "
                "prossima installazione o disinstallazione. Per ora non verifico niente.");
    } else if (auto rifiuto = prepara_cartella_dati(data, racconta, file)) {
        throw Rifiuto(TipoRifiuto::altro, *rifiuto);
    }
    return Sessione(std::move(stato));
}

// --- lo spazio ---

Spazio spazio_per(const Sessione& s, Azione azione, bool copie_da_fare) {
    const fs::path& data = s.data();
    std::uintmax_t contenitori = 0;
    std::uintmax_t copie = 0;
    for (const auto& c : CONTENITORI) {
        contenitori += misura(data / sistema::percorso_da_utf8(std::string(c)));
        copie += misura(percorso(data, Voce::copia, c));
    }
    std::uintmax_t accanto = 0;
    for (const auto& n : ACCANTO) accanto += misura(data / sistema::percorso_da_utf8(n));
    const std::uintmax_t resources = misura(data / "resources.assets");
    // Le "prima" sono collegamenti; senza collegamenti sono copie dei contenitori.
    const std::uintmax_t prima = s.collegamenti() ? 0 : contenitori;
    // Un margine per ciò che non si misura prima (il giornale, il marcatore, i contenitori
    // ricostruiti un poco più lunghi degli originali).
    const std::uintmax_t margine = 4u * 1000 * 1000 + contenitori / 20;

    Spazio r;
    if (azione == Azione::disinstalla) {
        r.servono = copie + prima + margine;
    } else {
        // La cartella di lavoro: due file cotti grandi quanto resources.assets e, senza
        // collegamenti, le copie dei contenitori e dei file accanto.
        const std::uintmax_t lavoro =
            2 * resources + (s.collegamenti() ? 0 : contenitori + accanto) + margine;
        const std::uintmax_t scrittura =
            azione == Azione::solo_verifica
                ? 0
                : (copie_da_fare ? contenitori : 0) + contenitori + prima + margine;
        r.servono = std::max(lavoro, scrittura);
    }
    // Un disco che non risponde non ferma l'azione: lo dirà la scrittura, se si riempie.
    r.liberi = sistema::spazio_libero(data).value_or(static_cast<std::uintmax_t>(-1));
    return r;
}

void controlla_spazio(const Sessione& s, Azione azione, bool copie_da_fare) {
    const Spazio sp = spazio_per(s, azione, copie_da_fare);
    if (sp.liberi >= sp.servono) return;
    throw Rifiuto(
        TipoRifiuto::spazio,
        testo::formatta("servono circa %s MB liberi sul disco di %s, ne trovo %s: "
                        "libera spazio e riprova. Non ho toccato niente.",
                        mb(sp.servono, true), tra_virgolette(s.data()), mb(sp.liberi, false)));
}

std::string testo_disco_pieno(const fs::path& data) {
    return testo::formatta(
        "il disco di %s si e' riempito mentre scrivevo (forse un altro programma ci sta "
        "scrivendo): il gioco e' rimasto com'era. Libera spazio e riprova.",
        tra_virgolette(data));
}

// --- la vista ---

Vista guarda(const fs::path& data) {
    Vista v;
    v.occupata = occupata(data);
    v.lavoro_interrotto = lavoro_interrotto(data);
    // Mentre un'altra esecuzione scrive, aprire i contenitori per la domanda sui diritti
    // intralcerebbe le sue sostituzioni (Windows): la domanda aspetta la sua fine.
    if (!v.occupata) {
        try {
            v.ostacolo = prova_scrittura_in_lettura(data);
        } catch (...) {
        }
    }
    return v;
}

}  // namespace installer::cartella_dati
