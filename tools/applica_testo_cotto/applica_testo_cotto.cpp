#include "tools/applica_testo_cotto/applica_testo_cotto.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/asset/formato.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"
#include "tools/comune/comune.h"
#include "tools/gerarchia/gerarchia.h"
#include "tools/serializzato/serializzato.h"

namespace applica_testo_cotto {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr std::int32_t CLASSE_FONT = 128;
// Quanti elementi mostrano i messaggi degli elenchi.
constexpr std::size_t PRIMI_SEI = 6;
constexpr std::size_t PRIMI_OTTO = 8;
// Le colonne che il passo legge.
constexpr std::array<std::string_view, 6> COLONNE = {"chiave", "testo",   "it",
                                                     "classe", "oggetto", "contenitore"};

std::string u(const fs::path& p) {
    return sistema::percorso_utf8(p);
}

// Il valore di una colonna (vuoto se la riga non la ha).
const std::string& campo(const Riga& r, const std::string& nome) {
    static const std::string vuoto;
    auto it = r.find(nome);
    return it == r.end() ? vuoto : it->second;
}

// Uno spazio bianco: i separatori Unicode e i caratteri di controllo che fanno spazio.
bool spazio(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85) return true;
    auto k = testo::categoria(c);
    return k == testo::Categoria::Zs || k == testo::Categoria::Zl || k == testo::Categoria::Zp;
}

bool vuoto_o_spazi(const std::string& s) {
    for (char32_t c : testo::decodifica_tollerante(s))
        if (!spazio(c)) return false;
    return true;
}

// m_text di un albero, o vuoto quando manca (o non è un testo).
std::string m_text(const json& albero) {
    auto it = albero.find("m_text");
    return it != albero.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

std::int64_t pid_riferimento(const json& albero, const char* nome) {
    auto it = albero.find(nome);
    if (it == albero.end() || !it->is_object()) return 0;
    auto p = it->find("m_PathID");
    return p != it->end() && p->is_number_integer() ? p->get<std::int64_t>() : 0;
}

// I caratteri come "U+%04X" separati da spazi.
std::string punti(const std::vector<char32_t>& cc) {
    std::string s;
    for (char32_t c : cc) {
        if (!s.empty()) s += ' ';
        s += testo::formatta("U+%04X", static_cast<std::uint32_t>(c));
    }
    return s;
}

bool e_testo(std::string_view classe) {
    return std::find(gerarchia::CLASSI_TESTO.begin(), gerarchia::CLASSI_TESTO.end(), classe) !=
           gerarchia::CLASSI_TESTO.end();
}

bool e_localizzatore(std::string_view classe) {
    return std::find(gerarchia::CLASSI_LOCALIZZA.begin(), gerarchia::CLASSI_LOCALIZZA.end(),
                     classe) != gerarchia::CLASSI_LOCALIZZA.end();
}

// Un componente toccato.
struct Toccato {
    std::int64_t path_id = 0;
    std::string vecchio;
    std::string resa;
    std::string oggetto;
    std::string chiave;
};

}  // namespace

fs::path QUI() {
    return fs::absolute(sistema::cartella_programma());
}

fs::path FRATELLI_PREDEFINITI() {
    return fs::absolute(QUI().parent_path() / "originali");
}

std::vector<Riga> leggi_scheda(const fs::path& percorso) {
    const auto misura = sistema::dimensione_file(percorso);
    if (misura && *misura > MASSIMO_SCHEDA)
        throw ErroreValore(testo::formatta("la scheda %s e' troppo grande (%d byte)", u(percorso),
                                           static_cast<std::int64_t>(*misura)));
    const Byte dati = sistema::leggi_file(percorso);
    const auto righe = testo::leggi_tsv(binario::testo_di(dati));
    std::vector<Riga> uscita;
    if (righe.empty()) return uscita;
    const auto& testa = righe.front();
    uscita.reserve(righe.size() - 1);
    for (std::size_t i = 1; i < righe.size(); ++i) {
        Riga r;
        for (std::size_t k = 0; k < testa.size() && k < righe[i].size(); ++k)
            r.emplace(testa[k], righe[i][k]);
        uscita.push_back(std::move(r));
    }
    return uscita;
}

bool stesso_file(const fs::path& a, const fs::path& b) {
    if (!sistema::esiste(b)) return false;
    try {
        return sistema::stesso_file(a, b);
    } catch (const std::exception&) {
        return u(fs::absolute(a)) == u(fs::absolute(b));
    }
}

int _ferma(Esito* esito, std::string_view cancello, std::string_view messaggio) {
    if (esito) (*esito)["cancello"] = std::string(cancello);
    sistema::stampa(testo::formatta("FERMO (cancello %s): %s", cancello, messaggio));
    return 1;
}

int esegui(const fs::path& ingresso, const fs::path& scheda_p, const fs::path& uscita,
           const fs::path& gioco, const std::optional<fs::path>& fratelli,
           const std::optional<std::string>& inietta, Esito* esito,
           const serializzato::Salvataggio& salvataggio) {
    const fs::path ripiego = fratelli && !fratelli->empty() ? *fratelli : FRATELLI_PREDEFINITI();
    for (const fs::path* p : {&ingresso, &scheda_p})
        if (!sistema::e_file(*p)) {
            sistema::stampa(testo::formatta("FERMO: non trovo %s", u(*p)));
            return 1;
        }
    const std::string nome = u(ingresso.filename());
    auto scheda = leggi_scheda(scheda_p);
    if (scheda.empty() || !scheda.front().count("chiave"))
        return _ferma(esito, "aggancio",
                      testo::formatta("la scheda %s non ha la colonna `chiave`: l'aggancio per "
                                      "path_id vale su una sola edizione. Rilancia:\n"
                                      "       chiavi_testo_cotto --scrivi %s",
                                      u(scheda_p), u(scheda_p)));
    // Colonne mancanti o righe corte: la scheda è sbagliata, prima di aprire alcunché.
    for (auto c : COLONNE) {
        const std::string colonna(c);
        std::size_t senza = 0;
        for (const auto& r : scheda) senza += r.count(colonna) ? 0 : 1;
        if (senza == scheda.size()) {
            sistema::stampa(testo::formatta("FERMO: la scheda %s non ha la colonna `%s`",
                                            u(scheda_p), colonna));
            return 1;
        }
        for (std::size_t i = 0; senza && i < scheda.size(); ++i)
            if (!scheda[i].count(colonna)) {
                sistema::stampa(testo::formatta(
                    "FERMO: la riga %d della scheda %s e' piu' corta dell'intestazione (manca "
                    "`%s`)",
                    static_cast<std::int64_t>(i + 2), u(scheda_p), colonna));
                return 1;
            }
    }
    std::vector<Riga> miei;
    for (auto& r : scheda)
        if (campo(r, "contenitore") == nome) miei.push_back(std::move(r));
    if (miei.empty()) {
        sistema::stampa(testo::formatta("FERMO: la scheda non contiene nessuna riga per %s", nome));
        return 1;
    }
    std::vector<std::size_t> da_scrivere;
    for (std::size_t i = 0; i < miei.size(); ++i)
        if (!vuoto_o_spazi(campo(miei[i], "it"))) da_scrivere.push_back(i);
    if (da_scrivere.empty()) {
        sistema::stampa("FERMO: nessuna riga con una resa italiana nella scheda");
        return 1;
    }
    if (inietta) {
        Riga& r = miei[da_scrivere.front()];
        if (*inietta == "testo")
            r["testo"] += " GUASTO INIETTATO";
        else if (*inietta == "glifo")
            r["it"] += testo::codifica_utf8(std::u32string(1, GLIFO_IMPOSSIBILE));
        else if (*inietta == "chiave")
            r["chiave"] += "/GuastoIniettato[0]";
        else
            throw std::invalid_argument("guasto da iniettare sconosciuto: " + *inietta);
    }
    std::vector<std::string> fuori_classe;
    for (std::size_t i : da_scrivere)
        if (campo(miei[i], "classe") != CLASSE_SCRIVIBILE)
            fuori_classe.push_back(campo(miei[i], "chiave"));
    if (!fuori_classe.empty()) {
        sistema::stampa(testo::formatta("FERMO: %d rese su componenti non classificati `%s`: %s",
                                        static_cast<std::int64_t>(fuori_classe.size()),
                                        CLASSE_SCRIVIBILE,
                                        testo::lista_primi(fuori_classe, PRIMI_SEI)));
        return 1;
    }
    Procura procura = procura_fratelli(ingresso, ripiego);
    if (!procura.da_aprire) {
        if (esito) (*esito)["cancello"] = "fratelli";
        return 1;
    }
    sistema::stampa(testo::formatta("   fratelli del contenitore: %s", procura.nota));
    auto togli = [&] {
        if (auto guasto = comune::pulisci_temporanea(procura.temporanea))
            sistema::stampa("   " + *guasto);
    };
    int risultato = 1;
    try {
        risultato = _applica(*procura.da_aprire, ingresso, uscita, gioco, miei, da_scrivere, esito,
                             salvataggio);
    } catch (...) {
        togli();
        throw;
    }
    togli();
    return risultato;
}

namespace {

// Lo stato di un giro di _applica, che i cancelli si passano in ordine. I membri si
// distruggono al contrario di come sono dichiarati: indice e scena prima del
// contenitore da cui vengono.
struct Giro {
    std::string nome;           // il nome del file d'ingresso, quello del contenitore
    fs::path cartella_rilettura;  // la cartella di letto_da: lì stanno i fratelli veri
    // Il contenitore tiene i byte del file così come li ha letti: sono l'originale, e
    // l'istantanea di ogni oggetto è una vista su di essi (nessuna copia), valida
    // finché il contenitore vive.
    std::unique_ptr<asset::Contenitore> env;
    VistaByte originale;
    serializzato::Istantanea istantanea;
    std::unique_ptr<gerarchia::MappaScena> scena;
    std::unique_ptr<gerarchia::IndiceChiavi> indice;
    // Gli ingressi del controllo dei font.
    CampiFont font;
    json impostazioni = json::object();
    DatiFont ttf;
    // L'aggancio: il path_id di ogni candidato (per indice in `miei`) e per chiave.
    std::vector<std::int64_t> posto;
    std::map<std::string, std::int64_t> collocati;
    std::unordered_map<std::int64_t, std::string> prima;  // m_text al primo sguardo
    std::int64_t differenze = 0;  // candidati non da scrivere che dicono altro
    std::vector<Toccato> toccati;
    Byte rifatto;
    std::int64_t intatti = 0, riletti = 0, invariati = 0;
};

// Apre `letto_da` con il generatore di `gioco`, tiene l'istantanea dei byte di ogni
// oggetto, mappa la scena e raccoglie gli ingressi del controllo dei font. I guasti
// della libreria degli asset passano.
void apri_giro(Giro& g, const fs::path& letto_da, const fs::path& gioco) {
    g.env = asset::Contenitore::apri(letto_da);
    g.env->collega_generatore(comune::generatore(gioco));
    g.originale = g.env->byte_file();
    g.istantanea.reserve(g.env->oggetti().size());
    for (const auto& o : g.env->oggetti()) g.istantanea.emplace(o.path_id(), o.byte_grezzi());

    g.scena = std::make_unique<gerarchia::MappaScena>(gerarchia::mappa(*g.env));
    g.indice = std::make_unique<gerarchia::IndiceChiavi>(gerarchia::per_chiave(g.scena->testi));

    for (auto& o : g.env->oggetti()) {
        if (o.class_id() == CLASSE_FONT) {
            json a = o.leggi_albero();
            auto it = a.find("m_FontData");
            if (it != a.end() && it->is_binary() && !it->get_binary().empty())
                g.ttf.emplace(o.path_id(), Byte(it->get_binary().begin(), it->get_binary().end()));
            else if (it != a.end() && it->is_array() && !it->empty())
                g.ttf.emplace(o.path_id(), it->get<Byte>());
        } else if (o.class_id() == asset::CLASSE_MONOBEHAVIOUR) {
            const std::string* classe = g.scena->classe.trova(o.path_id());
            if (!classe) continue;
            if (*classe == "TMP_FontAsset")
                g.font.emplace(o.path_id(), o.leggi_albero());
            else if (*classe == "TMP_Settings")
                g.impostazioni = o.leggi_albero();
        }
    }
}

// Cancello "aggancio": ogni candidato, per chiave, a esattamente un componente di
// testo; riempie g.posto e g.collocati. Si ferma sul primo che non si aggancia.
int cancello_aggancio(Giro& g, const std::vector<Riga>& miei, Esito* esito) {
    g.posto.assign(miei.size(), 0);
    for (std::size_t i = 0; i < miei.size(); ++i) {
        const std::string& chiave = campo(miei[i], "chiave");
        auto r = gerarchia::risolvi(*g.indice, chiave);
        if (!r.path_id)
            return _ferma(
                esito, "aggancio",
                testo::formatta("la riga %s non si aggancia in %s: %s", chiave, g.nome, r.motivo));
        g.posto[i] = *r.path_id;
        g.collocati[chiave] = *r.path_id;
    }
    return 0;
}

// Cancello "giro-a-vuoto": ogni candidato letto e riscritto senza cambiamenti torna
// identico (e si rimette com'era). Registra in g.prima il m_text di ognuno.
int cancello_giro_a_vuoto(Giro& g, const std::vector<Riga>& miei, Esito* esito) {
    std::vector<std::int64_t> diversi;
    for (std::size_t i = 0; i < miei.size(); ++i) {
        asset::Oggetto* o = g.env->oggetto(g.posto[i]);
        const VistaByte tenuti = o->byte_grezzi();  // quelli del file: restano validi
        json albero = o->leggi_albero();
        g.prima.emplace(g.posto[i], m_text(albero));
        o->scrivi_albero(albero);
        const auto nuovi = o->byte_grezzi();
        if (!std::equal(nuovi.begin(), nuovi.end(), tenuti.begin(), tenuti.end()))
            diversi.push_back(g.posto[i]);
        o->ripristina();
    }
    if (!diversi.empty())
        return _ferma(esito, "giro-a-vuoto",
                      testo::formatta("il giro a vuoto sull'oggetto fallisce su %d componenti: %s",
                                      static_cast<std::int64_t>(diversi.size()),
                                      testo::lista_primi(diversi, PRIMI_SEI)));
    sistema::stampa(testo::formatta("   giro a vuoto sull'oggetto: %d candidati riscritti identici",
                                    static_cast<std::int64_t>(miei.size())));
    return 0;
}

// Le differenze fra edizioni dichiarate: i candidati non da scrivere il cui testo
// (marcato) non è quello della scheda. Non ferma: si contano per il verdetto.
void conta_differenze(Giro& g, const std::vector<Riga>& miei,
                      const std::vector<std::size_t>& da_scrivere) {
    std::unordered_set<std::size_t> scrivere(da_scrivere.begin(), da_scrivere.end());
    for (std::size_t i = 0; i < miei.size(); ++i)
        if (!scrivere.count(i) &&
            gerarchia::marca(g.prima.at(g.posto[i])) != campo(miei[i], "testo"))
            ++g.differenze;
}

// Cancello "aggancio" della riga: l'oggetto agganciato è un componente di testo.
int cancello_componente_di_testo(const Giro& g, const std::string& chiave,
                                 const asset::Oggetto& o, std::int64_t pid, Esito* esito) {
    const std::string* classe = g.scena->classe.trova(pid);
    if (o.class_id() != asset::CLASSE_MONOBEHAVIOUR || !classe || !e_testo(*classe))
        return _ferma(esito, "aggancio",
                      testo::formatta("%s non e' un componente di testo (%s / %s)", chiave,
                                      o.nome_tipo(), classe ? *classe : "-"));
    return 0;
}

// Cancello "testo-dichiarato": il componente dice ancora, marcato, il testo della
// scheda (se dice già la resa, il passo era già stato applicato al file).
int cancello_testo_dichiarato(const Riga& r, const std::string& attuale, std::int64_t pid,
                              Esito* esito) {
    const std::string& chiave = campo(r, "chiave");
    const std::string& resa = campo(r, "it");
    const std::string marcato = gerarchia::marca(attuale);
    if (marcato == campo(r, "testo")) return 0;
    const std::string coda =
        attuale == resa ? " -- e' gia' la resa italiana: questo passo e' gia' stato applicato a "
                          "questo file. Rifallo dall'originale (la catena lo fa a ogni giro)."
                        : "";
    return _ferma(esito, "testo-dichiarato",
                  testo::formatta("%s (path_id %d in questa copia) non dice piu' quello che la "
                                  "scheda dichiara.%s\n       scheda:  %r\n       gioco:   %r",
                                  chiave, pid, coda, campo(r, "testo"), marcato));
}

// Cancello "localizzatore": nessun localizzatore Lean sul GameObject del componente
// (sovrascriverebbe la resa).
int cancello_localizzatore(const Giro& g, const std::string& chiave, const json& albero,
                           Esito* esito) {
    const std::int64_t go = pid_riferimento(albero, "m_GameObject");
    if (const auto* comp = g.scena->componenti.trova(go))
        for (std::int64_t c : *comp)
            if (const std::string* k = g.scena->classe.trova(c); k && e_localizzatore(*k))
                return _ferma(esito, "localizzatore",
                              testo::formatta("%s ha accanto un localizzatore Lean (%s): il "
                                              "catalogo lo sovrascrive e questa resa sarebbe "
                                              "inerte",
                                              chiave, *k));
    return 0;
}

// Cancello "testo-dichiarato" della resa: niente tab, a capo, ritorno o barra
// rovesciata, che la scheda non sa rappresentare.
int cancello_resa_rappresentabile(const std::string& chiave, const std::string& resa,
                                  Esito* esito) {
    std::vector<char32_t> vietati;
    for (char32_t c : testo::decodifica_tollerante(resa))
        if (c == U'\t' || c == U'\n' || c == U'\r' || c == U'\\') vietati.push_back(c);
    if (!vietati.empty())
        return _ferma(esito, "testo-dichiarato",
                      testo::formatta("la resa di %s contiene %s, che la scheda non sa "
                                      "rappresentare senza ambiguita'",
                                      chiave, punti(vietati)));
    return 0;
}

// Cancello "font": il font del componente, con i suoi ripieghi, disegna ogni
// carattere della resa.
int cancello_font(const Giro& g, const std::string& chiave, const std::string& resa,
                  const json& albero, CacheGlifi& glifi, Esito* esito) {
    const std::int64_t pid_font = pid_riferimento(albero, "m_fontAsset");
    const auto mancanti = caratteri_mancanti(pid_font, resa, g.font, g.impostazioni, g.ttf, glifi);
    if (mancanti.empty()) return 0;
    std::string nome_font = std::to_string(pid_font);
    if (auto f = g.font.find(pid_font); f != g.font.end()) {
        auto n = f->second.find("m_Name");
        if (n != f->second.end() && n->is_string()) nome_font = n->get<std::string>();
    }
    return _ferma(esito, "font",
                  testo::formatta("il font di %s (%s) non disegna %s", chiave, nome_font,
                                  punti(mancanti)));
}

// I controlli riga per riga delle righe da scrivere, nell'ordine della scheda; per
// ogni riga, in ordine: componente di testo, testo dichiarato, localizzatore, resa
// rappresentabile, font. Ogni riga che passa diventa un Toccato di g.toccati.
int controlla_righe(Giro& g, const std::vector<Riga>& miei,
                    const std::vector<std::size_t>& da_scrivere, Esito* esito) {
    CacheGlifi glifi;
    for (std::size_t i : da_scrivere) {
        const Riga& r = miei[i];
        const std::string& chiave = campo(r, "chiave");
        const std::string& resa = campo(r, "it");
        const std::int64_t pid = g.posto[i];
        asset::Oggetto* o = g.env->oggetto(pid);
        if (int fermo = cancello_componente_di_testo(g, chiave, *o, pid, esito)) return fermo;
        const json albero = o->leggi_albero();
        const std::string attuale = m_text(albero);
        if (int fermo = cancello_testo_dichiarato(r, attuale, pid, esito)) return fermo;
        if (int fermo = cancello_localizzatore(g, chiave, albero, esito)) return fermo;
        if (int fermo = cancello_resa_rappresentabile(chiave, resa, esito)) return fermo;
        if (int fermo = cancello_font(g, chiave, resa, albero, glifi, esito)) return fermo;
        g.toccati.push_back({pid, attuale, resa, campo(r, "oggetto"), chiave});
    }
    return 0;
}

// Solo ora si cambia il contenitore: scrive le rese in m_text e salva in g.rifatto.
// Cancello "dimensione": il contenitore ricostruito non è più corto di
// SOGLIA_DIMENSIONE dell'originale.
int ricostruisci(Giro& g, const serializzato::Salvataggio& salvataggio, Esito* esito) {
    for (const auto& t : g.toccati) {
        asset::Oggetto* o = g.env->oggetto(t.path_id);
        json albero = o->leggi_albero();
        albero["m_text"] = t.resa;
        o->scrivi_albero(albero);
    }
    g.rifatto = serializzato::salva(salvataggio, *g.env, g.originale);
    if (static_cast<double>(g.rifatto.size()) <
        SOGLIA_DIMENSIONE * static_cast<double>(g.originale.size()))
        return _ferma(esito, "dimensione",
                      testo::formatta("il contenitore ricostruito e' %d byte contro %d "
                                      "dell'originale",
                                      static_cast<std::int64_t>(g.rifatto.size()),
                                      static_cast<std::int64_t>(g.originale.size())));
    return 0;
}

// I cancelli sul contenitore riletto `c`, in ordine: "dimensione" (gli invarianti del
// formato), "intatti" (ogni oggetto non toccato ha i byte dell'istantanea),
// "rilettura" (ogni toccato dice la resa, poi ogni candidato non toccato dice ciò che
// diceva). Conta g.intatti, g.riletti e g.invariati.
int cancelli_rilettura(Giro& g, const asset::Contenitore& c, const std::vector<Riga>& miei,
                       Esito* esito) {
    std::unordered_set<std::int64_t> pid_toccati;
    for (const auto& t : g.toccati) pid_toccati.insert(t.path_id);
    const auto elenco = serializzato::elenco_oggetti(c);
    const auto violati = serializzato::invarianti(c.byte_file(), elenco);
    if (!violati.empty())
        return _ferma(esito, "dimensione",
                      testo::formatta("invarianti del formato violati: %s",
                                      testo::unisci(violati, "; ")));
    const auto cambiati = serializzato::oggetti_cambiati(
        g.istantanea, c, [&](std::int64_t p) { return pid_toccati.count(p) > 0; });
    if (!cambiati.empty())
        return _ferma(esito, "intatti",
                      testo::formatta("%d oggetti non toccati hanno byte diversi: %s",
                                      static_cast<std::int64_t>(cambiati.size()),
                                      testo::lista_primi(cambiati, PRIMI_OTTO)));
    g.intatti = static_cast<std::int64_t>(g.istantanea.size()) -
                static_cast<std::int64_t>(g.toccati.size());
    for (const auto& t : g.toccati) {
        const asset::Oggetto* o = c.oggetto(t.path_id);
        const std::string letto = o ? m_text(o->leggi_albero()) : std::string{};
        if (!o || letto != t.resa)
            return _ferma(esito, "rilettura",
                          testo::formatta("%s riletto dal file scritto dice %r, non %r", t.chiave,
                                          letto, t.resa));
        ++g.riletti;
    }
    for (std::size_t k = 0; k < miei.size(); ++k) {
        const std::int64_t pid = g.posto[k];
        if (pid_toccati.count(pid)) continue;
        const asset::Oggetto* o = c.oggetto(pid);
        const std::string dopo = o ? m_text(o->leggi_albero()) : std::string{};
        const std::string& avanti = g.prima.at(pid);
        if (!o || dopo != avanti)
            return _ferma(esito, "rilettura",
                          testo::formatta("il candidato NON toccato %s e' cambiato: %r -> %r",
                                          campo(miei[k], "chiave"), gerarchia::marca(avanti),
                                          gerarchia::marca(dopo)));
        ++g.invariati;
    }
    return 0;
}

// Riapre i byte ricostruiti da un percorso, accanto ai fratelli veri, e ci passa i
// cancelli della rilettura; il contenitore riaperto si rilascia e la sua cartella
// temporanea si toglie in ogni caso (un guasto nel toglierla si stampa). La rilettura
// avviene nella memoria di g.rifatto, che torna con i byte letti dal file scritto.
int rileggi(Giro& g, const std::vector<Riga>& miei, const fs::path& gioco, Esito* esito) {
    auto aperto =
        comune::apri_byte_riusando(std::move(g.rifatto), g.nome, g.cartella_rilettura, gioco);
    auto chiudi = [&] {
        g.rifatto = asset::Contenitore::rilascia_byte(std::move(aperto.contenitore));
        if (auto guasto = comune::pulisci_temporanea(aperto.temporanea))
            sistema::stampa("   " + *guasto);
    };
    int fermo = 0;
    try {
        fermo = cancelli_rilettura(g, *aperto.contenitore, miei, esito);
    } catch (...) {
        chiudi();
        throw;
    }
    chiudi();
    return fermo;
}

// Scrive g.rifatto in `uscita`. Sul posto (uscita è l'ingresso) passa da
// "<uscita>.parziale" e una rinomina, dopo aver rilasciato il contenitore che
// guardava l'ingresso; il ".parziale" non resta se qualcosa fallisce. Risponde se
// era sul posto.
bool scrivi_risultato(Giro& g, const fs::path& ingresso, const fs::path& uscita) {
    const bool sul_posto = stesso_file(ingresso, uscita);
    if (sul_posto) {
        fs::path parziale = uscita;
        parziale += ".parziale";
        try {
            sistema::scrivi_file_atomico(parziale, g.rifatto);
            // Nessun riferimento all'ingresso resta aperto prima di sostituirlo.
            g.indice.reset();
            g.scena.reset();
            g.env.reset();
            sistema::rinomina_sostituendo(parziale, uscita);
        } catch (...) {
            try {
                sistema::rimuovi_file(parziale);
            } catch (...) {
                // Il guasto che conta è quello che si sta già propagando.
            }
            throw;
        }
    } else {
        // Un file nuovo accanto a un ingresso che resta intatto: uno spegnimento a metà non
        // perde niente, quindi non si aspetta il disco (sul posto invece sì: l'originale
        // se ne va con la rinomina).
        comune::scrivi_uscita(uscita, g.rifatto, comune::Durata::di_lavoro);
    }
    return sul_posto;
}

// Le righe dei componenti riscritti e il VERDETTO.
void racconta_verdetto(const Giro& g, std::size_t candidati, const fs::path& uscita,
                       bool sul_posto) {
    for (const auto& t : g.toccati)
        sistema::stampa(
            testo::formatta("   %-8d %-22s %r -> %r", t.path_id, t.oggetto, t.vecchio, t.resa));
    sistema::stampa(testo::formatta(
        "VERDETTO testo cotto: %d componenti `%s` riscritti su %d candidati della scheda, "
        "agganciati per chiave strutturale %d su %d, %d riletti giusti dall'artefatto, %d "
        "candidati non toccati riletti invariati, %d che in questa copia dicevano gia' un'altra "
        "cosa (differenze fra edizioni, dichiarate), %d oggetti intatti byte per byte, %d byte "
        "-> %s%s",
        static_cast<std::int64_t>(g.toccati.size()), CLASSE_SCRIVIBILE,
        static_cast<std::int64_t>(candidati), static_cast<std::int64_t>(g.collocati.size()),
        static_cast<std::int64_t>(candidati), g.riletti, g.invariati, g.differenze, g.intatti,
        static_cast<std::int64_t>(g.rifatto.size()), u(uscita), sul_posto ? " (sul posto)" : ""));
}

}  // namespace

int _applica(const fs::path& letto_da, const fs::path& ingresso, const fs::path& uscita,
             const fs::path& gioco, const std::vector<Riga>& miei,
             const std::vector<std::size_t>& da_scrivere, Esito* esito,
             const serializzato::Salvataggio& salvataggio) {
    Giro g;
    g.nome = u(ingresso.filename());
    g.cartella_rilettura = fs::absolute(letto_da).parent_path();
    apri_giro(g, letto_da, gioco);
    // I cancelli, in ordine; il primo che ferma risponde 1 e nulla è scritto.
    if (int fermo = cancello_aggancio(g, miei, esito)) return fermo;
    if (int fermo = cancello_giro_a_vuoto(g, miei, esito)) return fermo;
    conta_differenze(g, miei, da_scrivere);
    if (int fermo = controlla_righe(g, miei, da_scrivere, esito)) return fermo;
    if (int fermo = ricostruisci(g, salvataggio, esito)) return fermo;
    if (int fermo = rileggi(g, miei, gioco, esito)) return fermo;
    const bool sul_posto = scrivi_risultato(g, ingresso, uscita);
    racconta_verdetto(g, miei.size(), uscita, sul_posto);
    return 0;
}

}  // namespace applica_testo_cotto
