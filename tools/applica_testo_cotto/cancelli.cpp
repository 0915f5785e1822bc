// I cancelli del passo dei testi cotti su un contenitore già aperto accanto ai suoi
// fratelli: aggancio, giro a vuoto, controlli riga per riga, ricostruzione in memoria
// e rilettura. Ogni cancello che non regge lancia Fermo con il suo nome.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"
#include "tools/applica_testo_cotto/interno.h"
#include "tools/comune/comune.h"
#include "tools/gerarchia/gerarchia.h"
#include "tools/serializzato/serializzato.h"

namespace applica_testo_cotto {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using interno::campo;
using interno::PRIMI_SEI;

namespace {

constexpr std::int32_t CLASSE_FONT = 128;
constexpr std::size_t PRIMI_OTTO = 8;

[[noreturn]] void ferma(std::string_view cancello, const std::string& messaggio) {
    throw Fermo(std::string(cancello), messaggio);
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

// Lo stato di un giro di _applica, che i cancelli si passano in ordine. I membri si
// distruggono al contrario di come sono dichiarati: indice e scena prima del
// contenitore da cui vengono.
struct Giro {
    std::string nome;             // il nome del file d'ingresso, quello del contenitore
    fs::path cartella_rilettura;  // la cartella del contenitore: lì stanno i fratelli veri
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

// Prende il contenitore aperto, gli collega il generatore di `gioco`, tiene l'istantanea dei byte
// di ogni oggetto, mappa la scena e raccoglie gli ingressi del controllo dei font. I guasti della
// libreria degli asset passano.
void apri_giro(Giro& g, std::unique_ptr<asset::Contenitore> contenitore, const fs::path& gioco) {
    g.env = std::move(contenitore);
    g.env->collega_generatore(comune::generatore(gioco));
    g.originale = g.env->byte_file();
    g.istantanea = serializzato::Istantanea(*g.env);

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
void cancello_aggancio(Giro& g, const std::vector<Riga>& miei) {
    g.posto.assign(miei.size(), 0);
    for (std::size_t i = 0; i < miei.size(); ++i) {
        const std::string& chiave = campo(miei[i], "chiave");
        auto r = gerarchia::risolvi(*g.indice, chiave);
        if (!r.path_id)
            ferma("aggancio", testo::formatta("la riga %s non si aggancia in %s: %s", chiave,
                                              g.nome, r.motivo));
        g.posto[i] = *r.path_id;
        g.collocati[chiave] = *r.path_id;
    }
}

// Cancello "giro-a-vuoto": ogni candidato letto e riscritto senza cambiamenti torna
// identico (e si rimette com'era). Registra in g.prima il m_text di ognuno.
void cancello_giro_a_vuoto(Giro& g, const std::vector<Riga>& miei) {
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
        ferma("giro-a-vuoto",
              testo::formatta("il giro a vuoto sull'oggetto fallisce su %d componenti: %s",
                              static_cast<std::int64_t>(diversi.size()),
                              testo::lista_primi(diversi, PRIMI_SEI)));
    sistema::stampa(testo::formatta("   giro a vuoto sull'oggetto: %d candidati riscritti identici",
                                    static_cast<std::int64_t>(miei.size())));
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
void cancello_componente_di_testo(const Giro& g, const std::string& chiave, const asset::Oggetto& o,
                                  std::int64_t pid) {
    const std::string* classe = g.scena->classe.trova(pid);
    if (o.class_id() != asset::CLASSE_MONOBEHAVIOUR || !classe || !e_testo(*classe))
        ferma("aggancio", testo::formatta("%s non e' un componente di testo (%s / %s)", chiave,
                                          o.nome_tipo(), classe ? *classe : "-"));
}

// Cancello "testo-dichiarato": il componente dice ancora, marcato, il testo della
// scheda (se dice già la resa, il passo era già stato applicato al file).
void cancello_testo_dichiarato(const Riga& r, const std::string& attuale, std::int64_t pid) {
    const std::string& chiave = campo(r, "chiave");
    const std::string& resa = campo(r, "it");
    const std::string marcato = gerarchia::marca(attuale);
    if (marcato == campo(r, "testo")) return;
    const std::string coda =
        attuale == resa ? " -- e' gia' la resa italiana: questo passo e' gia' stato applicato a "
                          "questo file. Rifallo dall'originale (la catena lo fa a ogni giro)."
                        : "";
    ferma("testo-dichiarato",
          testo::formatta("%s (path_id %d in questa copia) non dice piu' quello che la "
                          "scheda dichiara.%s\n       scheda:  %r\n       gioco:   %r",
                          chiave, pid, coda, campo(r, "testo"), marcato));
}

// Cancello "localizzatore": nessun localizzatore Lean sul GameObject del componente
// (sovrascriverebbe la resa).
void cancello_localizzatore(const Giro& g, const std::string& chiave, const json& albero) {
    const std::int64_t go = pid_riferimento(albero, "m_GameObject");
    if (const auto* comp = g.scena->componenti.trova(go))
        for (std::int64_t c : *comp)
            if (const std::string* k = g.scena->classe.trova(c); k && e_localizzatore(*k))
                ferma("localizzatore",
                      testo::formatta("%s ha accanto un localizzatore Lean (%s): il "
                                      "catalogo lo sovrascrive e questa resa sarebbe "
                                      "inerte",
                                      chiave, *k));
}

// Cancello "testo-dichiarato" della resa: niente tab, a capo, ritorno o barra
// rovesciata, che la scheda non sa rappresentare.
void cancello_resa_rappresentabile(const std::string& chiave, const std::string& resa) {
    std::vector<char32_t> vietati;
    for (char32_t c : testo::decodifica_tollerante(resa))
        if (c == U'\t' || c == U'\n' || c == U'\r' || c == U'\\') vietati.push_back(c);
    if (!vietati.empty())
        ferma("testo-dichiarato", testo::formatta("la resa di %s contiene %s, che la scheda non sa "
                                                  "rappresentare senza ambiguita'",
                                                  chiave, punti(vietati)));
}

// Cancello "font": il font del componente, con i suoi ripieghi, disegna ogni
// carattere della resa.
void cancello_font(const Giro& g, const std::string& chiave, const std::string& resa,
                   const json& albero, CacheGlifi& glifi) {
    const std::int64_t pid_font = pid_riferimento(albero, "m_fontAsset");
    const auto mancanti = caratteri_mancanti(pid_font, resa, g.font, g.impostazioni, g.ttf, glifi);
    if (mancanti.empty()) return;
    std::string nome_font = std::to_string(pid_font);
    if (auto f = g.font.find(pid_font); f != g.font.end()) {
        auto n = f->second.find("m_Name");
        if (n != f->second.end() && n->is_string()) nome_font = n->get<std::string>();
    }
    ferma("font",
          testo::formatta("il font di %s (%s) non disegna %s", chiave, nome_font, punti(mancanti)));
}

// I controlli riga per riga delle righe da scrivere, nell'ordine della scheda; per
// ogni riga, in ordine: componente di testo, testo dichiarato, localizzatore, resa
// rappresentabile, font. Ogni riga che passa diventa un Toccato di g.toccati.
void controlla_righe(Giro& g, const std::vector<Riga>& miei,
                     const std::vector<std::size_t>& da_scrivere) {
    CacheGlifi glifi;
    for (std::size_t i : da_scrivere) {
        const Riga& r = miei[i];
        const std::string& chiave = campo(r, "chiave");
        const std::string& resa = campo(r, "it");
        const std::int64_t pid = g.posto[i];
        asset::Oggetto* o = g.env->oggetto(pid);
        cancello_componente_di_testo(g, chiave, *o, pid);
        const json albero = o->leggi_albero();
        const std::string attuale = m_text(albero);
        cancello_testo_dichiarato(r, attuale, pid);
        cancello_localizzatore(g, chiave, albero);
        cancello_resa_rappresentabile(chiave, resa);
        cancello_font(g, chiave, resa, albero, glifi);
        g.toccati.push_back({pid, attuale, resa, campo(r, "oggetto"), chiave});
    }
}

// Solo ora si cambia il contenitore: scrive le rese in m_text e salva in g.rifatto.
// Cancello "dimensione": il contenitore ricostruito non è più corto di
// SOGLIA_DIMENSIONE dell'originale.
void ricostruisci(Giro& g, const serializzato::Salvataggio& salvataggio) {
    for (const auto& t : g.toccati) {
        asset::Oggetto* o = g.env->oggetto(t.path_id);
        json albero = o->leggi_albero();
        albero["m_text"] = t.resa;
        o->scrivi_albero(albero);
    }
    g.rifatto = serializzato::salva(salvataggio, *g.env, g.originale);
    if (static_cast<double>(g.rifatto.size()) <
        SOGLIA_DIMENSIONE * static_cast<double>(g.originale.size()))
        ferma("dimensione", testo::formatta("il contenitore ricostruito e' %d byte contro %d "
                                            "dell'originale",
                                            static_cast<std::int64_t>(g.rifatto.size()),
                                            static_cast<std::int64_t>(g.originale.size())));
}

// I cancelli sul contenitore riletto `c`, in ordine: "dimensione" (gli invarianti del
// formato), "intatti" (ogni oggetto non toccato ha i byte dell'istantanea),
// "rilettura" (ogni toccato dice la resa, poi ogni candidato non toccato dice ciò che
// diceva). Conta g.intatti, g.riletti e g.invariati.
void cancelli_rilettura(Giro& g, const asset::Contenitore& c, const std::vector<Riga>& miei) {
    std::unordered_set<std::int64_t> pid_toccati;
    for (const auto& t : g.toccati) pid_toccati.insert(t.path_id);
    const auto elenco = serializzato::elenco_oggetti(c);
    const auto violati = serializzato::invarianti(c.byte_file(), elenco);
    if (!violati.empty())
        ferma("dimensione",
              testo::formatta("invarianti del formato violati: %s", testo::unisci(violati, "; ")));
    const auto cambiati = serializzato::oggetti_cambiati(
        g.istantanea, c, [&](std::int64_t p) { return pid_toccati.count(p) > 0; });
    if (!cambiati.empty())
        ferma("intatti", testo::formatta("%d oggetti non toccati hanno byte diversi: %s",
                                         static_cast<std::int64_t>(cambiati.size()),
                                         testo::lista_primi(cambiati, PRIMI_OTTO)));
    g.intatti = static_cast<std::int64_t>(g.istantanea.size()) -
                static_cast<std::int64_t>(g.toccati.size());
    for (const auto& t : g.toccati) {
        const asset::Oggetto* o = c.oggetto(t.path_id);
        const std::string letto = o ? m_text(o->leggi_albero()) : std::string{};
        if (!o || letto != t.resa)
            ferma("rilettura", testo::formatta("%s riletto dal file scritto dice %r, non %r",
                                               t.chiave, letto, t.resa));
        ++g.riletti;
    }
    for (std::size_t k = 0; k < miei.size(); ++k) {
        const std::int64_t pid = g.posto[k];
        if (pid_toccati.count(pid)) continue;
        const asset::Oggetto* o = c.oggetto(pid);
        const std::string dopo = o ? m_text(o->leggi_albero()) : std::string{};
        const std::string& avanti = g.prima.at(pid);
        if (!o || dopo != avanti)
            ferma("rilettura", testo::formatta("il candidato NON toccato %s e' cambiato: %r -> %r",
                                               campo(miei[k], "chiave"), gerarchia::marca(avanti),
                                               gerarchia::marca(dopo)));
        ++g.invariati;
    }
}

// Riapre i byte ricostruiti in memoria, con la cartella dei fratelli veri dichiarata come
// la loro, e ci passa i cancelli della rilettura; il contenitore riaperto si rilascia in
// ogni caso e g.rifatto torna con gli stessi byte, senza copia.
void rileggi(Giro& g, const std::vector<Riga>& miei, const fs::path& gioco) {
    auto aperto = comune::apri_byte(std::move(g.rifatto), g.nome, g.cartella_rilettura, gioco);
    auto chiudi = [&] { g.rifatto = asset::Contenitore::rilascia_byte(std::move(aperto)); };
    try {
        cancelli_rilettura(g, *aperto, miei);
    } catch (...) {
        chiudi();
        throw;
    }
    chiudi();
}

}  // namespace

Fermo::Fermo(std::string cancello, const std::string& messaggio)
    : ErroreValore(messaggio), cancello_(std::move(cancello)) {}

Risultato _applica(std::unique_ptr<asset::Contenitore> contenitore, const fs::path& gioco,
                   const std::vector<Riga>& miei, const std::vector<std::size_t>& da_scrivere,
                   const serializzato::Salvataggio& salvataggio) {
    Risultato r;
    {
        Giro g;
        g.nome = contenitore->nome();
        if (!contenitore->cartella())
            throw ErroreValore(g.nome +
                               ": il contenitore non ha una cartella dove stiano i "
                               "suoi fratelli");
        g.cartella_rilettura = *contenitore->cartella();
        apri_giro(g, std::move(contenitore), gioco);
        // I cancelli, in ordine; il primo che ferma lancia Fermo e nulla è scritto.
        cancello_aggancio(g, miei);
        cancello_giro_a_vuoto(g, miei);
        conta_differenze(g, miei, da_scrivere);
        controlla_righe(g, miei, da_scrivere);
        ricostruisci(g, salvataggio);
        rileggi(g, miei, gioco);
        for (auto& t : g.toccati)
            r.rapporto.riscritti.push_back(
                {t.path_id, std::move(t.oggetto), std::move(t.vecchio), std::move(t.resa)});
        r.rapporto.candidati = static_cast<std::int64_t>(miei.size());
        r.rapporto.agganciati = static_cast<std::int64_t>(g.collocati.size());
        r.rapporto.riletti = g.riletti;
        r.rapporto.invariati = g.invariati;
        r.rapporto.differenze = g.differenze;
        r.rapporto.intatti = g.intatti;
        r.dati = std::move(g.rifatto);
        // Il contenitore d'ingresso (e le sue viste) se ne va qui, prima che il chiamante
        // scriva: chi scrive sul posto non tiene aperto niente dell'ingresso.
    }
    return r;
}

}  // namespace applica_testo_cotto
