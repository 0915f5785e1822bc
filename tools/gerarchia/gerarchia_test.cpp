#include "tools/gerarchia/gerarchia.h"

#include <gtest/gtest.h>

#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/asset/costruttore.h"
#include "piattaforma/asset/piano.h"
#include "piattaforma/prova/alberi.h"
#include "piattaforma/prova/errori.h"

namespace {

using json = nlohmann::ordered_json;

using prova::tipo;

using asset::NodoTipo;

using prova::incorporato;
using prova::scrivi_con;
using prova::vuoto;

json ptr(std::int64_t pid) {
    return prova::puntatore(0, pid);
}

// L'albero di uno script di testo: la parte comune e una stringa m_text.
std::shared_ptr<const NodoTipo> albero_testo() {
    NodoTipo t = *asset::albero_incorporato("MonoBehaviour");
    NodoTipo testo{1, "string", "m_text", 0, {}};
    NodoTipo arr{2, "Array", "Array", asset::FLAG_ALLINEA, {}};
    arr.figli.push_back({3, "int", "size", 0, {}});
    arr.figli.push_back({3, "char", "data", 0, {}});
    testo.figli.push_back(arr);
    t.figli.push_back(testo);
    return std::make_shared<const NodoTipo>(t);
}

class FonteFinta : public asset::FonteAlberi {
  public:
    asset::AlberoTipo nodi(const std::string&, const std::string& classe) override {
        if (classe.find("Lean") != std::string::npos)
            return std::make_shared<const NodoTipo>(*asset::albero_incorporato("MonoBehaviour"));
        return albero_testo();
    }
};

// Una scena scritta con il nostro costruttore: gli script stanno nel file stesso.
class Scena {
  public:
    Scena() {
        tipo_go_ = c_.aggiungi_tipo(tipo(1));
        tipo_tr_ = c_.aggiungi_tipo(tipo(4));
        tipo_mb_ = c_.aggiungi_tipo(tipo(114, 0));
        tipo_ms_ = c_.aggiungi_tipo(tipo(115));
        for (const char* classe :
             {"Text", "TextMeshProUGUI", "TextMeshPro", "LeanLocalizedTextMeshProUGUI"}) {
            json v = vuoto(*asset::albero_incorporato("MonoScript"));
            v["m_Name"] = classe;
            v["m_ClassName"] = classe;
            v["m_Namespace"] = "N";
            v["m_AssemblyName"] = "A.dll";
            script_[classe] = prossimo_;
            aggiungi(tipo_ms_, "MonoScript", v);
        }
    }
    std::int64_t gameobject(const std::string& nome, std::vector<std::int64_t> componenti) {
        json v = vuoto(*asset::albero_incorporato("GameObject"));
        v["m_Name"] = nome;
        for (auto c : componenti) v["m_Component"].push_back({{"component", ptr(c)}});
        return aggiungi(tipo_go_, "GameObject", v);
    }
    std::int64_t trasformo(std::int64_t go, std::int64_t padre, std::vector<std::int64_t> figli) {
        json v = vuoto(*asset::albero_incorporato("Transform"));
        v["m_GameObject"] = ptr(go);
        v["m_Father"] = ptr(padre);
        for (auto f : figli) v["m_Children"].push_back(ptr(f));
        return aggiungi(tipo_tr_, "Transform", v);
    }
    std::int64_t componente(const std::string& classe, std::int64_t go, const std::string& testo) {
        bool lean = classe.find("Lean") != std::string::npos;
        auto albero =
            lean ? std::make_shared<const NodoTipo>(*asset::albero_incorporato("MonoBehaviour"))
                 : albero_testo();
        json v = vuoto(*albero);
        v["m_GameObject"] = ptr(go);
        v["m_Script"] = ptr(script_.at(classe));
        if (!lean) v["m_text"] = testo;
        c_.aggiungi_oggetto(prossimo_, tipo_mb_,
                            asset::scrivi_oggetto(*asset::prepara_piano(albero), v, "prova"));
        return prossimo_++;
    }
    // Il prossimo path_id che verrà dato: per costruire i riferimenti in avanti.
    std::int64_t prossimo() const { return prossimo_; }

    std::unique_ptr<asset::Contenitore> apri() {
        auto env = asset::Contenitore::apri_byte(c_.salva(), "resources.assets");
        env->collega_generatore(std::make_shared<FonteFinta>());
        return env;
    }

  private:
    std::int64_t aggiungi(std::int32_t tipo, const char* classe, const json& v) {
        auto albero = std::shared_ptr<const NodoTipo>(std::shared_ptr<const NodoTipo>{},
                                                      asset::albero_incorporato(classe));
        c_.aggiungi_oggetto(prossimo_, tipo,
                            asset::scrivi_oggetto(*asset::prepara_piano(albero), v, "prova"));
        return prossimo_++;
    }

    asset::Costruttore c_;
    std::int32_t tipo_go_, tipo_tr_, tipo_mb_, tipo_ms_;
    std::int64_t prossimo_ = 1;
    std::map<std::string, std::int64_t> script_;
};

std::map<std::string, std::string> chiavi_per_testo(const gerarchia::MappaScena& m) {
    std::map<std::string, std::string> r;
    for (const auto& [pid, rec] : m.testi.voci()) r[rec.testo] = rec.chiave;
    return r;
}

// Gli oggetti si scrivono in ordine di path_id; qui ogni GameObject è seguito dal
// suo trasformo e poi dai suoi componenti, e i riferimenti in avanti si calcolano.
TEST(Mappa, ChiaviDellaScenaDiProva) {
    Scena s;
    // Canvas (radice) -> Panel, Panel (stesso nome), "" (nome vuoto); Orfano sotto Canvas
    // ma non elencato fra i suoi figli; Title radice con un testo.
    std::int64_t canvas = s.prossimo();
    std::int64_t canvas_tr = canvas + 1;
    std::int64_t p1 = canvas + 2, p1_tr = p1 + 1, p1_a = p1 + 2, p1_b = p1 + 3, p1_c = p1 + 4,
                 p1_l = p1 + 5;
    std::int64_t p2 = p1 + 6, p2_tr = p2 + 1, p2_t = p2 + 2;
    std::int64_t vuoto_go = p2 + 3, vuoto_tr = vuoto_go + 1, vuoto_t = vuoto_go + 2;
    std::int64_t orfano = vuoto_go + 3, orfano_tr = orfano + 1, orfano_t = orfano + 2;
    ASSERT_EQ(s.gameobject("Canvas", {canvas_tr}), canvas);
    s.trasformo(canvas, 0, {p1_tr, p2_tr, vuoto_tr});
    s.gameobject("Panel", {p1_tr, p1_a, p1_b, p1_c, p1_l});
    s.trasformo(p1, canvas_tr, {});
    s.componente("TextMeshProUGUI", p1, "primo");
    s.componente("TextMeshProUGUI", p1, "secondo");
    s.componente("Text", p1, "legacy");
    s.componente("LeanLocalizedTextMeshProUGUI", p1, "");  // dopo i testi: localizza lo stesso
    s.gameobject("Panel", {p2_tr, p2_t});
    s.trasformo(p2, canvas_tr, {});
    s.componente("TextMeshProUGUI", p2, "fratello");
    s.gameobject("", {vuoto_tr, vuoto_t});
    s.trasformo(vuoto_go, canvas_tr, {orfano_tr});
    s.componente("TextMeshPro", vuoto_go, "senza nome");
    s.gameobject("Orfano", {orfano_tr, orfano_t});
    s.trasformo(orfano, canvas_tr, {});  // il genitore dice Canvas, ma Canvas non lo elenca
    s.componente("TextMeshProUGUI", orfano, "orfano");
    std::int64_t title = s.prossimo();
    s.gameobject("Title", {title + 1, title + 2});
    s.trasformo(title, 0, {});
    s.componente("TextMeshProUGUI", title, "titolo");
    s.componente("TextMeshPro", 0, "senza oggetto");

    auto env = s.apri();
    auto m = gerarchia::mappa(*env);
    auto chiavi = chiavi_per_testo(m);
    std::map<std::string, std::string> attese = {
        {"primo", "Canvas[-1]/Panel[0]#TextMeshProUGUI0"},
        {"secondo", "Canvas[-1]/Panel[0]#TextMeshProUGUI1"},
        {"legacy", "Canvas[-1]/Panel[0]#Text0"},
        {"fratello", "Canvas[-1]/Panel[1]#TextMeshProUGUI0"},
        {"senza nome", "Canvas[-1]/[2]#TextMeshPro0"},
        // Il trasformo del GameObject vuoto elenca Orfano come figlio, ma Orfano dice
        // di avere per genitore Canvas, che non lo elenca: posizione -1.
        {"orfano", "Canvas[-1]/Orfano[-1]#TextMeshProUGUI0"},
        {"titolo", "Title[-1]#TextMeshProUGUI0"},
        {"senza oggetto", "#TextMeshPro-1"},
    };
    EXPECT_EQ(chiavi, attese);

    const auto* primo = m.testi.trova(p1_a);
    ASSERT_NE(primo, nullptr);
    EXPECT_TRUE(primo->localizzato);
    EXPECT_EQ(primo->oggetto, "Panel");
    EXPECT_EQ(primo->classe, "TextMeshProUGUI");
    EXPECT_FALSE(m.testi.trova(p2_t)->localizzato);
    EXPECT_EQ(m.testi.trova(orfano_t)->oggetto, "Orfano");
    EXPECT_EQ(*m.classe.trova(p1_l), "LeanLocalizedTextMeshProUGUI");
    EXPECT_EQ(m.oggetti.size(), env->oggetti().size());
    // I testi seguono l'ordine del contenitore.
    EXPECT_EQ(m.testi.voci().front().first, p1_a);
    (void)p1_c;
    (void)vuoto_t;

    auto indice = gerarchia::per_chiave(m.testi);
    auto r = gerarchia::risolvi(indice, "Canvas[-1]/Panel[1]#TextMeshProUGUI0");
    EXPECT_EQ(r.path_id, p2_t);
    EXPECT_EQ(r.motivo, "");
    r = gerarchia::risolvi(indice, "Canvas[-1]/Panel[9]#TextMeshProUGUI0");
    EXPECT_FALSE(r.path_id);
    EXPECT_EQ(r.motivo, "nessun componente di testo in questo posto");
}

TEST(Mappa, DueComponentiConLaStessaChiaveNonSiRisolvono) {
    Scena s;
    std::int64_t a = s.prossimo();
    s.gameobject("Gemello", {a + 1, a + 2});
    s.trasformo(a, 0, {});
    s.componente("Text", a, "uno");
    std::int64_t b = s.prossimo();
    s.gameobject("Gemello", {b + 1, b + 2});
    s.trasformo(b, 0, {});
    s.componente("Text", b, "due");
    auto env = s.apri();
    auto indice = gerarchia::per_chiave(gerarchia::mappa(*env).testi);
    ASSERT_EQ(indice.at("Gemello[-1]#Text0").size(), 2u);
    auto r = gerarchia::risolvi(indice, "Gemello[-1]#Text0");
    EXPECT_FALSE(r.path_id);
    EXPECT_EQ(r.motivo, "2 componenti con la stessa chiave");
}

// Un trasformo il cui albero (quello scritto nel file) fa di m_Father un intero o di
// m_Children un intero invece di una lista: un ErroreValore che nomina l'oggetto e il
// campo, mai un'eccezione della libreria JSON che sfuggirebbe alle righe di comando.
TEST(Mappa, UnCampoSenzaLaFormaAttesaEUnErroreDiValore) {
    for (const char* campo : {"m_Father", "m_Children"}) {
        NodoTipo albero = *asset::albero_incorporato("Transform");
        for (auto& f : albero.figli)
            if (f.nome == campo) f = NodoTipo{1, "int", campo, 0, {}};
        auto tr = tipo(4);
        tr.albero = std::make_shared<const NodoTipo>(albero);
        auto go = tipo(1);
        go.albero = incorporato("GameObject");
        asset::Costruttore c("2021.3.30f1", 19, true);
        const std::int32_t t_go = c.aggiungi_tipo(go);
        const std::int32_t t_tr = c.aggiungi_tipo(tr);
        json v_go = vuoto(*go.albero);
        v_go["m_Component"].push_back({{"component", ptr(2)}});
        c.aggiungi_oggetto(1, t_go, scrivi_con(go.albero, v_go));
        json v_tr = vuoto(albero);
        v_tr["m_GameObject"] = ptr(1);
        v_tr[campo] = 7;
        c.aggiungi_oggetto(2, t_tr, scrivi_con(tr.albero, v_tr));
        auto env = asset::Contenitore::apri_byte(c.salva(), "resources.assets");
        const std::string m = prova::messaggio([&] { gerarchia::mappa(*env); });
        EXPECT_TRUE(prova::contiene(m, "oggetto 2")) << m;
        EXPECT_TRUE(prova::contiene(m, campo)) << m;
    }
}

TEST(Mappa, UnaCatenaDiGenitoriCheTornaSuSeStessaERifiutata) {
    Scena s;
    std::int64_t a = s.prossimo();
    std::int64_t b = a + 2;
    s.gameobject("A", {a + 1, a + 4});
    s.trasformo(a, b + 1, {b + 1});
    s.gameobject("B", {b + 1});
    s.trasformo(b, a + 1, {a + 1});
    s.componente("Text", a, "giro");
    auto env = s.apri();
    EXPECT_THROW(gerarchia::mappa(*env), ErroreValore);
}

TEST(Mappa, UnGenitoreCheNonEUnTrasformoERifiutato) {
    Scena s;
    std::int64_t a = s.prossimo();
    s.gameobject("A", {a + 1});
    s.trasformo(a, 999, {});
    auto env = s.apri();
    EXPECT_THROW(gerarchia::mappa(*env), ErroreValore);
}

TEST(Marca, TabEACapoDiventanoSequenzeIlRestoResta) {
    EXPECT_EQ(gerarchia::marca(std::nullopt), "");
    EXPECT_EQ(gerarchia::marca(std::string("a\tb\nc\\n\rd")), "a\\tb\\nc\\n\rd");
}

}  // namespace
