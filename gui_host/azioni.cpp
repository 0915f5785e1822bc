/*
 * Answers the operations the page asks for: chiama() turns a name and JSON arguments into a call
 * on Api, and the reply goes back as JSON. State requests end in _stato(), which combines
 * gui.json, the chosen folder, the marker files and the adapter's opinion. An action goes through
 * _esegui_con(), which opens a log section, runs _lavora() on its own thread inside
 * _senza_fughe(), waits for it, closes the section and returns the outcome. _lavora() then chooses
 * between the demo, a typed adapter and a plain one. The last refusal, the count of running
 * actions and the replaceable settings are process-wide, each behind a mutex.
 */
#include "gui_host/azioni.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gui_host/amministratore.h"
#include "gui_host/finestra.h"
#include "gui_host/registro.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/libreria.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"

namespace gui_host {
namespace {

namespace fs = std::filesystem;
using installa_gui::Avvisi;

// Guards apertura() and pausa_demo(). The object is allocated once and not destroyed, so a thread
// still running while the process exits finds it alive; the other accessors of this kind work the
// same way.
std::mutex& serratura_seam() {
    static auto* s = new std::mutex;
    return *s;
}
std::function<void(std::string_view)>& apertura() {
    static auto* a = new std::function<void(std::string_view)>;
    return *a;
}
std::chrono::milliseconds& pausa_demo() {
    static auto* p = new std::chrono::milliseconds(450);
    return *p;
}

Json esito(bool ok, std::string messaggio) {
    Json r = Json::object();
    r["ok"] = ok;
    r["messaggio"] = std::move(messaggio);
    return r;
}

// Without a %s the text comes back untouched, doubled percent signs included. With one, "100%% in
// %s" and the value "D:/a%%b" give "100% in D:/a%%b": the inserted value is not scanned again, so
// percent signs in a path survive.
std::string con_segnaposto(const std::string& testo, std::string_view valore) {
    const auto p = testo.find("%s");
    if (p == std::string::npos) return testo;
    // Come l'operatore % di un testo con un solo %s: gli altri "%%" diventano "%".
    std::string r;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == '%' && i + 1 < testo.size()) {
            if (testo[i + 1] == 's') {
                r += valore;
                ++i;
                continue;
            }
            if (testo[i + 1] == '%') {
                r += '%';
                ++i;
                continue;
            }
        }
        r += testo[i];
    }
    return r;
}

// Chiama un'operazione dell'adattatore con l'uscita catturata nel registro; con `cls`
// le righe catturate portano quella classe.
template <typename F>
auto catturando(F&& operazione, std::optional<std::string> cls = std::nullopt) {
    // The capture lasts as long as this local object, so it ends when the operation returns and
    // also when it throws. Lines the caller logs afterwards are outside it.
    Streamer cattura(std::move(cls));
    return operazione();
}

// L'ultimo rifiuto di un'azione, con la cartella su cui è venuto e il quadro dei file di
// allora: la pagina non offre di nuovo un bottone che fallirebbe allo stesso modo, finché i
// file del gioco non cambiano (il negozio li verifica o li aggiorna di nuovo).
struct UltimoRifiuto {
    std::mutex serratura;
    std::optional<std::string> cartella;
    // Empty means that no refusal is remembered.
    std::string tipo;
    // Null means the state of the files could not be read at the time; the refusal is then kept
    // whatever the files look like later.
    Json quadro;
};
UltimoRifiuto& ultimo_rifiuto() {
    static auto* u = new UltimoRifiuto;
    return *u;
}
// Ciò che della situazione tipizzata dice com'erano i file: se cambia, il rifiuto di allora
// non vale più.
Json quadro_di(const Json& sit) {
    // Four values in a fixed order, with null for a missing one, so two pictures can be compared
    // position by position. A situation holding only provenienza "inglese" gives [null, "inglese",
    // null, null].
    Json q = Json::array();
    for (const char* k : {"edizione", "provenienza", "installata", "versione_installata"})
        q.push_back(sit.is_object() && sit.contains(k) ? sit[k] : Json(nullptr));
    return q;
}
void ricorda_rifiuto(const std::optional<std::string>& cartella, const std::string& tipo,
                     Json quadro = nullptr) {
    // There is room for one refusal: a new one replaces the old even if it concerns another
    // folder, and an empty `tipo` clears it.
    auto& u = ultimo_rifiuto();
    std::lock_guard<std::mutex> c(u.serratura);
    u.cartella = cartella;
    u.tipo = tipo;
    u.quadro = std::move(quadro);
}
Json rifiuto_ricordato(const std::optional<std::string>& cartella, const Json& sit) {
    auto& u = ultimo_rifiuto();
    std::lock_guard<std::mutex> c(u.serratura);
    if (u.tipo.empty() || u.cartella != cartella) return nullptr;
    // The comparison needs both sides. If the adapter could not describe the situation now, or
    // could not do so at the time of the refusal, the refusal still stands.
    if (!u.quadro.is_null() && sit.is_object() && quadro_di(sit) != u.quadro) return nullptr;
    return u.tipo;
}

// Lo stato dalla situazione tipizzata dell'adattatore (contratto.h): nessuna parola di
// nessuna frase decide.
struct DaSituazione {
    bool mancante = false;
    std::string stato = "non";
    Json diritti = nullptr;
};
DaSituazione da_situazione(const Json& sit, bool installata) {
    DaSituazione r;
    const auto testo = [&](const char* k) {
        const auto v = sit.find(k);
        return v != sit.end() && v->is_string() ? v->get<std::string>() : std::string();
    };
    const auto vero = [&](const char* k) {
        const auto v = sit.find(k);
        return v != sit.end() && v->is_boolean() && v->get<bool>();
    };
    const auto confronto = sit.find("confronto_versioni");
    // A missing or non-integer comparison counts as 0, which leads to plain "installata". A
    // positive value means the installed version is ahead of the package, a negative one that the
    // package is ahead.
    const int versioni =
        confronto != sit.end() && confronto->is_number_integer() ? confronto->get<int>() : 0;
    const std::string provenienza = testo("provenienza");
    // A marker file left beside files that are English again does not count as an installation.
    // This has to come before `mancante` is computed, so that an error reported by the adapter is
    // not hidden by the leftover marker.
    if (installata && provenienza == "inglese") installata = false;
    r.mancante = !installata && sit.contains("errore") && sit["errore"].is_string();
    // The order is the priority, and the first match wins. With the marker present, provenienza
    // "mista" and a comparison of -1, the result is "aggiornata_in_parte", not
    // "aggiornamento_disponibile". "occupata" and "superata" do not depend on the marker.
    if (vero("occupata"))
        r.stato = "occupata";
    else if (installata && provenienza == "mista")
        r.stato = "aggiornata_in_parte";
    else if (vero("superata"))
        r.stato = "da_reinstallare";
    else if (installata && versioni > 0)
        r.stato = "piu_recente";
    else if (installata && versioni < 0)
        r.stato = "aggiornamento_disponibile";
    else if (installata)
        r.stato = "installata";
    else if (testo("edizione") == "sconosciuta")
        r.stato = "aggiornabile";
    const auto d = sit.find("diritti");
    // A missing game gets no rights entry. Where the adapter leaves the details out,
    // `amministratore` becomes false and `motivo` becomes "permessi".
    if (!r.mancante && d != sit.end() && d->is_object() && (*d)["messaggio"].is_string()) {
        r.diritti = Json::object();
        r.diritti["messaggio"] = (*d)["messaggio"];
        r.diritti["amministratore"] = (*d).value("amministratore", false);
        r.diritti["motivo"] = (*d).value("motivo", "permessi");
    }
    return r;
}

const Json& configurazione_o_guasto(const std::shared_ptr<const Json>& cfg) {
    // The reference points into the object owned by `cfg`, so the caller must keep that pointer
    // for as long as it uses the result; _stato() holds it in cfg_ptr.
    if (!cfg) throw ErroreValore("la configurazione del gioco non è stata letta");
    return *cfg;
}

std::vector<std::string> marcatori(const Json& cfg) {
    // Accepts one name or a list; list entries that are not strings are skipped. A missing or null
    // key throws, while an empty list is accepted and means that no file can mark the game as
    // installed.
    const auto m = cfg.find("marcatore_installata");
    if (m == cfg.end() || m->is_null())
        throw ErroreValore(
            "gui.json non dice quale file segna la traduzione installata "
            "(«marcatore_installata»)");
    if (m->is_string()) return {m->get<std::string>()};
    std::vector<std::string> nomi;
    if (m->is_array())
        for (const auto& n : *m)
            if (n.is_string()) nomi.push_back(n.get<std::string>());
    return nomi;
}

bool contiene(const std::string& testo, std::string_view parola) {
    return testo.find(parola) != std::string::npos;
}

// Le azioni avviate da Api::esegui e non ancora chiuse nel registro.
struct AzioniInCorso {
    std::mutex serratura;
    std::condition_variable segnale;
    int quante = 0;
};
AzioniInCorso& in_corso() {
    static auto* a = new AzioniInCorso;
    return *a;
}

// Conta un'azione per tutta la sua durata, chiusura del registro compresa.
class AzioneContata {
  public:
    AzioneContata() {
        std::lock_guard<std::mutex> c(in_corso().serratura);
        ++in_corso().quante;
    }
    ~AzioneContata() {
        {
            // The count changes under the lock, so aspetta_azioni() cannot miss the change between
            // its check and its sleep. The notification comes after the lock is released, which
            // lets the woken thread take it at once.
            std::lock_guard<std::mutex> c(in_corso().serratura);
            --in_corso().quante;
        }
        in_corso().segnale.notify_all();
    }
    AzioneContata(const AzioneContata&) = delete;
    AzioneContata& operator=(const AzioneContata&) = delete;
};

const std::string& argomento_testo(const Json& argomenti, std::string_view operazione) {
    // Expects an array such as ["installa"]. The returned reference points into `argomenti`, which
    // must outlive its use.
    if (!argomenti.is_array() || argomenti.size() != 1 || !argomenti[0].is_string())
        throw ErroreValore(std::string(operazione) + " vuole un solo argomento di testo");
    return argomenti[0].get_ref<const std::string&>();
}

// Il membro "diritti" del record dello stato. Un guasto dell'adattatore qui non arriva
// alla pagina: vale come "non si sa" (null), e l'azione dirà il suo.
Json diritti(const installa_gui::Adattatore& mod, const std::optional<std::string>& cartella) {
    // Used for adapters that are not typed. Null covers three cases: no such check, no complaint,
    // and a check that failed.
    if (!mod.controlla_diritti) return nullptr;
    try {
        Avvisi avvisi;
        const auto testo = mod.controlla_diritti(cartella, avvisi);
        if (!testo) return nullptr;
        Json d = Json::object();
        d["messaggio"] = *testo;
        bool amministratore = false;
        // The need for administrator rights arrives as a notice equal to a fixed constant; it
        // becomes a flag and its text is not passed on.
        for (const auto& a : avvisi)
            if (a == installa_gui::DIRITTI_AMMINISTRATORE) amministratore = true;
        d["amministratore"] = amministratore;
        return d;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

std::string html_sicuro(std::string_view testo) {
    std::string r;
    r.reserve(testo.size());
    // One pass over the source characters, so the ampersands it adds are not escaped again, but
    // text that was already escaped would be. UTF-8 multibyte characters pass through unchanged,
    // since none of their bytes equals one of the five characters.
    for (char c : testo) {
        switch (c) {
            case '&':
                r += "&amp;";
                break;
            case '<':
                r += "&lt;";
                break;
            case '>':
                r += "&gt;";
                break;
            case '"':
                r += "&quot;";
                break;
            case '\'':
                r += "&#39;";
                break;
            default:
                r += c;
        }
    }
    return r;
}

std::string _fatto() {
    const auto cfg = configurazione();
    // An absent configuration, or a `messaggio_fatto` that is missing, empty or not a string,
    // falls back to the standard text. The demo of an installation ends with this message too.
    if (cfg && cfg->is_object()) {
        const auto m = cfg->find("messaggio_fatto");
        if (m != cfg->end() && m->is_string() && !m->get_ref<const std::string&>().empty())
            return _t("prefisso_fatto") + m->get<std::string>();
    }
    return _t("fatto");
}

std::string _interrotto() {
    return con_segnaposto(_t("interrotto"), sistema::percorso_utf8(percorso_registro()));
}

namespace {

// I membri del record dello stato dopo "diritti": le versioni (dalla situazione
// tipizzata, null senza), l'ultimo rifiuto su questa cartella e dove mandare il
// resoconto (gui.json, "recapito_resoconto").
void aggiungi_tipizzati(Json& r, const Json& sit, const std::optional<std::string>& cartella) {
    // Lets strings through and turns everything else into null. Because these members are added on
    // each return path of _stato(), the page finds the same keys whether the adapter is typed,
    // plain or not consulted.
    const auto membro = [&](const char* k) {
        if (!sit.is_object()) return Json(nullptr);
        const auto v = sit.find(k);
        return v != sit.end() && v->is_string() ? *v : Json(nullptr);
    };
    r["versione_installata"] = membro("versione_installata");
    r["versione_pacchetto"] = membro("versione_pacchetto");
    r["ultimo_rifiuto"] = rifiuto_ricordato(cartella, sit);
    const auto cfg = configurazione();
    Json recapito = nullptr;
    if (cfg && cfg->is_object()) {
        const auto v = cfg->find("recapito_resoconto");
        if (v != cfg->end() && v->is_string() && !v->get_ref<const std::string&>().empty())
            recapito = *v;
    }
    r["recapito_resoconto"] = recapito;
}

}  // namespace

Json _stato() {
    const auto cfg_ptr = configurazione();
    const Json& cfg = configurazione_o_guasto(cfg_ptr);
    const std::optional<std::string> cartella = gioco();

    const auto nome = cfg.find("nome");
    if (nome == cfg.end() || !nome->is_string())
        throw ErroreValore("gui.json non dice il nome del gioco («nome»)");
    auto testo_o_vuoto = [&](const char* chiave) {
        const auto v = cfg.find(chiave);
        return v != cfg.end() && v->is_string() ? v->get<std::string>() : std::string();
    };

    Json r = Json::object();
    r["nome"] = nome->get<std::string>();
    r["sviluppatore"] = testo_o_vuoto("sviluppatore");
    r["versione"] = testo_o_vuoto("versione");
    const auto img = immagine();
    r["immagine"] = img ? Json(*img) : Json(nullptr);
    r["registro"] = sistema::percorso_utf8(percorso_registro());
    const auto testi = cfg.find("testi");
    r["testi"] = testi != cfg.end() && testi->is_object() ? *testi : Json::object();

    // No folder gives a null `percorso` and is not "missing"; an empty string is not missing
    // either. A path that names no existing folder is kept in `percorso` and marked missing, so
    // the page can show which one was not found.
    if (!cartella || cartella->empty() ||
        !sistema::e_cartella(sistema::percorso_da_utf8(*cartella))) {
        r["percorso"] = cartella ? Json(*cartella) : Json(nullptr);
        r["mancante"] = cartella.has_value() && !cartella->empty();
        r["stato"] = "non";
        r["diritti"] = nullptr;
        aggiungi_tipizzati(r, nullptr, cartella);
        return r;
    }

    const fs::path dir = sistema::percorso_da_utf8(*cartella);
    bool installata = false;
    // One existing marker is enough. The markers are read only once there is a real folder, so a
    // gui.json without them passes until a game folder is set and throws from then on.
    for (const auto& m : marcatori(cfg)) {
        if (sistema::e_file(dir / sistema::percorso_da_utf8(m))) {
            installata = true;
            break;
        }
    }
    bool mancante = false;
    bool aggiornabile = false;
    bool superata = false;
    const auto mod = adattatore();
    if (mod && mod->tipizzato()) {
        std::optional<Json> sit;
        try {
            sit = mod->situazione(cartella);
        } catch (...) {
            // Come il giudizio dell'adattatore: mai alla pagina come guasto.
        }
        // When the adapter throws or gives no object, the marker file alone decides between
        // "installata" and "non", and the game is not called missing.
        const DaSituazione d =
            sit && sit->is_object()
                ? da_situazione(*sit, installata)
                : DaSituazione{false, installata ? "installata" : "non", nullptr};
        r["percorso"] = *cartella;
        r["mancante"] = d.mancante;
        r["stato"] = d.stato;
        r["diritti"] = d.diritti;
        aggiungi_tipizzati(r, sit ? *sit : Json(nullptr), cartella);
        return r;
    }
    if (mod && mod->controlla_gioco) {
        try {
            Avvisi avvisi;
            const auto errore = mod->controlla_gioco(cartella, avvisi);
            // Checked before the notices are read, while `installata` still reflects the marker.
            // If a notice then withdraws the installation, the error does not turn the game into a
            // missing one.
            if (!installata && errore && !errore->empty()) mancante = true;
            for (const auto& a : avvisi) {
                // A plain adapter speaks only in sentences, so the state hangs on these fragments,
                // compared in lower case: rewording a notice in an adapter can change the state.
                // Order counts as well, because once a notice has cleared `installata`, a later
                // "dopo l'installazione" has no effect.
                const std::string m = testo::minuscolo(a);
                // Con il marcatore: i file del gioco non portano più la traduzione.
                if (installata && contiene(m, "dopo l'installazione")) superata = true;
                if (installata && contiene(m, "non e' piu' installata")) installata = false;
                if (contiene(m, "aggiorn") || contiene(m, "non sono quelli")) aggiornabile = true;
            }
        } catch (...) {
            // Il giudizio dell'adattatore non arriva mai alla pagina come guasto.
        }
    }
    r["percorso"] = *cartella;
    r["mancante"] = mancante;
    // `superata` comes first because it may have been set before another notice cleared
    // `installata`.
    r["stato"] = superata       ? "da_reinstallare"
                 : installata   ? "installata"
                 : aggiornabile ? "aggiornabile"
                                : "non";
    r["diritti"] = mancante || !mod ? Json(nullptr) : diritti(*mod, cartella);
    aggiungi_tipizzati(r, nullptr, cartella);
    return r;
}

Json Api::info() const {
    // The search runs while no folder is set, so one already given or picked is kept. If nothing
    // is found, the next call searches again.
    if (!gioco()) {
        const auto mod = adattatore();
        if (mod && mod->trova_gioco) imposta_gioco(mod->trova_gioco());
    }
    return _stato();
}

Json Api::scegli_cartella() const {
    std::vector<std::string> scelte;
    try {
        const auto finestra = _finestra();
        if (finestra && finestra->scegli_cartella) scelte = finestra->scegli_cartella();
    } catch (...) {
        scelte.clear();
    }
    // A cancelled dialog, a missing window and a dialog that failed all give null, and the folder
    // chosen earlier stays. A picked folder is stored unchecked; _stato() then says whether a game
    // is there.
    if (scelte.empty() || scelte.front().empty()) return Json(nullptr);
    imposta_gioco(scelte.front());
    return _stato();
}

bool Api::apri(std::string_view url) const {
    try {
        // Solo indirizzi web puliti: niente credenziali, controlli o caratteri
        // bidirezionali che l'apritore o la persona leggerebbero diversamente.
        if (!testo::indirizzo_da_aprire(url)) return true;
        std::function<void(std::string_view)> a;
        {
            // The function is copied under the lock and called outside it, so it can itself call
            // imposta_apertura_indirizzi() without blocking on the same mutex.
            std::lock_guard<std::mutex> c(serratura_seam());
            a = apertura();
        }
        if (a)
            a(url);
        else
            sistema::apri_nel_browser(url);
    } catch (...) {
    }
    return true;
}

Json _demo(std::string_view azione) {
    std::chrono::milliseconds pausa;
    {
        // Copied once, so the lock is not held while the lines sleep; a pause changed midway
        // applies from the next demo.
        std::lock_guard<std::mutex> c(serratura_seam());
        pausa = pausa_demo();
    }
    auto recita = [&](std::initializer_list<const char*> righe) {
        for (const char* riga : righe) {
            _log(riga);
            std::this_thread::sleep_for(pausa);
        }
    };
    if (azione == "disinstalla") {
        recita({"Controllo le copie di sicurezza…", "Le impronte combaciano.",
                "Rimetto i file originali…", "(demo: nessun file è stato toccato)"});
        return esito(true, "<b>Fatto.</b> Il gioco è tornato com'era.");
    }
    recita({"Cerco il gioco… trovato.", "Costruisco la traduzione dai tuoi file…",
            "Rileggo quello che ho costruito, per controllo…",
            "Copia di sicurezza degli originali…", "Scrivo i file tradotti…",
            "(demo: nessun file è stato toccato)"});
    return esito(true, _fatto());
}

namespace {

// _lavora con un adattatore tipizzato: gli stessi passi e le stesse righe, ma il
// racconto del motore e gli avvisi del controllo vanno nei dettagli della pagina (e
// tutti nel file), l'avanzamento alla barra, e l'esito porta il genere del rifiuto.
Json lavora_tipizzato(std::string_view azione, const installa_gui::Adattatore& mod,
                      const std::optional<std::string>& cartella) {
    // The adapter reports the kind of a refusal as a fact while it works; other facts move the
    // progress bar. If it returns an error without having named a kind, "imprevisto" remains. The
    // callback refers to this local, so it is valid only while this function runs.
    std::string genere = "imprevisto";
    const installa_gui::Fatti fatti = [&](const installa_gui::Fatto& f) {
        if (f.is_object() && f.contains("rifiuto") && f["rifiuto"].is_string())
            genere = f["rifiuto"].get<std::string>();
        else
            _avanzamento(f);
    };
    const std::string dettaglio = "dettaglio";
    auto concludi = [&](const std::optional<std::string>& errore, std::string fatto) {
        Json r;
        if (errore) {
            // Il testo del motore va nei dettagli (e nel file); nel registro della pagina
            // il rifiuto si dice con il titolo della pagina, dal suo genere.
            _log(*errore, dettaglio);
            // The message is HTML with its own markup, so the adapter's text is escaped before it
            // is appended; the log line above receives it raw.
            r = esito(false, _t("non_fatto") + html_sicuro(*errore));
            // An error whose kind is "nessuno" would contradict itself, so it becomes "altro".
            if (genere == "nessuno") genere = "altro";
            r["rifiuto"] = genere;
            Json quadro = nullptr;
            try {
                // The picture is taken after the failed attempt, so whatever the attempt itself
                // changed is already in it and does not cancel the refusal at the next _stato().
                if (const auto sit = mod.situazione(cartella)) quadro = quadro_di(*sit);
            } catch (...) {
                // Senza il quadro il rifiuto vale finché un'azione non riesce.
            }
            ricorda_rifiuto(cartella, genere, std::move(quadro));
        } else {
            r = esito(true, std::move(fatto));
            r["rifiuto"] = nullptr;
            // A success clears the remembered refusal, whichever folder it concerned.
            ricorda_rifiuto(cartella, "");
        }
        // Il resoconto no: lo aggiunge chi chiude la sezione, dopo la riga ESITO (dentro
        // quella riga ripeterebbe la sezione intera nel file).
        return r;
    };
    if (azione == "disinstalla") {
        _log(_t("log_ripristino"));
        const auto errore =
            catturando([&] { return mod.disinstalla_tipizzata(cartella, fatti); }, dettaglio);
        return concludi(errore, _t("disinstallata"));
    }
    Avvisi avvisi;
    if (mod.controlla_gioco) {
        const auto errore =
            catturando([&] { return mod.controlla_gioco(cartella, avvisi); }, dettaglio);
        for (const auto& a : avvisi) _log(_t("attenzione") + a, dettaglio);
        if (errore) {
            // The check is not given the `fatti` callback and so cannot name a kind; its refusals
            // are filed as "altro".
            genere = "altro";
            return concludi(errore, "");
        }
    }
    _log(_t("log_costruisco"));
    // Check and installation append to the same list. With two notices after the check and three
    // after the installation, the loop below logs just the one at index 2. Those of the check went
    // to the details, while these go to the main log.
    const std::size_t mostrati = avvisi.size();
    const auto errore =
        catturando([&] { return mod.installa_tipizzata(cartella, avvisi, fatti); }, dettaglio);
    // Logged before the result is examined, so notices from an installation that ended in an error
    // are not lost.
    for (std::size_t i = mostrati; i < avvisi.size(); ++i) _log(_t("attenzione") + avvisi[i]);
    return concludi(errore, _fatto());
}

}  // namespace

Json _lavora(std::string_view azione) {
    // Comes before the folder and the adapter are read, so the demo works with neither of them.
    if (demo()) return _demo(azione);
    const std::optional<std::string> cartella = gioco();
    const auto mod = adattatore();
    if (!mod) throw ErroreValore("nessun adattatore del gioco è stato caricato");

    // The refusal of a plain adapter: the raw text goes to the log and an escaped copy into the
    // message. It carries no `rifiuto` member, and the refusal is not remembered for the page.
    auto rifiuto = [](const std::string& errore) {
        _log(errore, "err");
        return esito(false, _t("non_fatto") + html_sicuro(errore));
    };
    if (mod->tipizzato()) return lavora_tipizzato(azione, *mod, cartella);

    if (azione == "disinstalla") {
        _log(_t("log_ripristino"));
        const auto errore = catturando([&] { return mod->disinstalla(cartella); });
        if (errore) return rifiuto(*errore);
        return esito(true, _t("disinstallata"));
    }

    // "reinstalla" takes this path as well; it differs from "installa" in the name given to the
    // log section, not in the steps.
    Avvisi avvisi;
    if (mod->controlla_gioco) {
        const auto errore = catturando([&] { return mod->controlla_gioco(cartella, avvisi); });
        for (const auto& a : avvisi) _log(_t("attenzione") + a);
        if (errore) return rifiuto(*errore);
    }
    _log(_t("log_costruisco"));
    const std::size_t mostrati = avvisi.size();
    const auto errore = catturando([&] { return mod->installa(cartella, avvisi); });
    for (std::size_t i = mostrati; i < avvisi.size(); ++i) _log(_t("attenzione") + avvisi[i]);
    if (errore) return rifiuto(*errore);
    return esito(true, _fatto());
}

std::optional<Json> _senza_fughe(const std::function<std::optional<Json>()>& lavoro,
                                 bool* imprevisto) {
    // The flag separates a job that threw from one that returned a refusal, since both outcomes
    // have `ok` false.
    if (imprevisto) *imprevisto = false;
    try {
        return lavoro();
    } catch (const std::exception& e) {
        const auto guasto = std::current_exception();
        if (imprevisto) *imprevisto = true;
        // Writing to the log may fail too; that second failure is dropped so that the caller still
        // gets an outcome for the first.
        try {
            _log(installa_gui::tipo_guasto(e) + ": " + e.what(), "err");
            _log(installa_gui::resoconto_guasto(guasto), "err");
        } catch (...) {
        }
        return esito(false, _t("imprevisto"));
    } catch (...) {
        // Something thrown that is not a std::exception has no type or text to print, so the
        // person gets the "interrupted" message with the path of the log.
        const auto guasto = std::current_exception();
        if (imprevisto) *imprevisto = true;
        try {
            _log("interruzione: l'azione si è fermata senza un guasto ordinario", "err");
            _log(installa_gui::resoconto_guasto(guasto), "err");
        } catch (...) {
        }
        return esito(false, _interrotto());
    }
}

Json _esegui_con(std::string_view azione, const std::function<std::optional<Json>()>& lavoro) {
    // Declared first and therefore destroyed last: the action still counts while its log section
    // is being closed, and aspetta_azioni() waits for that too.
    const AzioneContata contata;
    struct Condiviso {
        std::mutex serratura;
        std::condition_variable segnale;
        bool finito = false;
        std::optional<Json> esito;
    };
    // Shared ownership, because the detached thread may still be releasing the mutex when this
    // function has already seen `finito` and returned.
    auto condiviso = std::make_shared<Condiviso>();

    // Opened before the thread starts, so that the first lines of the job fall inside the section.
    _apri_registro(azione);
    bool avviato = false;
    try {
        std::thread([condiviso, lavoro] {
            std::optional<Json> risultato;
            try {
                risultato = _senza_fughe(lavoro);
            } catch (...) {
                risultato.reset();
            }
            // Ultimo atto del filo, qualunque cosa sia successa.
            std::lock_guard<std::mutex> c(condiviso->serratura);
            condiviso->esito = std::move(risultato);
            condiviso->finito = true;
            condiviso->segnale.notify_all();
        }).detach();
        // Creating a thread can throw; the flag then stays false and the wait below, which nobody
        // would end, is skipped.
        avviato = true;
    } catch (...) {
    }
    std::optional<Json> r;
    if (avviato) {
        std::unique_lock<std::mutex> c(condiviso->serratura);
        // The predicate covers a job that finished before the wait began, as well as spurious
        // wakeups.
        condiviso->segnale.wait(c, [&] { return condiviso->finito; });
        r = std::move(condiviso->esito);
    }
    // An empty result means that the thread did not start, that the job gave no outcome, or that
    // even _senza_fughe() threw. The three cases are reported as an interruption.
    const Json lavoro_esito = r ? std::move(*r) : esito(false, _interrotto());
    // I membri del record, poi i nuovi: il genere del rifiuto (per un guasto, "imprevisto"
    // se l'adattatore è tipizzato) e, dopo la chiusura, il resoconto della sezione.
    Json finale = Json::object();
    finale["ok"] = lavoro_esito.value("ok", false);
    finale["messaggio"] = lavoro_esito.value("messaggio", std::string());
    finale["registro"] = sistema::percorso_utf8(percorso_registro());
    const auto mod = adattatore();
    // A typed adapter's own value is copied, null on success included. A failure without one, such
    // as an exception that skipped `concludi`, becomes "imprevisto". A successful demo gets no
    // such member.
    if (lavoro_esito.contains("rifiuto"))
        finale["rifiuto"] = lavoro_esito["rifiuto"];
    else if (mod && mod->tipizzato() && !finale["ok"].get<bool>())
        finale["rifiuto"] = "imprevisto";
    // The section is closed with the record as it stands, and the report is read back afterwards,
    // so it contains the closing lines.
    _chiudi_registro(finale);
    finale["resoconto"] = resoconto_sezione();
    return finale;
}

Json Api::esegui(std::string_view azione) const {
    // `azione` is a view of the caller's text, while the job runs on another thread, so the
    // closure carries its own copy.
    const std::string a(azione);
    return _esegui_con(a, [a]() -> std::optional<Json> { return _lavora(a); });
}

Json chiama(std::string_view operazione, const Json& argomenti) {
    const Api api;
    if (operazione == "info") return api.info();
    if (operazione == "scegli_cartella") return api.scegli_cartella();
    if (operazione == "esegui") {
        // The name is checked before Api::esegui() is called, so ["cancella"] throws without
        // opening a log section. The operations that take no argument ignore whatever is passed to
        // them.
        const std::string& azione = argomento_testo(argomenti, operazione);
        if (azione != "installa" && azione != "reinstalla" && azione != "disinstalla")
            throw ErroreValore("azione sconosciuta: " + azione);
        return api.esegui(azione);
    }
    if (operazione == "apri") return api.apri(argomento_testo(argomenti, operazione));
    if (operazione == "amministratore") return riavvia_come_amministratore();
    throw ErroreValore("operazione sconosciuta: " + std::string(operazione));
}

void aspetta_azioni() {
    // Waits without a time limit and does not stop new actions from starting, so the caller must
    // already have closed the way in.
    std::unique_lock<std::mutex> c(in_corso().serratura);
    in_corso().segnale.wait(c, [] { return in_corso().quante == 0; });
}

void imposta_apertura_indirizzi(std::function<void(std::string_view)> a) {
    // An empty function brings back the default, the system browser.
    std::lock_guard<std::mutex> c(serratura_seam());
    apertura() = std::move(a);
}

void imposta_pausa_demo(std::chrono::milliseconds pausa) {
    std::lock_guard<std::mutex> c(serratura_seam());
    pausa_demo() = pausa;
}

}  // namespace gui_host
