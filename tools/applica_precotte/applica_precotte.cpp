#include "tools/applica_precotte/applica_precotte.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"
#include "tools/comune/comune.h"
#include "tools/serializzato/serializzato.h"
#include "tools/textasset/textasset.h"

namespace applica_precotte {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

std::string precotta(std::string_view testo) {
    std::string r;
    r.reserve(testo.size());
    // Da una coppia alla successiva, a pezzi interi: la ricerca riprende dopo la coppia,
    // quindi le coppie non si sovrappongono.
    std::size_t da = 0;
    for (std::size_t coppia; (coppia = testo.find("\\n", da)) != std::string_view::npos;
         da = coppia + 2) {
        r.append(testo.substr(da, coppia - da));
        r += '\n';
    }
    r.append(testo.substr(da));
    return r;
}

std::string nudo(std::string_view s) {
    std::string senza_coppie;
    senza_coppie.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n')
            ++i;
        else
            senza_coppie += s[i];
    }
    std::erase(senza_coppie, '\n');
    return senza_coppie;
}

std::vector<std::string> nomi_externals(const asset::Contenitore& sf) {
    std::vector<std::string> nomi;
    nomi.reserve(sf.esterni().size());
    for (const auto& e : sf.esterni()) nomi.push_back(asset::nome_file(e.percorso));
    return nomi;
}

IndiceTesti indice_textasset(const fs::path& contenitori) {
    IndiceTesti indice;
    for (std::string_view nome : comune::CONTENITORI) {
        fs::path percorso = contenitori / sistema::percorso_da_utf8(nome);
        if (!sistema::e_file(percorso)) continue;
        // Solo intestazione, tabella e TextAsset: il resto del file non serve ai nomi.
        for (auto& [path_id, m_name] : asset::nomi_textasset_file(percorso))
            indice[{std::string(nome), path_id}] = std::move(m_name);
    }
    return indice;
}

namespace {

const std::string NOME_CONDIVISI = "sharedassets0.assets";

}  // namespace

CatalogoInglese catalogo_inglese(const fs::path& contenitori) {
    CatalogoInglese inglese;
    fs::path percorso = contenitori / sistema::percorso_da_utf8(NOME_CONDIVISI);
    if (!sistema::e_file(percorso)) return inglese;
    auto c = asset::Contenitore::apri(percorso);
    for (const auto& o : c->oggetti()) {
        if (o.class_id() != asset::CLASSE_TEXTASSET) continue;
        auto record = textasset::leggi(o.byte_grezzi(), o.contesto());
        std::string testo = binario::testo_di(record.contenuto);
        if (!testo::utf8_valido(testo)) continue;
        std::vector<csvmap::Voce> voci;
        try {
            voci = csvmap::analizza(testo);
        } catch (const ErroreValore&) {
            continue;  // non è un catalogo
        }
        auto& catalogo = inglese[record.nome];
        catalogo.clear();  // due TextAsset con lo stesso nome: vale l'ultimo
        for (auto& v : voci) catalogo[std::move(v.chiave)] = std::move(v.testo);
    }
    return inglese;
}

CataloghiItaliani leggi_catalogo(const fs::path& cartella) {
    std::error_code ec;
    const auto voci = sistema::elenca_cartella(cartella, ec);
    if (ec) sistema::lancia(ec, "non riesco a leggere la cartella dei cataloghi", cartella);
    std::map<std::string, fs::path> file;
    for (const fs::path& voce : voci) {
        if (!sistema::e_file(voce)) continue;
        std::string nome = sistema::percorso_utf8(voce.filename());
        if (nome.starts_with(".")) continue;
        file.emplace(std::move(nome), voce);
    }
    CataloghiItaliani cataloghi;
    for (const auto& [nome, percorso] : file) {
        std::string grezzo = binario::testo_di(sistema::leggi_file(percorso));
        if (auto errato = testo::primo_byte_non_utf8(grezzo)) {
            throw ErroreValore(testo::formatta(
                "il catalogo %s non si legge: non e' UTF-8 valido (byte %d)", nome, *errato));
        }
        std::string testo;
        testo.reserve(grezzo.size());
        for (std::size_t i = 0; i < grezzo.size(); ++i) {
            if (grezzo[i] != '\r') {
                testo += grezzo[i];
            } else {
                testo += '\n';
                if (i + 1 < grezzo.size() && grezzo[i + 1] == '\n') ++i;
            }
        }
        try {
            cataloghi.emplace(nome, csvmap::analizza(testo));
        } catch (const ErroreValore& e) {
            throw ErroreValore(testo::formatta("il catalogo %s non si legge: %s", nome, e.what()));
        }
    }
    return cataloghi;
}

namespace {

// Un campo di testo di un albero, o il testo vuoto se manca o non è un testo.
std::string campo_testo(const json& albero, const char* nome) {
    if (!albero.is_object()) return {};
    auto it = albero.find(nome);
    if (it == albero.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Le coppie (Name, Text) del campo entries di un componente.
std::vector<csvmap::Voce> voci_di(const json& albero, const asset::Oggetto& o) {
    auto it = albero.find("entries");
    if (it == albero.end() || !it->is_array())
        throw ErroreFormato(o.contesto() + ": il campo entries manca o non e' una lista");
    std::vector<csvmap::Voce> voci;
    voci.reserve(it->size());
    for (const auto& e : *it) voci.push_back({campo_testo(e, "Name"), campo_testo(e, "Text")});
    return voci;
}

bool contiene_letterale(std::string_view s) {
    return s.find("\\n") != std::string_view::npos;
}

// Un componente riscritto, nell'ordine dei componenti.
struct Toccato {
    std::string nome;  // il TextAsset da cui era cotto
    std::int64_t path_id = 0;
    std::size_t vecchie = 0;
    std::size_t nuove = 0;
    const std::vector<csvmap::Voce>* catalogo = nullptr;
};

// Quante voci di `da` (ripetizioni comprese) hanno una chiave che in `in` non c'è.
std::size_t solo_in(const std::vector<csvmap::Voce>& da, const std::vector<csvmap::Voce>& in) {
    std::unordered_set<std::string> chiavi;
    for (const auto& v : in) chiavi.insert(v.chiave);
    return static_cast<std::size_t>(std::count_if(
        da.begin(), da.end(), [&](const csvmap::Voce& v) { return !chiavi.count(v.chiave); }));
}

bool stesse_chiavi(const std::vector<csvmap::Voce>& a, const std::vector<csvmap::Voce>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const csvmap::Voce& x, const csvmap::Voce& y) { return x.chiave == y.chiave; });
}

// Le voci come le vuole il componente: chiave e testo convertito, in ordine.
bool combacia(const std::vector<csvmap::Voce>& lette, const std::vector<csvmap::Voce>& catalogo) {
    if (lette.size() != catalogo.size()) return false;
    for (std::size_t i = 0; i < lette.size(); ++i) {
        if (lette[i].chiave != catalogo[i].chiave || lette[i].testo != precotta(catalogo[i].testo))
            return false;
    }
    return true;
}

// Lo stato di una ricostruzione, che i passi di costruisci si passano in ordine.
struct Costruzione {
    explicit Costruzione(const Narratore& r) : racconta(r) {}

    const Narratore& racconta;
    std::string nome;  // il nome del file di partenza, quello del contenitore
    fs::path intatta;  // la cartella del file di partenza
    // Aperto dal suo percorso: i byte originali sono quelli che il contenitore ha letto
    // per intero, e l'istantanea guarda dentro di essi senza copiarli.
    std::unique_ptr<asset::Contenitore> c;
    VistaByte originale;
    std::vector<std::string> esterni;
    serializzato::Istantanea istantanea;
    std::vector<asset::Oggetto*> componenti;  // i LeanLanguageCSV, in ordine
    Rapporto rapporto;
    std::vector<Toccato> toccati;
    std::vector<std::pair<std::string, std::string>> gia_italiane;  // (catalogo, chiave)

    void narra(const std::string& riga) const {
        if (racconta) racconta(riga);
    }
};

// Cancello del nome: il file di partenza si chiama come uno dei comune::CONTENITORI
// (i riferimenti interni si risolvono per nome). Risponde il nome.
std::string cancello_nome(const fs::path& ingresso) {
    std::string nome = sistema::percorso_utf8(ingresso.filename());
    if (std::find(comune::CONTENITORI.begin(), comune::CONTENITORI.end(), nome) ==
        comune::CONTENITORI.end()) {
        throw ErroreValore(testo::formatta(
            "il file di partenza si chiama %r: i riferimenti interni si risolvono per nome, "
            "quindi deve chiamarsi come il contenitore vero",
            nome));
    }
    return nome;
}

// Cancello dei fratelli: la cartella assoluta di `ingresso`, che deve tenere tutti i
// comune::FRATELLI. ErroreSistema se il percorso non si risolve.
fs::path cancello_fratelli(const fs::path& ingresso) {
    std::error_code ec;
    fs::path assoluto = fs::absolute(ingresso, ec);
    if (ec) sistema::lancia(ec, "non riesco a risolvere il percorso", ingresso);
    fs::path intatta = assoluto.parent_path();
    auto mancanti = comune::fratelli_mancanti(intatta);
    if (!mancanti.empty()) {
        throw ErroreValore(testo::formatta(
            "accanto a %s mancano %s: senza non posso ne' risolvere i riferimenti ne' rileggere "
            "il catalogo inglese",
            sistema::percorso_utf8(ingresso), testo::unisci(mancanti, ", ")));
    }
    return intatta;
}

// Cancello del catalogo inglese: senza, il controllo positivo non ha su cosa misurare.
void cancello_catalogo_inglese(const CatalogoInglese& inglese, const fs::path& ingresso) {
    if (inglese.empty()) {
        throw ErroreValore(testo::formatta(
            "accanto a %s non c'e' un sharedassets0.assets da cui leggere il catalogo inglese: "
            "senza, il controllo sulla conversione degli a capo non si puo' fare",
            sistema::percorso_utf8(ingresso)));
    }
}

// Apre `ingresso` con il generatore di `gioco`, tiene l'istantanea dei byte di ogni
// oggetto e trova i componenti LeanLanguageCSV (e lo racconta).
void apri_contenitore(Costruzione& k, const fs::path& ingresso, const fs::path& gioco) {
    k.c = asset::Contenitore::apri(ingresso);
    k.c->collega_generatore(comune::generatore(gioco));
    k.originale = k.c->byte_file();
    k.esterni = nomi_externals(*k.c);
    k.istantanea = serializzato::Istantanea(*k.c);
    for (auto& o : k.c->oggetti()) {
        if (o.class_id() == asset::CLASSE_MONOBEHAVIOUR &&
            comune::testa_monobehaviour(o).classe == "LeanLanguageCSV")
            k.componenti.push_back(&o);
    }
    k.narra(testo::formatta("   componenti LeanLanguageCSV: %d", k.componenti.size()));
}

// Cancello del giro a vuoto: leggere e riscrivere l'albero di ogni componente senza
// cambiarlo deve ridare gli stessi byte. Si rimettono comunque i byte di prima, così
// la riscrittura vera parte dall'oggetto intatto.
void cancello_giro_a_vuoto(const Costruzione& k) {
    std::vector<std::int64_t> falliti;
    for (asset::Oggetto* o : k.componenti) {
        VistaByte prima = o->byte_grezzi();  // quelli del file: restano validi
        bool uguale = false;
        try {
            o->scrivi_albero(o->leggi_albero());
            VistaByte dopo = o->byte_grezzi();
            uguale = std::equal(prima.begin(), prima.end(), dopo.begin(), dopo.end());
        } catch (const ErroreValore&) {
            uguale = false;  // un albero che non legge o non riscrive l'oggetto
        }
        o->ripristina();
        if (!uguale) falliti.push_back(o->path_id());
    }
    if (!falliti.empty()) {
        throw ErroreValore(
            testo::formatta("il giro a vuoto sull'oggetto fallisce su %d componenti: %s",
                            falliti.size(), testo::lista_primi(falliti, 6)));
    }
    k.narra(testo::formatta("   giro a vuoto sull'oggetto: %d componenti riscritti identici",
                            k.componenti.size()));
}

// Cancello della sorgente: il nome del TextAsset da cui il componente `o` era cotto,
// dal suo campo Source (nello stesso contenitore o in un esterno) e dall'indice.
const std::string& textasset_sorgente(const Costruzione& k, const IndiceTesti& testi,
                                      const json& albero, const asset::Oggetto& o) {
    auto sorgente = albero.find("Source");
    asset::Puntatore p;
    if (sorgente != albero.end()) p = asset::puntatore_da_valore(*sorgente);
    std::string contenitore_sorgente;
    if (p.file_id == 0)
        contenitore_sorgente = k.nome;
    else if (p.file_id > 0 && static_cast<std::size_t>(p.file_id) <= k.esterni.size())
        contenitore_sorgente = k.esterni[static_cast<std::size_t>(p.file_id) - 1];
    auto trovato = testi.end();
    if (p.file_id >= 0 && (p.file_id == 0 || !contenitore_sorgente.empty()))
        trovato = testi.find({contenitore_sorgente, p.path_id});
    if (trovato == testi.end()) {
        std::string coppia = p.file_id > 0 && contenitore_sorgente.empty()
                                 ? testo::formatta("(file_id %d, %d)", p.file_id, p.path_id)
                                 : testo::coppia(contenitore_sorgente, p.path_id);
        throw ErroreValore(testo::formatta(
            "il componente %d punta a un TextAsset che non trovo: %s", o.path_id(), coppia));
    }
    return trovato->second;
}

// Cancello del catalogo italiano: le voci italiane del TextAsset `nome_testo`.
const std::vector<csvmap::Voce>& catalogo_italiano(const CataloghiItaliani& italiano,
                                                   const std::string& nome_testo,
                                                   const asset::Oggetto& o) {
    auto it_italiano = italiano.find(nome_testo);
    if (it_italiano == italiano.end()) {
        throw ErroreValore(testo::formatta("non ho un catalogo italiano per %s (componente %d)",
                                           nome_testo, o.path_id()));
    }
    return it_italiano->second;
}

// Cancello del letterale: nessuna voce precotta contiene la coppia barra rovescia-n
// (vorrebbe dire che l'editore non converte, e la conversione applicata è sbagliata).
void cancello_letterali(const std::vector<csvmap::Voce>& vecchie, const std::string& nome_testo) {
    std::vector<std::string> letterali;
    for (const auto& v : vecchie)
        if (contiene_letterale(v.testo)) letterali.push_back(v.chiave);
    if (!letterali.empty()) {
        throw ErroreValore(testo::formatta(
            "%d voci precotte di %s contengono il letterale \\n: il parser non converte, e la "
            "conversione che sto applicando e' sbagliata (%s)",
            letterali.size(), nome_testo, testo::lista_primi(letterali, 3)));
    }
}

// Il controllo positivo sulla conversione degli a capo, voce per voce contro il
// TextAsset inglese: raccoglie in k.gia_italiane le voci che dicono già l'italiano,
// si ferma se una voce differisce dall'inglese solo per gli a capo, somma le conferme
// e racconta le voci più vecchie del TextAsset.
void controllo_positivo(Costruzione& k, const CatalogoInglese& inglese,
                        const std::vector<csvmap::Voce>& vecchie,
                        const std::vector<csvmap::Voce>& catalogo, const std::string& nome_testo) {
    const std::unordered_map<std::string, std::string> nessuno;
    auto it_inglese = inglese.find(nome_testo);
    const auto& e = it_inglese != inglese.end() ? it_inglese->second : nessuno;
    std::unordered_map<std::string, std::string> i;
    for (const auto& v : catalogo) i[v.chiave] = v.testo;
    std::vector<std::string> rotte;
    std::int64_t conferme = 0, piu_vecchie = 0;
    for (const auto& v : vecchie) {
        auto ie = e.find(v.chiave);
        auto ii = i.find(v.chiave);
        if (ie != e.end() && ii != i.end()) {
            std::string pi = precotta(ii->second);
            if (pi != precotta(ie->second) && v.testo == pi)
                k.gia_italiane.emplace_back(nome_testo, v.chiave);
        }
        if (ie == e.end()) continue;
        const std::string& a = ie->second;
        if (precotta(a) == v.testo) {
            if (contiene_letterale(a)) ++conferme;
        } else if (nudo(a) == nudo(v.testo)) {
            rotte.push_back(v.chiave);
        } else {
            ++piu_vecchie;
        }
    }
    if (!rotte.empty()) {
        throw ErroreValore(testo::formatta(
            "%d voci di %s differiscono dal TextAsset SOLO per gli a capo: la conversione che "
            "sto applicando non e' quella dell'editore (%s)",
            rotte.size(), nome_testo, testo::lista_primi(rotte, 3)));
    }
    k.rapporto.conferme_a_capo += conferme;
    if (piu_vecchie > 0) {
        k.narra(testo::formatta(
            "   %-34s %d voci precotte piu' VECCHIE del TextAsset (contenuto diverso, non a "
            "capo)",
            nome_testo, piu_vecchie));
    }
}

// Un componente inglese: i suoi cancelli in ordine (sorgente, catalogo italiano,
// letterali, controllo positivo), poi le voci italiane convertite al posto delle sue.
// Un componente di un'altra lingua non si tocca.
void riscrivi_componente(Costruzione& k, asset::Oggetto& o, const CataloghiItaliani& italiano,
                         const IndiceTesti& testi, const CatalogoInglese& inglese) {
    json albero = o.leggi_albero();
    if (campo_testo(albero, "Language") != LINGUA_OCCUPATA) return;
    const std::string& nome_testo = textasset_sorgente(k, testi, albero, o);
    const auto& catalogo = catalogo_italiano(italiano, nome_testo, o);
    const auto vecchie = voci_di(albero, o);
    cancello_letterali(vecchie, nome_testo);
    controllo_positivo(k, inglese, vecchie, catalogo, nome_testo);
    if (!stesse_chiavi(vecchie, catalogo)) {
        k.narra(testo::formatta(
            "   %-34s chiavi diverse: %d precotte, %d nel catalogo (%d solo nel catalogo, %d "
            "solo precotte)",
            nome_testo, vecchie.size(), catalogo.size(), solo_in(catalogo, vecchie),
            solo_in(vecchie, catalogo)));
    }

    json nuove = json::array();
    for (const auto& v : catalogo)
        nuove.push_back(json{{"Name", v.chiave}, {"Text", precotta(v.testo)}});
    albero["entries"] = std::move(nuove);
    o.scrivi_albero(albero);
    k.toccati.push_back({nome_testo, o.path_id(), vecchie.size(), catalogo.size(), &catalogo});
    k.rapporto.voci += static_cast<std::int64_t>(catalogo.size());
}

// I cancelli sull'insieme, dopo la riscrittura in memoria, in ordine: nessuna voce
// già italiana (il contenitore non è un originale), almeno un componente riscritto,
// almeno una conferma del controllo positivo. Poi i conti del rapporto.
void cancelli_insieme(Costruzione& k) {
    if (!k.gia_italiane.empty()) {
        std::string esempi = "[";
        for (std::size_t n = 0; n < k.gia_italiane.size() && n < 3; ++n) {
            if (n) esempi += ", ";
            esempi += testo::coppia(k.gia_italiane[n].first, k.gia_italiane[n].second);
        }
        esempi += "]";
        throw ErroreValore(testo::formatta(
            "il contenitore di partenza porta gia' %d voci in italiano (per esempio %s): non e' un "
            "originale, e ricostruire da qui farebbe una copia di sicurezza tradotta",
            k.gia_italiane.size(), esempi));
    }
    if (k.toccati.empty())
        throw ErroreValore(testo::formatta("nessun componente con Language=%s", LINGUA_OCCUPATA));
    if (k.rapporto.conferme_a_capo == 0) {
        throw ErroreValore(
            "zero voci con a capo confermate: il controllo positivo sulla conversione non ha "
            "misurato niente, e un verde su insieme vuoto non e' un verde");
    }
    k.rapporto.componenti = static_cast<std::int64_t>(k.toccati.size());
    k.rapporto.intatti = static_cast<std::int64_t>(k.istantanea.size()) - k.rapporto.componenti;
}

// I cancelli sul contenitore riletto, in ordine: ogni oggetto non toccato ha i byte
// dell'istantanea; ogni componente riscritto ha le voci del suo catalogo convertite;
// tutti i riscritti sono stati riletti. Conta k.rapporto.riletti.
void cancelli_rilettura(Costruzione& k, const asset::Contenitore& riletto) {
    std::unordered_map<std::int64_t, const Toccato*> per_path_id;
    for (const auto& t : k.toccati) per_path_id[t.path_id] = &t;
    const auto diversi = serializzato::oggetti_cambiati(
        k.istantanea, riletto, [&](std::int64_t p) { return per_path_id.count(p) > 0; });
    if (!diversi.empty()) {
        throw ErroreValore(testo::formatta("%d oggetti non toccati hanno byte diversi: %s",
                                           diversi.size(), testo::lista_primi(diversi, 8)));
    }
    for (const auto& o : riletto.oggetti()) {
        auto t = per_path_id.find(o.path_id());
        if (t == per_path_id.end() || o.class_id() != asset::CLASSE_MONOBEHAVIOUR) continue;
        auto lette = voci_di(o.leggi_albero(), o);
        if (!combacia(lette, *t->second->catalogo)) {
            throw ErroreValore(
                testo::formatta("%s riletto dal file scritto non combacia (%d contro %d voci)",
                                t->second->nome, lette.size(), t->second->catalogo->size()));
        }
        ++k.rapporto.riletti;
    }
    if (k.rapporto.riletti != k.rapporto.componenti) {
        throw ErroreValore(testo::formatta("riletti %d componenti sostituiti su %d",
                                           k.rapporto.riletti, k.rapporto.componenti));
    }
}

// La rilettura dei byte ricostruiti, in memoria, con la cartella intatta dichiarata come
// la loro (i riferimenti si risolvono accanto ai fratelli veri): il contenitore riaperto
// si rilascia sia che i controlli passino sia che no, e `rifatto` torna con gli stessi
// byte, senza copia.
void rileggi(Costruzione& k, Byte& rifatto, const fs::path& gioco) {
    auto aperto = comune::apri_byte(std::move(rifatto), k.nome, k.intatta, gioco);
    auto rilascia = [&] { rifatto = asset::Contenitore::rilascia_byte(std::move(aperto)); };
    try {
        cancelli_rilettura(k, *aperto);
    } catch (...) {
        rilascia();
        throw;
    }
    rilascia();
}

}  // namespace

Risultato costruisci(const fs::path& ingresso, const CataloghiItaliani& italiano,
                     const fs::path& gioco, const std::optional<IndiceTesti>& testi_dati,
                     const std::optional<CatalogoInglese>& inglese_dato, const Narratore& racconta,
                     const serializzato::Salvataggio& salvataggio) {
    Costruzione k(racconta);
    k.nome = cancello_nome(ingresso);
    k.intatta = cancello_fratelli(ingresso);
    std::optional<IndiceTesti> testi_letti;
    if (!testi_dati) testi_letti = indice_textasset(k.intatta);
    const IndiceTesti& testi = testi_dati ? *testi_dati : *testi_letti;
    std::optional<CatalogoInglese> inglese_letto;
    if (!inglese_dato) inglese_letto = catalogo_inglese(k.intatta);
    const CatalogoInglese& inglese = inglese_dato ? *inglese_dato : *inglese_letto;
    cancello_catalogo_inglese(inglese, ingresso);

    apri_contenitore(k, ingresso, gioco);
    cancello_giro_a_vuoto(k);
    for (asset::Oggetto* o : k.componenti) riscrivi_componente(k, *o, italiano, testi, inglese);
    cancelli_insieme(k);
    Byte rifatto = serializzato::salva(salvataggio, *k.c, k.originale);
    rileggi(k, rifatto, gioco);

    for (const auto& t : k.toccati) {
        k.narra(testo::formatta("   %-40s path_id %-8d %5d -> %5d voci", t.nome, t.path_id,
                                t.vecchie, t.nuove));
    }
    return {std::move(rifatto), k.rapporto};
}

namespace {

void stampa_uso() {
    sistema::stampa(
        "uso: applica_precotte contenitore_originale cartella_catalogo_italiano file_uscita "
        "cartella_gioco\n"
        "\n"
        "Lo stesso catalogo sta in tre copie: i TextAsset di sharedassets0.assets e le voci\n"
        "precotte dei componenti LeanLanguageCSV di level0 e di resources.assets. Il gioco\n"
        "legge le copie precotte: questo strumento ricostruisce level0 o resources.assets\n"
        "dando a ogni LeanLanguageCSV inglese il catalogo italiano del suo TextAsset, con\n"
        "gli a capo convertiti come nelle voci del gioco. Il lavoro sta tutto in costruisci,\n"
        "la stessa funzione che chiama l'installatore.\n"
        "\n"
        "  contenitore_originale       level0 o resources.assets INTATTO, con il suo nome\n"
        "                              vero, in una cartella che tiene anche\n"
        "                              globalgamemanagers.assets e lo sharedassets0.assets\n"
        "                              inglese: da li' si leggono i riferimenti, l'indice dei\n"
        "                              TextAsset e il catalogo inglese. Non dal gioco: col\n"
        "                              gioco tradotto il controllo sugli a capo non\n"
        "                              misurerebbe niente.\n"
        "  cartella_catalogo_italiano  un file per catalogo, chiamato come il TextAsset.\n"
        "  file_uscita                 il contenitore ricostruito (scritto solo se tutto regge).\n"
        "  cartella_gioco              il gioco, per gli assembly da cui si generano gli\n"
        "                              alberi dei tipi.\n"
        "\n"
        "Cancelli (ognuno ferma tutto):\n"
        "  1. il giro a vuoto: ogni componente riletto e riscritto senza cambiamenti torna\n"
        "     identico;\n"
        "  2. ogni componente inglese trova il suo catalogo;\n"
        "  3. il contenitore di partenza non e' gia' tradotto;\n"
        "  4. gli oggetti non toccati restano identici byte per byte;\n"
        "  5. ogni componente riscritto si rilegge dal file scritto uguale al catalogo.\n"
        "\n"
        "Esce con 0 se ha scritto, 1 se si e' fermato, 2 per un uso sbagliato.");
}

int esegui_senza_guasti(const std::vector<std::string>& argomenti) {
    if (argomenti.size() != 4) {
        stampa_uso();
        sistema::stampa("  (serve anche la cartella del gioco, per le DLL dei typetree)");
        return 2;
    }
    const fs::path ingresso = sistema::percorso_da_utf8(argomenti[0]);
    const fs::path cataloghi = sistema::percorso_da_utf8(argomenti[1]);
    const fs::path uscita = sistema::percorso_da_utf8(argomenti[2]);
    const fs::path gioco = sistema::percorso_da_utf8(argomenti[3]);
    if (!sistema::e_file(ingresso)) {
        sistema::stampa("FERMO: non trovo " + argomenti[0]);
        return 1;
    }
    CataloghiItaliani italiano;
    try {
        italiano = leggi_catalogo(cataloghi);
    } catch (const ErroreValore& e) {
        sistema::stampa(std::string("FERMO: ") + e.what());
        return 1;
    }
    if (italiano.empty()) {
        sistema::stampa("FERMO: nessun file di catalogo in " + argomenti[1]);
        return 1;
    }
    Risultato r;
    try {
        r = costruisci(ingresso, italiano, gioco, std::nullopt, std::nullopt,
                       [](const std::string& riga) { sistema::stampa(riga); });
    } catch (const ErroreValore& e) {
        sistema::stampa(std::string("FERMO: ") + e.what());
        return 1;
    }
    comune::scrivi_uscita(uscita, r.dati);
    sistema::stampa(testo::formatta(
        "VERDETTO precotte: %d componenti %s riscritti, %d voci, %d oggetti intatti verificati, "
        "%d riletti dal file scritto, %d voci con a capo ricostruite dal controllo positivo, %d "
        "byte -> %s",
        r.rapporto.componenti, LINGUA_OCCUPATA, r.rapporto.voci, r.rapporto.intatti,
        r.rapporto.riletti, r.rapporto.conferme_a_capo, r.dati.size(), argomenti[2]));
    return 0;
}

}  // namespace

int esegui(const std::vector<std::string>& argomenti) {
    return comune::riga_di_comando_protetta([&] { return esegui_senza_guasti(argomenti); });
}

}  // namespace applica_precotte
