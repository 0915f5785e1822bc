#include "fucina/fucina.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "fucina/casuale.h"
#include "fucina/testi.h"
#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/asset/costruttore.h"
#include "piattaforma/asset/piano.h"
#include "piattaforma/base/binario.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/testo/testo.h"
#include "tools/comune/comune.h"
#include "tools/csvmap/csvmap.h"
#include "tools/gerarchia/gerarchia.h"
#include "tools/textasset/textasset.h"

namespace fucina {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Le classi di script che la copia usa, con l'assembly e lo spazio dei nomi.
struct Script {
    std::string_view assembly, spazio, classe;
};
enum IndiceScript : int {
    S_TMPUGUI,
    S_TMP,
    S_TEXT,
    S_FONTASSET,
    S_SETTINGS,
    S_CSV,
    S_LEAN,
    S_LOC_TMPUGUI,
    S_LOC_TEXT,
    N_SCRIPT
};
constexpr std::array<Script, N_SCRIPT> SCRIPT = {{
    {"Unity.TextMeshPro", "TMPro", "TextMeshProUGUI"},
    {"Unity.TextMeshPro", "TMPro", "TextMeshPro"},
    {"UnityEngine.UI", "UnityEngine.UI", "Text"},
    {"Unity.TextMeshPro", "TMPro", "TMP_FontAsset"},
    {"Unity.TextMeshPro", "TMPro", "TMP_Settings"},
    {"LeanLocalization", "Lean.Localization", "LeanLanguageCSV"},
    {"LeanLocalization", "Lean.Localization", "LeanLocalization"},
    {"LeanLocalization", "Lean.Localization", "LeanLocalizedTextMeshProUGUI"},
    {"LeanLocalization", "Lean.Localization", "LeanLocalizedText"},
}};

// Classi native senza albero incorporato: oggetti opachi di riempimento.
constexpr std::int32_t CLASSE_GAMEOBJECT = 1, CLASSE_TRANSFORM = 4, CLASSE_MATERIAL = 21,
                       CLASSE_TEXTURE2D = 28, CLASSE_MESH = 43, CLASSE_AUDIOCLIP = 83,
                       CLASSE_FONT = 128, CLASSE_PLAYERSETTINGS = 129, CLASSE_BUILDSETTINGS = 141,
                       CLASSE_RESOURCEMANAGER = 147, CLASSE_SPRITE = 213,
                       CLASSE_RECTTRANSFORM = 224;

// Un impasto FNV-1a a 64 bit: impronte di tipo e guid stabili dai nomi.
std::uint64_t impasto(std::string_view s, std::uint64_t h = 14695981039346656037ull) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}
asset::Guid guid_di(std::string_view s) {
    asset::Guid g{};
    std::uint64_t a = impasto(s), b = impasto(s, a ^ 0x5bd1e995ull);
    for (int i = 0; i < 8; ++i) {
        g[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (8 * i));
        g[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(b >> (8 * i));
    }
    return g;
}

// Un valore vuoto per ogni campo di un albero: zeri, testi vuoti, liste vuote
// (le liste di foglie di un byte come valori binari, come le legge la libreria).
json vuoto(const asset::NodoTipo& n) {
    if (n.tipo == "string") return "";
    if (n.figli.empty()) return n.tipo == "bool" ? json(false) : json(0);
    const asset::NodoTipo* arr = nullptr;
    if (n.tipo == "Array")
        arr = &n;
    else if (n.figli.size() == 1 && n.figli[0].tipo == "Array")
        arr = &n.figli[0];
    if (arr) {
        if (arr->figli.size() == 2 && arr->figli[1].figli.empty() &&
            asset::misura_foglia(arr->figli[1].tipo) == 1)
            return json::binary({});
        return json::array();
    }
    json m = json::object();
    for (const auto& f : n.figli) m[f.nome] = vuoto(f);
    return m;
}

// L'elemento vuoto della lista `campo` dell'albero.
json elemento_vuoto(const asset::NodoTipo& radice, std::string_view campo) {
    for (const auto& f : radice.figli) {
        if (f.nome != campo) continue;
        const asset::NodoTipo* arr = f.tipo == "Array" ? &f : &f.figli.at(0);
        return vuoto(arr->figli.at(1));
    }
    throw ErroreValore("la fucina non trova il campo " + std::string(campo));
}

json ptr(std::int32_t file_id, std::int64_t pid) {
    return {{"m_FileID", file_id}, {"m_PathID", pid}};
}

// Albero preparato e valore vuoto di una classe, una volta per classe.
struct Modello {
    asset::AlberoTipo albero;
    std::shared_ptr<const asset::Piano> piano;
    json vuoto;
};

class Alberi {
  public:
    explicit Alberi(std::shared_ptr<asset::FonteAlberi> generatore)
        : generatore_(std::move(generatore)) {}
    const Modello& nativo(std::string_view classe) {
        for (const auto& [nome, m] : nativi_)
            if (nome == classe) return *m;
        const asset::NodoTipo* n = asset::albero_incorporato(classe);
        if (!n) throw ErroreValore("la fucina non ha l'albero di " + std::string(classe));
        asset::AlberoTipo a(asset::AlberoTipo{}, n);
        nativi_.emplace_back(std::string(classe), fai(a));
        return *nativi_.back().second;
    }
    const Modello& script(int indice) {
        auto& m = script_[static_cast<std::size_t>(indice)];
        if (!m) {
            const Script& s = SCRIPT[static_cast<std::size_t>(indice)];
            auto a = generatore_->nodi(std::string(s.assembly),
                                       std::string(s.spazio) + "." + std::string(s.classe));
            if (!a)
                throw ErroreValore("il generatore non conosce " + std::string(s.classe) +
                                   ": gli assembly del gioco di prova sono quelli giusti?");
            m = fai(a);
        }
        return *m;
    }

  private:
    static std::unique_ptr<Modello> fai(asset::AlberoTipo a) {
        auto m = std::make_unique<Modello>();
        m->piano = asset::prepara_piano(a);
        m->vuoto = vuoto(*a);
        m->albero = std::move(a);
        return m;
    }
    std::shared_ptr<asset::FonteAlberi> generatore_;
    std::vector<std::pair<std::string, std::unique_ptr<Modello>>> nativi_;
    std::array<std::unique_ptr<Modello>, N_SCRIPT> script_;
};

Byte serializza(const Modello& m, const json& v, const std::string& contesto) {
    return asset::scrivi_oggetto(*m.piano, v, contesto);
}

// Un contenitore in costruzione: tipi una volta per classe, path_id in sequenza.
class Forma {
  public:
    explicit Forma(std::string nome) : nome_(std::move(nome)) {}
    const std::string& nome() const { return nome_; }
    std::int32_t esterno(std::string percorso) {
        asset::Esterno e;
        e.guid = guid_di(percorso);
        e.tipo = percorso.find('/') == std::string::npos ? 0 : 3;
        e.percorso = std::move(percorso);
        return c_.aggiungi_esterno(std::move(e));
    }
    std::int32_t tipo_nativo(std::int32_t class_id) {
        for (const auto& [id, indice] : nativi_)
            if (id == class_id) return indice;
        asset::TipoSerializzato t;
        t.class_id = class_id;
        t.hash = guid_di("classe " + std::to_string(class_id));
        std::int32_t i = c_.aggiungi_tipo(std::move(t));
        nativi_.emplace_back(class_id, i);
        return i;
    }
    // Il tipo di una classe di script, con la sua voce fra i tipi di script.
    std::int32_t tipo_script(int indice, std::int32_t file_script, std::int64_t pid_script) {
        auto& t = script_[static_cast<std::size_t>(indice)];
        if (!t) {
            asset::TipoSerializzato ts;
            ts.class_id = asset::CLASSE_MONOBEHAVIOUR;
            ts.indice_script = static_cast<std::int16_t>(voci_script_++);
            ts.script_id = guid_di(SCRIPT[static_cast<std::size_t>(indice)].classe);
            ts.hash = guid_di(std::string("campi ") +
                              std::string(SCRIPT[static_cast<std::size_t>(indice)].classe));
            c_.aggiungi_script({file_script, pid_script});
            t = c_.aggiungi_tipo(std::move(ts));
        }
        return *t;
    }
    std::int64_t nuovo_id() { return prossimo_++; }
    std::int64_t prossimo() const { return prossimo_; }
    void metti(std::int64_t pid, std::int32_t tipo, Byte dati) {
        byte_ += dati.size();
        c_.aggiungi_oggetto(pid, tipo, std::move(dati));
        ++oggetti_;
    }
    std::int64_t aggiungi(std::int32_t tipo, Byte dati) {
        std::int64_t pid = nuovo_id();
        metti(pid, tipo, std::move(dati));
        return pid;
    }
    std::size_t oggetti() const { return oggetti_; }
    std::uint64_t byte() const { return byte_; }
    Byte salva(const std::vector<std::int64_t>* ordine = nullptr) const {
        return c_.salva(ordine, asset::Costruttore::come_i_giochi());
    }

  private:
    std::string nome_;
    asset::Costruttore c_;
    std::vector<std::pair<std::int32_t, std::int32_t>> nativi_;
    std::array<std::optional<std::int32_t>, N_SCRIPT> script_;
    int voci_script_ = 0;
    std::int64_t prossimo_ = 1;
    std::size_t oggetti_ = 0;
    std::uint64_t byte_ = 0;
};

Byte opaco(Casuale& r, std::size_t n) {
    Byte b(n);
    r.riempi(b);
    return b;
}

// Gli oggetti di una scena: GameObject, trasformi e componenti, scritti in una Forma
// che prende gli script da globalgamemanagers.assets.
class Scena {
  public:
    Scena(Forma& f, Alberi& a, std::int32_t file_script,
          const std::array<std::int64_t, N_SCRIPT>& ms)
        : f_(f), a_(a), file_script_(file_script), ms_(ms) {}

    struct Comp {
        int script = S_TMPUGUI;
        json campi = json::object();  // campi dello script oltre la parte comune
        int riga = -1;                // indice della proposta di riga, -1 = nessuna
    };
    struct Nodo {
        std::string nome;
        bool rect = true;
        int padre = -1;
        bool elencato = true;  // il genitore lo elenca fra i figli
        std::vector<Comp> comp;
    };
    // Scrive i nodi; dà i path_id dei componenti, nodo per nodo. `a_meta`, se c'è,
    // gira quando metà dei nodi ha il suo path_id (per mettere oggetti in mezzo).
    std::vector<std::vector<std::int64_t>> scrivi(const std::vector<Nodo>& nodi,
                                                  const std::function<void()>& a_meta = {}) {
        std::vector<std::int64_t> go(nodi.size()), tr(nodi.size());
        std::vector<std::vector<std::int64_t>> comp(nodi.size());
        for (std::size_t i = 0; i < nodi.size(); ++i) {
            if (a_meta && i == nodi.size() / 2) a_meta();
            go[i] = f_.nuovo_id();
            tr[i] = f_.nuovo_id();
            for (std::size_t k = 0; k < nodi[i].comp.size(); ++k) comp[i].push_back(f_.nuovo_id());
        }
        for (std::size_t i = 0; i < nodi.size(); ++i) {
            const Nodo& n = nodi[i];
            json g = a_.nativo("GameObject").vuoto;
            g["m_Component"].push_back({{"component", ptr(0, tr[i])}});
            for (auto c : comp[i]) g["m_Component"].push_back({{"component", ptr(0, c)}});
            g["m_Layer"] = 5;
            g["m_Name"] = n.nome;
            g["m_IsActive"] = true;
            f_.metti(go[i], f_.tipo_nativo(CLASSE_GAMEOBJECT),
                     (serializza(a_.nativo("GameObject"), g, f_.nome())));

            const char* classe_tr = n.rect ? "RectTransform" : "Transform";
            const Modello& mt = a_.nativo(classe_tr);
            json t = mt.vuoto;
            t["m_GameObject"] = ptr(0, go[i]);
            t["m_LocalRotation"]["w"] = 1.0;
            t["m_LocalScale"] = {{"x", 1.0}, {"y", 1.0}, {"z", 1.0}};
            for (std::size_t k = 0; k < nodi.size(); ++k)
                if (nodi[k].padre == static_cast<int>(i) && nodi[k].elencato)
                    t["m_Children"].push_back(ptr(0, tr[k]));
            t["m_Father"] = ptr(0, n.padre < 0 ? 0 : tr[static_cast<std::size_t>(n.padre)]);
            if (n.rect) t["m_Pivot"] = {{"x", 0.5}, {"y", 0.5}};
            f_.metti(tr[i], f_.tipo_nativo(n.rect ? CLASSE_RECTTRANSFORM : CLASSE_TRANSFORM),
                     (serializza(mt, t, f_.nome())));

            for (std::size_t k = 0; k < n.comp.size(); ++k)
                f_.metti(comp[i][k], tipo(n.comp[k].script),
                         (oggetto_script(n.comp[k].script, go[i], n.comp[k].campi)));
        }
        return comp;
    }

    // Un oggetto di script: la parte comune e i campi dati.
    Byte oggetto_script(int script, std::int64_t go, const json& campi) {
        const Modello& m = a_.script(script);
        json v = m.vuoto;
        v["m_GameObject"] = ptr(0, go);
        v["m_Enabled"] = 1;
        v["m_Script"] = ptr(file_script_, ms_[static_cast<std::size_t>(script)]);
        for (auto it = campi.begin(); it != campi.end(); ++it) {
            if (!v.contains(it.key()))
                throw ErroreValore("la fucina scrive un campo che " +
                                   std::string(SCRIPT[static_cast<std::size_t>(script)].classe) +
                                   " non ha: " + it.key());
            v[it.key()] = it.value();
        }
        return serializza(m, v, f_.nome());
    }
    std::int32_t tipo(int script) {
        return f_.tipo_script(script, file_script_, ms_[static_cast<std::size_t>(script)]);
    }
    std::int64_t aggiungi_script(int script, std::int64_t go, const json& campi) {
        return f_.aggiungi(tipo(script), oggetto_script(script, go, campi));
    }
    Alberi& alberi() { return a_; }

  private:
    Forma& f_;
    Alberi& a_;
    std::int32_t file_script_;
    std::array<std::int64_t, N_SCRIPT> ms_;
};

// Una riga di scheda proposta: il componente, la classe, la resa.
struct Proposta {
    std::string contenitore;
    std::int64_t pid = 0;
    std::string classe;
    std::string it;
};

std::string maiuscolo_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

json tmp(const std::string& testo, std::int64_t font) {
    json c = json::object();
    c["m_text"] = testo;
    if (font) c["m_fontAsset"] = ptr(0, font);
    return c;
}

// I font del contenitore delle scene.
struct Font {
    std::int64_t principale = 0, dinamico = 0, titoli = 0, vecchio = 0;
};

// La scena ripetuta di resources.assets: 14 componenti di testo, con le trappole che
// la chiave strutturale deve reggere (fratelli con lo stesso nome, nome vuoto, più
// testi sullo stesso GameObject, un trasformo che il genitore non elenca, un
// Transform non Rect, testi con un a capo vero e con la barra rovesciata e n).
void scena_ripetuta(Scena& s, int numero, Casuale& r, const Font& font,
                    std::vector<Proposta>& proposte, const std::vector<VoceDoppia>& chiavi_lean,
                    const std::function<void()>& a_meta) {
    auto proposta = [&](const std::string& classe, const std::string& it) {
        proposte.push_back({"resources.assets", 0, classe, it});
        return static_cast<int>(proposte.size() - 1);
    };
    using Nodo = Scena::Nodo;
    using Comp = Scena::Comp;
    char nome[32];
    std::snprintf(nome, sizeof nome, "Schermata_%03d", numero);
    std::vector<Nodo> n;
    n.push_back({nome, true, -1, true, {}});

    Frase t = frase(r, 2);
    n.push_back({"Titolo",
                 true,
                 0,
                 true,
                 {Comp{S_TMPUGUI, tmp(maiuscolo_ascii(t.inglese), font.titoli),
                       proposta("display", maiuscolo_ascii(t.italiano))}}});
    const std::string& chiave_lean =
        chiavi_lean[static_cast<std::size_t>(numero) % chiavi_lean.size()].chiave;
    Frase v1 = frase(r, 3);
    n.push_back(
        {"Voce",
         true,
         0,
         true,
         {Comp{S_TMPUGUI, tmp(v1.inglese, font.principale)},
          Comp{S_LOC_TMPUGUI, {{"translationName", chiave_lean}, {"FallbackText", v1.inglese}}}}});
    Frase v2 = frase(r, 3);
    n.push_back(
        {"Voce",
         true,
         0,
         true,
         {Comp{S_TMPUGUI, tmp(v2.inglese, font.principale), proposta("display", v2.italiano)}}});
    Frase v3 = frase(r, 2);
    n.push_back(
        {"",
         true,
         0,
         true,
         {Comp{S_TMPUGUI, tmp(v3.inglese, font.principale), proposta("display", v3.italiano)}}});
    Frase d1 = frase(r, 4), d2 = frase(r, 4), d3 = frase(r, 2);
    json legacy = {{"m_Text", d3.inglese}};
    n.push_back(
        {"Dettagli",
         true,
         0,
         true,
         {Comp{S_TMPUGUI, tmp(d1.inglese, font.principale), proposta("display", d1.italiano)},
          Comp{S_TMPUGUI, tmp(d2.inglese, font.dinamico), proposta("display", d2.italiano)},
          Comp{S_TEXT, legacy}}});
    n.push_back(
        {"Suggerimento",
         true,
         0,
         true,
         {Comp{S_TMPUGUI, tmp("Press [E] to {0}", font.principale), proposta("segnaposto", "")}}});
    Frase o = frase(r, 3);
    n.push_back(
        {"Orfano",
         true,
         0,
         false,
         {Comp{S_TMPUGUI, tmp(o.inglese, font.principale), proposta("display", o.italiano)}}});
    Frase m = frase(r, 2);
    n.push_back({"Mondo",
                 false,
                 0,
                 true,
                 {Comp{S_TMP, tmp(m.inglese, font.dinamico), proposta("display", m.italiano)}}});
    Frase a1 = frase(r, 2), a2 = frase(r, 3);
    n.push_back({"Nota",
                 true,
                 0,
                 true,
                 {Comp{S_TMPUGUI, tmp(a1.inglese + "\n" + a2.inglese, font.principale),
                       proposta("display", a1.italiano + " " + a2.italiano)}}});
    n.push_back(
        {"Percorso",
         true,
         0,
         true,
         {Comp{S_TMPUGUI, tmp("Saves\\new\\slot " + std::to_string(numero), font.principale),
               proposta("tecnico", "")}}});
    Frase l = frase(r, 2);
    n.push_back(
        {"Legacy",
         true,
         0,
         true,
         {Comp{S_TEXT, {{"m_Text", l.inglese}}},
          Comp{S_LOC_TEXT, {{"translationName", chiave_lean}, {"FallbackText", l.inglese}}}}});
    n.push_back({"Vuoto", true, 0, true, {Comp{S_TMPUGUI, tmp("", font.vecchio)}}});

    auto pid = s.scrivi(n, a_meta);
    for (std::size_t i = 0; i < n.size(); ++i)
        for (std::size_t k = 0; k < n[i].comp.size(); ++k)
            if (n[i].comp[k].riga >= 0)
                proposte[static_cast<std::size_t>(n[i].comp[k].riga)].pid = pid[i][k];
}

// Un componente LeanLanguageCSV cotto dal catalogo `c`.
json csv(const std::string& lingua, std::int32_t file_shared, std::int64_t pid_textasset,
         json voci) {
    return {{"Source", ptr(file_shared, pid_textasset)},
            {"Language", lingua},
            {"Separator", " = "},
            {"NewLine", "\\n"},
            {"Comment", "//"},
            {"Cache", 0},
            {"entries", std::move(voci)}};
}

// Le voci precotte del catalogo `c` com'erano quando il gioco è stato compilato: la
// conversione degli a capo, e qualche differenza vera (voci più vecchie del
// TextAsset, chiavi da una parte sola).
json precotte(int c, const std::vector<VoceDoppia>& voci) {
    json e = json::array();
    for (std::size_t i = 0; i < voci.size(); ++i) {
        if (c == 1 && i + 1 == voci.size() && voci.size() > 1) continue;  // solo nel catalogo
        std::string testo = precotta(voci[i].inglese);
        if (c == 0 && i == 1) testo = "Old draft: " + testo;  // più vecchia del TextAsset
        e.push_back({{"Name", voci[i].chiave}, {"Text", testo}});
    }
    if (c == 2) e.push_back({{"Name", "Obsolete_0001"}, {"Text", "Removed line"}});
    return e;
}

// Le lingue dei componenti: 16 inglesi e uno tedesco.
void localizzazione(Scena& s, Forma& f, std::int32_t file_shared,
                    const std::array<std::int64_t, 16>& pid_cataloghi,
                    const std::vector<std::vector<VoceDoppia>>& cataloghi, std::int64_t* go_out) {
    std::int64_t go = f.nuovo_id(), tr = f.nuovo_id();
    std::vector<std::int64_t> comp;
    for (int i = 0; i < 18; ++i) comp.push_back(f.nuovo_id());
    Alberi& a = s.alberi();
    json g = a.nativo("GameObject").vuoto;
    g["m_Component"].push_back({{"component", ptr(0, tr)}});
    for (auto c : comp) g["m_Component"].push_back({{"component", ptr(0, c)}});
    g["m_Name"] = "LeanLocalization";
    g["m_IsActive"] = true;
    f.metti(go, f.tipo_nativo(CLASSE_GAMEOBJECT), serializza(a.nativo("GameObject"), g, f.nome()));
    json t = a.nativo("Transform").vuoto;
    t["m_GameObject"] = ptr(0, go);
    t["m_LocalRotation"]["w"] = 1.0;
    f.metti(tr, f.tipo_nativo(CLASSE_TRANSFORM), serializza(a.nativo("Transform"), t, f.nome()));
    f.metti(comp[0], s.tipo(S_LEAN),
            s.oggetto_script(S_LEAN, go,
                             {{"DefaultLanguages", json::array({"English"})},
                              {"DefaultLanguage", "English"},
                              {"currentLanguage", "English"}}));
    for (int c = 0; c < 16; ++c)
        f.metti(
            comp[static_cast<std::size_t>(c + 1)], s.tipo(S_CSV),
            s.oggetto_script(S_CSV, go,
                             csv("English", file_shared, pid_cataloghi[static_cast<std::size_t>(c)],
                                 precotte(c, cataloghi[static_cast<std::size_t>(c)]))));
    json tedesco = json::array({{{"Name", cataloghi[0].at(0).chiave}, {"Text", "Neues Spiel"}}});
    f.metti(comp[17], s.tipo(S_CSV),
            s.oggetto_script(S_CSV, go, csv("German", file_shared, pid_cataloghi[0], tedesco)));
    if (go_out) *go_out = go;
}

std::string tabella_caratteri() {
    std::string s;
    for (char c = ' '; c <= '~'; ++c) s += c;
    return s + "àèéìòùÀÈÉÌÒÙ«»";
}

json tabella(Alberi& a, const std::u32string& caratteri) {
    json elemento = elemento_vuoto(*a.script(S_FONTASSET).albero, "m_CharacterTable");
    json t = json::array();
    std::uint32_t glifo = 1;
    for (char32_t c : caratteri) {
        json e = elemento;
        e["m_ElementType"] = 1;
        e["m_Unicode"] = static_cast<std::uint32_t>(c);
        e["m_GlyphIndex"] = glifo++;
        e["m_Scale"] = 1.0;
        t.push_back(e);
    }
    return t;
}

void scrivi_file(const fs::path& p, const Byte& b) {
    fs::create_directories(p.parent_path());
    sistema::scrivi_file_atomico(p, b);
}

// Un flusso .resS di `n` byte a zero: sparso dove il sistema lo permette.
void scrivi_flusso(const fs::path& p, std::uint64_t n) {
    sistema::scrivi_file_atomico(p, {});
    std::error_code ec;
    fs::resize_file(p, n, ec);
    if (ec) sistema::lancia(ec, "non riesco a scrivere", p);
}


// Il banco di una forgiatura: le opzioni, gli alberi, ciò che i contenitori si passano
// (cataloghi, MonoScript, TextAsset dei cataloghi, righe proposte della scheda) e il
// resoconto che cresce. `riempi` dà gli oggetti in più dell'edizione epic e si
// consuma in ordine, contenitore dopo contenitore: l'ordine delle chiamate fa i byte.
struct Banco {
    Banco(const Opzioni& opzioni, Misure m, Alberi& a, Resoconto r)
        : o(opzioni),
          misure(m),
          epic(opzioni.edizione == Edizione::epic),
          alberi(a),
          riempi(opzioni.seme ^ impasto(nome_edizione(opzioni.edizione))),
          res(std::move(r)) {}

    const Opzioni& o;
    Misure misure;
    bool epic;
    Alberi& alberi;
    Casuale riempi;
    Resoconto res;
    std::vector<std::vector<VoceDoppia>> cataloghi;
    std::array<std::int64_t, N_SCRIPT> ms{};
    std::array<std::int64_t, 16> pid_cataloghi{};
    std::vector<Proposta> proposte;
};

// Gli ingressi di una forgiatura: la cartella degli assembly e il font TrueType.
struct Ingressi {
    fs::path managed;
    fs::path font_ttf;
};

// Le cartelle date o quelle predefinite, controllate prima di scrivere qualcosa:
// ErroreValore se la cartella degli assembly non c'è o non sta in una cartella
// NOME_DATI, o se il font non c'è.
Ingressi controlla_ingressi(const Opzioni& o) {
    Ingressi in;
    in.managed = o.managed.empty() ? managed_predefinita() : o.managed;
    in.font_ttf = o.font.empty() ? font_predefinito() : o.font;
    if (!fs::is_directory(in.managed))
        throw ErroreValore("non trovo la cartella degli assembly: " +
                           sistema::percorso_utf8(in.managed));
    // Il generatore lavora su una radice di gioco: la cartella Managed deve stare in
    // RADICE/MARVOLEN_Data/Managed.
    if (in.managed.parent_path().filename() != std::string(comune::NOME_DATI))
        throw ErroreValore("la cartella degli assembly deve stare in una cartella " +
                           std::string(comune::NOME_DATI) + ": " +
                           sistema::percorso_utf8(in.managed));
    if (!fs::is_regular_file(in.font_ttf))
        throw ErroreValore("non trovo il font TrueType: " + sistema::percorso_utf8(in.font_ttf) +
                           " (pacchetto fonts-dejavu-core)");
    return in;
}

// I percorsi del resoconto sotto `uscita`, con le cartelle Managed e del catalogo create.
Resoconto prepara_cartelle(const fs::path& uscita) {
    Resoconto res;
    res.gioco = uscita / "gioco";
    res.dati = res.gioco / std::string(comune::NOME_DATI);
    res.catalogo = uscita / "traduzione" / "catalogo";
    res.scheda = uscita / "traduzione" / "classificazione.tsv";
    fs::create_directories(res.dati / "Managed");
    fs::create_directories(res.catalogo);
    return res;
}

// Copia le .dll di `managed`, in ordine di nome, nella cartella Managed della copia.
// ErroreValore se non ce n'è nessuna.
void copia_assembly(const fs::path& managed, const Resoconto& res) {
    std::vector<fs::path> dll;
    for (const auto& e : fs::directory_iterator(managed))
        if (e.is_regular_file() && e.path().extension() == ".dll") dll.push_back(e.path());
    std::sort(dll.begin(), dll.end());
    if (dll.empty()) throw ErroreValore("nessun assembly in " + sistema::percorso_utf8(managed));
    for (const auto& d : dll)
        fs::copy_file(d, res.dati / "Managed" / d.filename(), fs::copy_options::overwrite_existing);
}

// I 16 cataloghi (inglese e italiano per voce), contati nel resoconto.
void forgia_cataloghi(Banco& b) {
    for (int c = 0; c < 16; ++c) {
        b.cataloghi.push_back(voci_catalogo(c, b.misure.voci, b.o.seme));
        b.res.voci += static_cast<int>(b.cataloghi.back().size());
    }
}

// globalgamemanagers.assets: i MonoScript, in un ordine fisico rovesciato; riempie b.ms.
void forgia_globalgamemanagers_assets(Banco& b) {
    Forma f("globalgamemanagers.assets");
    f.esterno("Library/unity default resources");
    const Modello& m = b.alberi.nativo("MonoScript");
    std::vector<std::int64_t> ordine;
    for (int i = 0; i < N_SCRIPT; ++i) {
        const Script& s = SCRIPT[static_cast<std::size_t>(i)];
        json v = m.vuoto;
        v["m_Name"] = s.classe;
        v["m_ClassName"] = s.classe;
        v["m_Namespace"] = s.spazio;
        v["m_AssemblyName"] = std::string(s.assembly) + ".dll";
        b.ms[static_cast<std::size_t>(i)] =
            f.aggiungi(f.tipo_nativo(asset::CLASSE_MONOSCRIPT), serializza(m, v, f.nome()));
    }
    if (b.epic) {
        json v = m.vuoto;
        v["m_Name"] = v["m_ClassName"] = "ServiziNegozio";
        v["m_Namespace"] = "Marvolen";
        v["m_AssemblyName"] = "Assembly-CSharp.dll";
        f.aggiungi(f.tipo_nativo(asset::CLASSE_MONOSCRIPT), serializza(m, v, f.nome()));
    }
    for (std::int64_t p = f.prossimo() - 1; p >= 1; --p) ordine.push_back(p);
    scrivi_file(b.res.dati / "globalgamemanagers.assets", f.salva(&ordine));
    b.res.oggetti["globalgamemanagers.assets"] = f.oggetti();
}

// globalgamemanagers: impostazioni opache.
void forgia_globalgamemanagers(Banco& b) {
    Forma f("globalgamemanagers");
    for (const char* e : {"Resources/unity_builtin_extra", "Library/unity default resources",
                          "sharedassets0.assets", "resources.assets", "globalgamemanagers.assets"})
        f.esterno(e);
    Casuale r(b.o.seme * 31 + 1);
    for (std::int32_t classe :
         {CLASSE_PLAYERSETTINGS, CLASSE_BUILDSETTINGS, CLASSE_RESOURCEMANAGER})
        f.aggiungi(f.tipo_nativo(classe), opaco(r, 96 + r.sotto(64) * 8));
    if (b.epic) f.aggiungi(f.tipo_nativo(CLASSE_PLAYERSETTINGS), opaco(b.riempi, 40));
    scrivi_file(b.res.dati / "globalgamemanagers", f.salva());
    b.res.oggetti["globalgamemanagers"] = f.oggetti();
}

// sharedassets0.assets: i cataloghi inglesi e altri TextAsset, con il suo .resS; scrive
// accanto i cataloghi italiani e riempie b.pid_cataloghi.
void forgia_sharedassets0(Banco& b) {
    Forma f("sharedassets0.assets");
    f.esterno("globalgamemanagers.assets");
    f.esterno("Library/unity default resources");
    Casuale r(b.o.seme * 37 + 2);
    std::int32_t t_ta = f.tipo_nativo(asset::CLASSE_TEXTASSET);
    f.aggiungi(f.tipo_nativo(CLASSE_TEXTURE2D), opaco(r, 256));
    for (int c = 0; c < 16; ++c) {
        std::vector<csvmap::Voce> en, it;
        for (const auto& v : b.cataloghi[static_cast<std::size_t>(c)]) {
            en.push_back({v.chiave, v.inglese});
            it.push_back({v.chiave, v.italiano});
        }
        std::string nome(CATALOGHI[static_cast<std::size_t>(c)]);
        b.pid_cataloghi[static_cast<std::size_t>(c)] =
            f.aggiungi(t_ta, textasset::scrivi(nome, binario::byte_di(csvmap::componi(en))));
        sistema::scrivi_file_atomico(b.res.catalogo / nome,
                                     binario::byte_di(csvmap::componi(it)));
        if (c == 7) f.aggiungi(f.tipo_nativo(CLASSE_SPRITE), opaco(r, 120));
    }
    f.aggiungi(t_ta,
               textasset::scrivi("Credits", binario::byte_di("MARVOLEN\nA game about memory.\n")));
    f.aggiungi(t_ta, textasset::scrivi("VersionInfo", binario::byte_di("1.0.4;\"build 2021\"")));
    f.aggiungi(f.tipo_nativo(CLASSE_MATERIAL), opaco(r, 180));
    if (b.epic) f.aggiungi(f.tipo_nativo(CLASSE_TEXTURE2D), opaco(b.riempi, 64));
    scrivi_file(b.res.dati / "sharedassets0.assets", f.salva());
    b.res.oggetti["sharedassets0.assets"] = f.oggetti();
    scrivi_flusso(b.res.dati / "sharedassets0.assets.resS", 16 * 1024);
}

// level0: la scena d'avvio, con la localizzazione e qualche testo (una riga proposta).
void forgia_level0(Banco& b) {
    Forma f("level0");
    std::int32_t file_ggm = f.esterno("globalgamemanagers.assets");
    std::int32_t file_shared = f.esterno("sharedassets0.assets");
    f.esterno("Library/unity default resources");
    Scena s(f, b.alberi, file_ggm, b.ms);
    localizzazione(s, f, file_shared, b.pid_cataloghi, b.cataloghi, nullptr);
    using Nodo = Scena::Nodo;
    using Comp = Scena::Comp;
    std::vector<Nodo> n;
    n.push_back({"Avvio", true, -1, true, {}});
    n.push_back({"Titolo", true, 0, true, {Comp{S_TMPUGUI, tmp("MARVOLEN", 0)}}});
    n.push_back({"Caricamento", true, 0, true, {Comp{S_TEXT, {{"m_Text", "Loading"}}}}});
    n.push_back({"Versione", true, 0, true, {Comp{S_TEXT, {{"m_Text", "v1.0.4"}}}}});
    n.push_back({"Premi", true, 0, true, {Comp{S_TMPUGUI, tmp("Press any key", 0)}}});
    auto pid = s.scrivi(n);
    b.proposte.push_back({"level0", pid[4][0], "display", "Premi un tasto"});
    if (b.epic) f.aggiungi(f.tipo_nativo(CLASSE_MATERIAL), opaco(b.riempi, 48));
    scrivi_file(b.res.dati / "level0", f.salva());
    b.res.oggetti["level0"] = f.oggetti();
}

// I font di resources.assets: due Font (uno con i dati TrueType di `font_ttf`, uno
// senza, i cui path_id vanno in `fisici_in_fondo`) e quattro font asset con i loro
// ripieghi. Risponde i path_id dei font asset.
Font forgia_font(Banco& b, Forma& f, Scena& s, const fs::path& font_ttf,
                 std::vector<std::int64_t>& fisici_in_fondo) {
    Byte ttf = sistema::leggi_file(font_ttf);
    const Modello& mf = b.alberi.nativo("Font");
    json fv = mf.vuoto;
    fv["m_Name"] = "DejaVuSans";
    fv["m_FontSize"] = 16.0;
    fv["m_FontData"] = json::binary(std::vector<std::uint8_t>(ttf.begin(), ttf.end()));
    fv["m_FontNames"] = json::array({"DejaVu Sans"});
    std::int64_t font_dati = f.aggiungi(f.tipo_nativo(CLASSE_FONT), serializza(mf, fv, f.nome()));
    fv["m_Name"] = "LegacyRuntime";
    fv["m_FontData"] = json::binary({});
    fv["m_FontNames"] = json::array({"Arial"});
    std::int64_t font_vuoto =
        f.aggiungi(f.tipo_nativo(CLASSE_FONT), serializza(mf, fv, f.nome()));
    fisici_in_fondo = {font_dati, font_vuoto};

    Font font;
    font.principale = f.nuovo_id();
    font.dinamico = f.nuovo_id();
    font.titoli = f.nuovo_id();
    font.vecchio = f.nuovo_id();
    auto font_asset = [&](std::int64_t pid, const char* nome, int modo, std::int64_t sorgente,
                          const std::u32string& caratteri, std::vector<std::int64_t> ripiego) {
        json c = {{"m_Name", nome},
                  {"m_Version", "1.1.0"},
                  {"m_SourceFontFile", ptr(0, sorgente)},
                  {"m_AtlasPopulationMode", modo},
                  {"m_CharacterTable", tabella(b.alberi, caratteri)},
                  {"m_AtlasWidth", 1024},
                  {"m_AtlasHeight", 1024},
                  {"m_AtlasPadding", 9}};
        json rip = json::array();
        for (auto p : ripiego) rip.push_back(ptr(0, p));
        c["m_FallbackFontAssetTable"] = rip;
        f.metti(pid, s.tipo(S_FONTASSET), s.oggetto_script(S_FONTASSET, 0, c));
    };
    std::u32string tutti = testo::decodifica_tollerante(tabella_caratteri());
    std::u32string titoli = U" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Principale e dinamico si nominano a vicenda: un giro di ripieghi.
    font_asset(font.principale, "Principale SDF", 0, 0, tutti, {font.dinamico});
    font_asset(font.dinamico, "Dinamico SDF", 1, font_dati, U"ABC", {font.principale});
    font_asset(font.titoli, "Titoli SDF", 0, 0, titoli, {});
    font_asset(font.vecchio, "Vecchio SDF", 1, font_vuoto, U"", {font.principale});
    return font;
}

// Le impostazioni di TextMeshPro, con il TextAsset dei caratteri iniziali.
void forgia_impostazioni(Forma& f, Scena& s, const Font& font) {
    std::int64_t iniziali = f.aggiungi(
        f.tipo_nativo(asset::CLASSE_TEXTASSET),
        textasset::scrivi("LineBreaking Leading Characters", binario::byte_di("([{")));
    s.aggiungi_script(S_SETTINGS, 0,
                      {{"m_Name", "TMP Settings"},
                       {"m_defaultFontAsset", ptr(0, font.principale)},
                       {"m_defaultFontAssetPath", "Fonts & Materials/"},
                       {"m_fallbackFontAssets", json::array({ptr(0, font.dinamico)})},
                       {"m_leadingCharacters", ptr(0, iniziali)}});
}

// Riempitivi opachi fino alla misura del gioco vero (oggetti e byte di b.misure, più
// gli `extra_epic` oggetti dell'edizione epic), da `r`.
void forgia_riempitivi(const Banco& b, Forma& f, Casuale& r, std::size_t extra_epic) {
    if (b.misure.oggetti_resources <= 0) return;
    std::int64_t mancano = b.misure.oggetti_resources + static_cast<std::int64_t>(extra_epic) -
                           static_cast<std::int64_t>(f.oggetti());
    std::uint64_t byte_fatti = f.byte();
    std::uint64_t per_oggetto =
        mancano > 0 && b.misure.byte_resources > byte_fatti
            ? (b.misure.byte_resources - byte_fatti) / static_cast<std::uint64_t>(mancano)
            : 16;
    per_oggetto = std::max<std::uint64_t>(16, per_oggetto / 8 * 8);
    constexpr std::array<std::int32_t, 5> CLASSI = {CLASSE_TEXTURE2D, CLASSE_MATERIAL,
                                                    CLASSE_SPRITE, CLASSE_MESH, CLASSE_AUDIOCLIP};
    for (std::int64_t i = 0; i < mancano; ++i) {
        std::size_t n = static_cast<std::size_t>(per_oggetto / 2 + r.sotto(per_oggetto));
        f.aggiungi(f.tipo_nativo(CLASSI[static_cast<std::size_t>(i) % CLASSI.size()]),
                   opaco(r, n));
    }
}

// resources.assets: in ordine gli oggetti dell'edizione epic, i font, le impostazioni,
// la localizzazione, le scene e i riempitivi; poi il file, con i Font in fondo, e il
// suo .resS.
void forgia_resources(Banco& b, const fs::path& font_ttf) {
    Forma f("resources.assets");
    std::int32_t file_ggm = f.esterno("globalgamemanagers.assets");
    std::int32_t file_shared = f.esterno("sharedassets0.assets");
    f.esterno("Library/unity default resources");
    Scena s(f, b.alberi, file_ggm, b.ms);
    Casuale r(b.o.seme * 41 + 3);
    std::vector<std::int64_t> fisici_in_fondo;
    std::size_t extra_epic = 0;
    auto oggetti_epic = [&](int n) {
        for (int i = 0; i < n; ++i) {
            f.aggiungi(f.tipo_nativo(CLASSE_MATERIAL), opaco(b.riempi, 32));
            ++extra_epic;
        }
    };
    // L'edizione epic porta nove oggetti in più prima di tutto il resto.
    if (b.epic) oggetti_epic(9);

    const Font font = forgia_font(b, f, s, font_ttf, fisici_in_fondo);
    forgia_impostazioni(f, s, font);
    localizzazione(s, f, file_shared, b.pid_cataloghi, b.cataloghi, nullptr);

    // Le scene; l'edizione epic sposta di altri due ciò che segue la metà della
    // scena di mezzo.
    std::vector<VoceDoppia> chiavi_lean = b.cataloghi[1];
    Casuale rs(b.o.seme * 43 + 4);
    for (int k = 0; k < b.misure.scene; ++k) {
        std::function<void()> a_meta;
        if (b.epic && k == b.misure.scene / 2) a_meta = [&] { oggetti_epic(2); };
        scena_ripetuta(s, k + 1, rs, font, b.proposte, chiavi_lean, a_meta);
        b.res.componenti_testo += 14;
    }

    forgia_riempitivi(b, f, r, extra_epic);

    // Ordine fisico: i Font in fondo, come nel gioco vero diverso da quello dei path_id.
    std::vector<std::int64_t> ordine;
    for (std::int64_t p = 1; p < f.prossimo(); ++p)
        if (std::find(fisici_in_fondo.begin(), fisici_in_fondo.end(), p) == fisici_in_fondo.end())
            ordine.push_back(p);
    ordine.insert(ordine.end(), fisici_in_fondo.begin(), fisici_in_fondo.end());
    scrivi_file(b.res.dati / "resources.assets", f.salva(&ordine));
    b.res.oggetti["resources.assets"] = f.oggetti();
    scrivi_flusso(b.res.dati / "resources.assets.resS", b.misure.byte_ress);
}

// La scheda: le chiavi si calcolano con gerarchia su ciò che è stato scritto, con gli
// alberi del generatore della radice `radice_managed`. Al più b.misure.righe_scheda
// righe (0 = tutte).
void scrivi_scheda(Banco& b, const fs::path& radice_managed) {
    std::vector<testo::Riga> righe;
    righe.push_back({"chiave", "contenitore", "oggetto", "classe", "testo", "it"});
    for (const char* nome : {"level0", "resources.assets"}) {
        auto env = asset::Contenitore::apri(b.res.dati / nome);
        env->collega_generatore(comune::generatore(radice_managed));
        auto mappa = gerarchia::mappa(*env);
        for (const auto& p : b.proposte) {
            if (p.contenitore != nome) continue;
            if (b.misure.righe_scheda > 0 && static_cast<int>(righe.size()) > b.misure.righe_scheda)
                break;
            const auto* rec = mappa.testi.trova(p.pid);
            if (!rec)
                throw ErroreValore("la fucina non ritrova il componente " + std::to_string(p.pid));
            righe.push_back({rec->chiave, p.contenitore, rec->oggetto, p.classe,
                             gerarchia::marca(rec->testo), p.it});
        }
    }
    b.res.righe = static_cast<int>(righe.size()) - 1;
    sistema::scrivi_file_atomico(b.res.scheda, binario::byte_di(testo::scrivi_tsv(righe)));
}

}  // namespace

Edizione edizione_da_testo(std::string_view testo) {
    if (testo == "steam") return Edizione::steam;
    if (testo == "epic") return Edizione::epic;
    throw ErroreValore("edizione sconosciuta: " + std::string(testo) + " (steam o epic)");
}

std::string_view nome_edizione(Edizione e) {
    return e == Edizione::steam ? "steam" : "epic";
}

Misure misure_da_testo(std::string_view scala) {
    if (scala == "piccola") return Misure{};
    if (scala == "piena") {
        Misure m;
        m.scene = 126;  // 126 x 14 = 1.764 componenti di testo
        m.voci = 6207;
        m.oggetti_resources = 61'759;
        m.byte_resources = 100'000'000;
        m.righe_scheda = 535;
        m.byte_ress = 606ull * 1024 * 1024;
        return m;
    }
    int n = 0;
    auto [fine, err] = std::from_chars(scala.data(), scala.data() + scala.size(), n);
    if (err != std::errc{} || fine != scala.data() + scala.size() || n < 1 || n > MAX_RIPETIZIONI)
        throw ErroreValore("scala sconosciuta: " + std::string(scala) +
                           " (piccola, piena o un numero da 1 a " +
                           std::to_string(MAX_RIPETIZIONI) + ")");
    Misure m;
    m.scene = n;
    m.voci = 80 * n;
    return m;
}

fs::path managed_predefinita() {
    return sistema::percorso_da_utf8(FUCINA_MANAGED);
}
fs::path font_predefinito() {
    return sistema::percorso_da_utf8(FUCINA_FONT);
}


Resoconto forgia(const Opzioni& o) {
    const Misure misure = misure_da_testo(o.scala);
    const Ingressi in = controlla_ingressi(o);
    const fs::path radice_managed = in.managed.parent_path().parent_path();
    // Gli alberi degli script si generano dagli stessi assembly che la copia porta.
    Alberi alberi(comune::generatore(radice_managed));
    Banco b(o, misure, alberi, prepara_cartelle(o.uscita));
    copia_assembly(in.managed, b.res);

    // I contenitori, in quest'ordine: ognuno prende ciò che i precedenti hanno dato.
    forgia_cataloghi(b);
    forgia_globalgamemanagers_assets(b);
    forgia_globalgamemanagers(b);
    forgia_sharedassets0(b);
    scrivi_flusso(b.res.dati / "globalgamemanagers.assets.resS", 4 * 1024);
    forgia_level0(b);
    forgia_resources(b, in.font_ttf);
    scrivi_scheda(b, radice_managed);
    return std::move(b.res);
}

}  // namespace fucina
