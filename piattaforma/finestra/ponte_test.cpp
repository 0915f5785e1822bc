#include "piattaforma/finestra/ponte.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

#include "piattaforma/base/errore.h"

namespace finestra {
namespace {

// The order matters: the test of copione_ponte expects these names as one compact JSON array in
// this sequence.
const std::vector<std::string> OPERAZIONI{"info", "scegli_cartella", "esegui", "apri"};

// Il copione di risposta ha la forma window.__ponte_ritorno(ID, OK, "TESTO"); ne legge
// le tre parti, decodificando il testo come farebbe la pagina.
struct Risposta {
    std::int64_t id;
    bool ok;
    std::string testo;
};
// Throws on any other shape, including the empty string rispondi gives when there is no id; the
// exception ends the whole test, so later table rows do not run.
Risposta leggi_risposta(const std::string& copione) {
    // The dot does not match a line break, so a raw newline in the text fails the match.
    static const std::regex forma(R"(^window\.__ponte_ritorno\((\d+), (true|false), (".*")\);$)");
    std::smatch m;
    if (!std::regex_match(copione, m, forma)) throw std::runtime_error("forma inattesa: " + copione);
    // Solo ASCII: nulla che la pagina possa leggere come altro che una stringa.
    for (unsigned char c : copione) EXPECT_LT(c, 0x80) << copione;
    return {std::stoll(m[1]), m[2] == "true", nlohmann::json::parse(m[3].str()).get<std::string>()};
}

TEST(Ponte, LaChiamataArrivaAlPonteELaRispostaTornaIntatta) {
    std::string visto_op, visti_args;
    const Ponte ponte = [&](const std::string& op, const std::string& args) {
        visto_op = op;
        visti_args = args;
        return std::string(R"({"percorso": "C:\\Giochi\\è \"qui\"", "riga": "</script>\u2028"})");
    };
    const auto r = leggi_risposta(
        rispondi(R"({"id": 41, "op": "esegui", "args": ["installa"]})", OPERAZIONI, ponte));
    EXPECT_EQ(visto_op, "esegui");
    EXPECT_EQ(nlohmann::json::parse(visti_args), nlohmann::json::parse(R"(["installa"])"));
    EXPECT_EQ(r.id, 41);
    EXPECT_TRUE(r.ok);
    // Two layers of JSON: leggi_risposta removed the outer string, and r.testo is still the JSON
    // the bridge returned, parsed here a second time.
    EXPECT_EQ(nlohmann::json::parse(r.testo)["percorso"], "C:\\Giochi\\è \"qui\"");
}

TEST(Ponte, GuastiEMessaggiSbagliatiRifiutanoLaPromiseGiusta) {
    const Ponte lancia = [](const std::string&, const std::string&) -> std::string {
        throw ErroreValore("la cartella non è adatta");
    };
    // Records a failure instead of throwing, because rispondi turns an exception into a rejection
    // and could hide the call.
    const Ponte mai = [](const std::string&, const std::string&) -> std::string {
        ADD_FAILURE() << "il ponte non doveva essere chiamato";
        return "null";
    };
    struct Caso {
        const char* messaggio;
        const Ponte* ponte;
        std::int64_t id;
        const char* parola;  // nel testo del rifiuto
    };
    // Only the first row reaches a bridge; the others must be refused earlier, with their own id.
    // toString is a name JavaScript objects inherit, but it is not in OPERAZIONI, so it is as
    // unknown as cancella_tutto.
    const Caso casi[] = {
        {R"({"id": 1, "op": "info", "args": []})", &lancia, 1, "la cartella non è adatta"},
        {R"({"id": 2, "op": "cancella_tutto", "args": []})", &mai, 2, "sconosciuta"},
        {R"({"id": 3, "op": "toString", "args": []})", &mai, 3, "sconosciuta"},
        {R"({"id": 4, "op": "info", "args": "x"})", &mai, 4, "elenco"},
        {R"({"id": 5, "op": "info"})", &mai, 5, "elenco"},
        {R"({"id": 6, "op": 7, "args": []})", &mai, 6, "operazione"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.messaggio);
        const auto r = leggi_risposta(rispondi(c.messaggio, OPERAZIONI, *c.ponte));
        EXPECT_EQ(r.id, c.id);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.testo.find(c.parola), std::string::npos) << r.testo;
    }
    // Senza un numero di chiamata non c'è una Promise da rifiutare.
    for (const char* m : {"", "non json", "[1]", R"({"op": "info", "args": []})", R"({"id": "1"})"})
        EXPECT_EQ(rispondi(m, OPERAZIONI, mai), "") << m;
}

TEST(Ponte, IlCopioneDefinisceLeOperazioniEUsaIlCanaleDato) {
    const auto s = copione_ponte("ponte", OPERAZIONI, "canale.manda(m)");
    EXPECT_NE(s.find(R"(["info","scegli_cartella","esegui","apri"])"), std::string::npos);
    EXPECT_NE(s.find("canale.manda(m);"), std::string::npos);
    EXPECT_NE(s.find(R"(Object.defineProperty(window, "ponte")"), std::string::npos);
    EXPECT_NE(s.find("__ponte_ritorno"), std::string::npos);
}

TEST(Navigazione, SoloIlCaricamentoInizialePassaEIClicWebVannoAlBrowser) {
    using T = TipoNavigazione;
    using V = Verdetto;
    struct Caso {
        T tipo;
        const char* indirizzo;
        bool cliccata;
        bool iniziale;
        V atteso;
    };
    // about:blank appears with different verdicts: the type and iniziale decide, not the address.
    // The last row shows that iniziale does not help a new window.
    const Caso casi[] = {
        {T::navigazione, "about:blank", false, true, V::permetti},
        {T::risposta, "about:blank", false, false, V::permetti},
        // Un copione che cambia location, o la pagina ricaricata: rifiutati.
        {T::navigazione, "https://altro.example/", false, false, V::rifiuta},
        {T::navigazione, "about:blank", false, false, V::rifiuta},
        // Un clic su un collegamento web: al browser, la pagina resta.
        {T::navigazione, "https://scrivolante.it/", true, false, V::rifiuta_e_apri},
        {T::navigazione, "HTTP://Scrivolante.it", true, false, V::rifiuta_e_apri},
        // Un clic su qualcosa che non è web non apre niente.
        {T::navigazione, "file:///etc/passwd", true, false, V::rifiuta},
        {T::navigazione, "javascript:alert(1)", true, false, V::rifiuta},
        {T::navigazione, "httpx://x", true, false, V::rifiuta},
        // Finestre nuove: mai; target=_blank cliccato va al browser.
        {T::finestra_nuova, "https://scrivolante.it/", true, false, V::rifiuta_e_apri},
        {T::finestra_nuova, "https://scrivolante.it/", false, false, V::rifiuta},
        {T::finestra_nuova, "about:blank", false, true, V::rifiuta},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.indirizzo);
        // Filled by position: cliccata and iniziale are both bool, so swapping those fields in
        // Navigazione would still compile and exchange their meaning here.
        EXPECT_EQ(decidi_navigazione({c.tipo, c.indirizzo, c.cliccata, c.iniziale}), c.atteso);
    }
}

}  // namespace
}  // namespace finestra
