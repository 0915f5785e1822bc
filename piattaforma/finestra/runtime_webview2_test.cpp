// La decisione della regola del runtime WebView2 su dichiarazioni date (runtime_webview2.h):
// nessun registro, nessun file. La raccolta vera si prova sotto wine
// (finestra_win32_test.cpp).
#include "piattaforma/finestra/runtime_webview2.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace wv = finestra::webview2;
using wv::Dichiarazione;
using wv::Fonte;

TEST(VersioneWebView2, SoloQuattroNumeriDecimali) {
    EXPECT_EQ(wv::leggi_versione("120.0.2210.91"), (wv::Versione{120, 0, 2210, 91}));
    EXPECT_EQ(wv::leggi_versione("0.0.0.0"), (wv::Versione{0, 0, 0, 0}));
    EXPECT_EQ(wv::leggi_versione("999999999.1.2.3"), (wv::Versione{999999999, 1, 2, 3}));
    for (const char* cattiva :
         {"", "120", "120.0.2210", "120.0.2210.91.1", "120..2210.91", "120.0.2210.", ".0.2210.91",
          "120.0.2210.9a", "-1.0.0.0", "+1.0.0.0", " 1.0.0.0", "1.0.0.0 ", "1234567890.0.0.0",
          "120,0,2210,91"})
        EXPECT_EQ(wv::leggi_versione(cattiva), std::nullopt) << "'" << cattiva << "'";
}

Dichiarazione reg(const char* origine, const char* versione, const char* cartella) {
    return {Fonte::registro, origine, versione, cartella};
}
Dichiarazione nota(const char* origine, const char* versione, const char* cartella) {
    return {Fonte::cartella_nota, origine, versione, cartella};
}
Dichiarazione sostituto(const char* origine, const char* cartella) {
    return {Fonte::sostituto, origine, "", cartella};
}

TEST(RegolaRuntimeWebView2, SceglieComeDiceLaRegola) {
    struct Caso {
        const char* nome;
        std::vector<Dichiarazione> dichiarazioni;
        std::set<std::string> librerie;  // le cartelle che hanno la libreria
        const char* vince;               // l'origine che vince, nullptr: nessuna
    };
    const std::vector<Caso> casi{
        {"nessuna dichiarazione", {}, {}, nullptr},
        {"la macchina sola", {reg("m", "120.0.2210.91", "M")}, {"M"}, "m"},
        {"senza libreria non conta", {reg("m", "120.0.2210.91", "M")}, {}, nullptr},
        {"0.0.0.0 della macchina accanto all'utente valido",
         {reg("m", "0.0.0.0", "M"), reg("u", "120.0.2210.91", "U")},
         {"M", "U"},
         "u"},
        {"troppo vecchia", {reg("m", "85.0.564.70", "M")}, {"M"}, nullptr},
        {"la minima basta", {reg("m", "86.0.616.0", "M")}, {"M"}, "m"},
        {"malformata", {reg("m", "120.0.beta.1", "M")}, {"M"}, nullptr},
        {"vince la più alta, non la prima",
         {reg("m", "110.0.1587.50", "M"), reg("u", "120.0.2210.91", "U")},
         {"M", "U"},
         "u"},
        {"la più alta senza libreria cede alla seguente",
         {reg("m", "110.0.1587.50", "M"), reg("u", "120.0.2210.91", "U")},
         {"M"},
         "m"},
        {"a pari versione la prima letta",
         {reg("m", "120.0.2210.91", "M"), reg("u", "120.0.2210.91", "U")},
         {"M", "U"},
         "m"},
        {"le cartelle note solo senza registro che conti",
         {reg("m", "110.0.1587.50", "M"), nota("n", "130.0.2849.80", "N")},
         {"M", "N"},
         "m"},
        {"le cartelle note quando il registro non basta",
         {reg("m", "0.0.0.0", "M"), nota("n1", "129.0.2792.65", "N1"),
          nota("n2", "130.0.2849.80", "N2")},
         {"M", "N1", "N2"},
         "n2"},
        {"il sostituto vince su una versione più alta",
         {sostituto("criterio", "S"), reg("m", "130.0.2849.80", "M")},
         {"M", "S"},
         "criterio"},
        {"il sostituto vale anche senza libreria (il guasto lo dirà)",
         {reg("m", "130.0.2849.80", "M"), sostituto("ambiente", "S")},
         {"M"},
         "ambiente"},
        {"il primo sostituto vince",
         {sostituto("criterio", "S1"), sostituto("ambiente", "S2")},
         {"S1", "S2"},
         "criterio"},
        {"una cartella vuota non conta",
         {sostituto("vuoto", ""), reg("m", "120.0.2210.91", "")},
         {""},
         nullptr},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const auto r = wv::scegli_runtime(c.dichiarazioni, [&](const fs::path& p) {
            for (const auto& cartella : c.librerie)
                if (p == wv::libreria_in(cartella)) return true;
            return false;
        });
        ASSERT_EQ(r.has_value(), c.vince != nullptr);
        if (!r) continue;
        EXPECT_EQ(r->origine, c.vince);
        for (const Dichiarazione& d : c.dichiarazioni)
            if (d.origine == c.vince) {
                EXPECT_EQ(r->libreria, wv::libreria_in(d.cartella));
                EXPECT_EQ(r->versione, d.versione);
            }
    }
}

TEST(RegolaRuntimeWebView2, LaLibreriaStaSottoEBWebViewPerArchitettura) {
    const fs::path l = wv::libreria_in(fs::path("R") / "120.0.2210.91");
    EXPECT_EQ(l.filename(), "EmbeddedBrowserWebView.dll");
    EXPECT_EQ(l.parent_path().parent_path().filename(), "EBWebView");
    EXPECT_EQ(l.parent_path().filename(), "x64");  // queste build sono tutte x86-64
    EXPECT_EQ(l.parent_path().parent_path().parent_path(), fs::path("R") / "120.0.2210.91");
}

}  // namespace
