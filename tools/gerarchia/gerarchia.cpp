#include "tools/gerarchia/gerarchia.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "piattaforma/testo/testo.h"
#include "tools/comune/comune.h"

namespace gerarchia {

namespace {

using json = nlohmann::ordered_json;

template <std::size_t N>
bool fra(std::string_view nome, const std::array<std::string_view, N>& insieme) {
    return std::find(insieme.begin(), insieme.end(), nome) != insieme.end();
}

// Il m_PathID del puntatore `puntatore`, letto dal campo `campo` dell'albero di `o`.
// Un valore che non è un puntatore è un ErroreValore che nomina l'oggetto e il campo,
// mai un'eccezione della libreria JSON.
std::int64_t path_id_di(const json& puntatore, const asset::Oggetto& o, const char* campo) {
    try {
        return asset::puntatore_da_valore(puntatore).path_id;
    } catch (const ErroreValore& e) {
        throw ErroreValore(o.contesto() + ": il campo " + campo + " non si legge: " + e.what());
    }
}

// Gli elementi della lista `campo` dell'albero di `o`: nessuno se il campo manca,
// ErroreValore se c'è ma non è una lista.
const json& lista_di(const json& albero, const char* campo, const asset::Oggetto& o) {
    static const json vuota = json::array();
    auto it = albero.find(campo);
    if (it == albero.end()) return vuota;
    if (!it->is_array()) throw ErroreValore(o.contesto() + ": il campo " + campo + " non è una lista");
    return *it;
}

// Un campo di testo di un albero, vuoto se manca.
std::string testo_di(const json& albero, const char* campo) {
    auto it = albero.find(campo);
    if (it == albero.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

struct Trasformo {
    std::int64_t genitore = 0;
    std::int64_t oggetto = 0;
    std::vector<std::int64_t> figli;
    // Posizione di ogni figlio nella lista (la prima, se compare più volte).
    std::unordered_map<std::int64_t, int> posizione_figlio;
};

// Un campo puntatore obbligatorio di un trasformo.
std::int64_t campo_obbligatorio(const json& albero, const char* campo, const asset::Oggetto& o) {
    auto it = albero.find(campo);
    if (it == albero.end())
        throw ErroreValore(o.contesto() + ": il trasformo non ha il campo " + campo);
    return path_id_di(*it, o, campo);
}

class Scena {
  public:
    explicit Scena(asset::Contenitore& env) : env_(env) {}

    MappaScena costruisci() {
        MappaScena m;
        for (auto& o : env_.oggetti()) m.oggetti.metti(o.path_id(), &o);
        for (auto& o : env_.oggetti())
            if (o.nome_tipo() == "MonoBehaviour") m.classe.metti(o.path_id(), classe_di(o));
        for (auto& o : env_.oggetti()) {
            std::string tipo = o.nome_tipo();
            if (tipo == "GameObject")
                leggi_gameobject(o, m);
            else if (fra(tipo, CLASSI_TRASFORMO))
                leggi_trasformo(o);
        }
        for (const auto& [pid, t] : trasformi_.voci()) {
            if (t.genitore != 0 && !trasformi_.trova(t.genitore)) {
                throw ErroreValore(
                    testo::formatta("%s: il trasformo %d ha per genitore %d, che non è un "
                                    "trasformo del contenitore",
                                    env_.nome(), pid, t.genitore));
            }
            trasformo_di_[t.oggetto] = pid;  // a parità di GameObject vince l'ultimo
        }
        for (const auto& [pid, classe] : m.classe.voci()) {
            if (fra(classe, CLASSI_TESTO)) m.testi.metti(pid, record(pid, classe, m));
        }
        return m;
    }

  private:
    // La classe di un MonoBehaviour come la dà comune::testa_monobehaviour, ricordata per
    // script: in una scena migliaia di componenti condividono pochi MonoScript, e
    // l'albero di ognuno basta leggerlo una volta. Si ricordano solo gli script
    // risolti; un guasto si rifà (e si riporta) componente per componente.
    std::string classe_di(const asset::Oggetto& o) {
        asset::Puntatore script;
        try {
            script = o.testa_script().script;
        } catch (...) {
            return comune::testa_monobehaviour(o).classe;
        }
        const std::pair<std::int32_t, std::int64_t> chiave{script.file_id, script.path_id};
        if (auto it = classi_per_script_.find(chiave); it != classi_per_script_.end())
            return it->second;
        comune::TestaMonobehaviour testa = comune::testa_monobehaviour(o);
        if (testa.assembly != "<errore>" && testa.assembly != "<script irrisolto>")
            classi_per_script_.emplace(chiave, testa.classe);
        return std::move(testa.classe);
    }

    void leggi_gameobject(asset::Oggetto& o, MappaScena& m) {
        json albero = o.leggi_albero();
        nomi_[o.path_id()] = testo_di(albero, "m_Name");
        std::vector<std::int64_t> componenti;
        for (const auto& elemento : lista_di(albero, "m_Component", o)) {
            auto c = elemento.is_object() ? elemento.find("component") : elemento.end();
            if (c == elemento.end())
                throw ErroreValore(o.contesto() + ": un elemento di m_Component non ha il campo "
                                                  "component");
            componenti.push_back(path_id_di(*c, o, "m_Component"));
        }
        m.componenti.metti(o.path_id(), std::move(componenti));
    }

    void leggi_trasformo(asset::Oggetto& o) {
        json albero = o.leggi_albero();
        Trasformo t;
        t.genitore = campo_obbligatorio(albero, "m_Father", o);
        t.oggetto = campo_obbligatorio(albero, "m_GameObject", o);
        for (const auto& figlio : lista_di(albero, "m_Children", o)) {
            std::int64_t f = path_id_di(figlio, o, "m_Children");
            t.posizione_figlio.try_emplace(f, static_cast<int>(t.figli.size()));
            t.figli.push_back(f);
        }
        trasformi_.metti(o.path_id(), std::move(t));
    }

    std::string percorso(std::int64_t gameobject) const {
        auto it = trasformo_di_.find(gameobject);
        if (gameobject == 0 || it == trasformo_di_.end()) return {};
        std::vector<std::string> pezzi;
        std::unordered_set<std::int64_t> visti;
        for (std::int64_t t = it->second; t != 0;) {
            if (!visti.insert(t).second) {
                throw ErroreValore(testo::formatta(
                    "%s: la catena dei genitori del GameObject %d torna sul trasformo %d",
                    env_.nome(), gameobject, t));
            }
            const Trasformo* tr = trasformi_.trova(t);
            std::int64_t genitore = tr ? tr->genitore : 0;
            int posizione = -1;
            if (genitore != 0) {
                const Trasformo* g = trasformi_.trova(genitore);
                auto p = g->posizione_figlio.find(t);
                if (p != g->posizione_figlio.end()) posizione = p->second;
            }
            std::int64_t go = tr ? tr->oggetto : 0;
            auto nome = nomi_.find(go);
            pezzi.push_back((nome == nomi_.end() ? std::string("?") : nome->second) + "[" +
                            std::to_string(posizione) + "]");
            t = genitore;
        }
        std::string s;
        for (auto p = pezzi.rbegin(); p != pezzi.rend(); ++p) {
            if (!s.empty()) s += "/";
            s += *p;
        }
        return s;
    }

    RecordTesto record(std::int64_t pid, const std::string& classe, const MappaScena& m) const {
        const asset::Oggetto& o = **m.oggetti.trova(pid);
        json albero = o.leggi_albero();
        std::int64_t go = 0;
        if (auto it = albero.find("m_GameObject"); it != albero.end() && it->is_object())
            go = path_id_di(*it, o, "m_GameObject");
        int posizione = -1;
        bool localizzato = false;
        if (const auto* componenti = m.componenti.trova(go)) {
            int stessa_classe = 0;
            for (std::int64_t c : *componenti) {
                const std::string* cl = m.classe.trova(c);
                if (!cl) continue;
                if (*cl == classe) {
                    if (c == pid && posizione < 0) posizione = stessa_classe;
                    ++stessa_classe;
                }
                if (fra(*cl, CLASSI_LOCALIZZA)) localizzato = true;
            }
        }
        RecordTesto r;
        r.chiave = percorso(go) + "#" + classe + std::to_string(posizione);
        r.testo = testo_di(albero, "m_text");
        auto nome = nomi_.find(go);
        r.oggetto = nome == nomi_.end() ? std::string() : nome->second;
        r.localizzato = localizzato;
        r.classe = classe;
        return r;
    }

    asset::Contenitore& env_;
    std::unordered_map<std::int64_t, std::string> nomi_;  // GameObject letti -> m_Name
    MappaOrdinata<Trasformo> trasformi_;
    std::unordered_map<std::int64_t, std::int64_t> trasformo_di_;  // GameObject -> trasformo
    std::map<std::pair<std::int32_t, std::int64_t>, std::string> classi_per_script_;
};

}  // namespace

MappaScena mappa(asset::Contenitore& env) {
    return Scena(env).costruisci();
}

IndiceChiavi per_chiave(const MappaOrdinata<RecordTesto>& testi) {
    IndiceChiavi indice;
    for (const auto& [pid, r] : testi.voci()) indice[r.chiave].push_back(pid);
    return indice;
}

Risolto risolvi(const IndiceChiavi& indice, std::string_view chiave) {
    auto it = indice.find(std::string(chiave));
    std::size_t quanti = it == indice.end() ? 0 : it->second.size();
    if (quanti == 1) return {it->second.front(), {}};
    if (quanti == 0) return {std::nullopt, "nessun componente di testo in questo posto"};
    return {std::nullopt, testo::formatta("%d componenti con la stessa chiave", quanti)};
}

std::string marca(const std::optional<std::string>& testo) {
    std::string s;
    if (!testo) return s;
    s.reserve(testo->size());
    for (char c : *testo) {
        if (c == '\t')
            s += "\\t";
        else if (c == '\n')
            s += "\\n";
        else
            s += c;
    }
    return s;
}

}  // namespace gerarchia
