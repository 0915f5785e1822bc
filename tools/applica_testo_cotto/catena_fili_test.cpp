// Due passi della catena su fili diversi nello stesso momento: il rapporto di stato
// del ponte può girare mentre un'installazione lavora, e i due si incontrano nelle
// cache del processo (il registro dei generatori, la cache degli alberi di una radice,
// quella dei font). Ogni passo deve dare esattamente ciò che dà quando gira da solo.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fucina/prova_fucina.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"
#include "tools/applica_precotte/applica_precotte.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"
#include "tools/comune/comune.h"
#include "tools/gerarchia/gerarchia.h"

namespace {

namespace fs = std::filesystem;
namespace atc = applica_testo_cotto;
using fucina::Edizione;
using fucina::prova::CopiaProva;

const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int FILI = 4;

// Fa partire `fili` fili che aspettano tutti lo stesso via prima di chiamare
// `corpo(indice)`, così le prime chiamate alle cache si accavallano davvero.
void insieme(int fili, const std::function<void(int)>& corpo) {
    std::atomic<int> pronti{0};
    std::vector<std::thread> t;
    for (int i = 0; i < fili; ++i)
        t.emplace_back([&, i] {
            pronti.fetch_add(1);
            while (pronti.load() < fili) std::this_thread::yield();
            corpo(i);
        });
    for (auto& f : t) f.join();
}

// Ciò che un filo ha fatto: il codice o i byte del passo, o il guasto che è sfuggito.
struct Lavoro {
    int codice = -1;
    std::map<std::string, Byte> rifatti;
    std::exception_ptr guasto;
};

// Il passo dei testi cotti della copia, con l'uscita in `uscita`.
void testo_cotto(const CopiaProva& c, const fs::path& uscita, Lavoro& l) {
    try {
        l.codice =
            atc::esegui(c.contenitore("resources.assets"), c.scheda(), uscita, c.gioco(), c.dati());
    } catch (...) {
        l.guasto = std::current_exception();
    }
}

// Il passo delle voci precotte su level0 e resources.assets della copia.
void precotte(const CopiaProva& c, Lavoro& l) {
    try {
        const auto italiano = applica_precotte::leggi_catalogo(c.catalogo());
        for (const char* nome : {"level0", "resources.assets"}) {
            auto r = applica_precotte::costruisci(c.contenitore(nome), italiano, c.gioco());
            if (r.rapporto.componenti == 0 || r.rapporto.riletti != r.rapporto.componenti)
                throw std::runtime_error(std::string("rapporto sbagliato per ") + nome);
            l.rifatti[nome] = std::move(r.dati);
        }
        l.codice = 0;
    } catch (...) {
        l.guasto = std::current_exception();
    }
}

std::string messaggio(const std::exception_ptr& p) {
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "guasto senza messaggio";
    }
}

// Le rese "display" di resources.assets nella scheda della copia: chiave -> italiano.
std::map<std::string, std::string> rese_attese(const CopiaProva& c) {
    const auto f = testo::leggi_tsv(binario::testo_di(sistema::leggi_file(c.scheda())));
    auto col = [&](std::string_view nome) {
        return static_cast<std::size_t>(std::find(f[0].begin(), f[0].end(), nome) - f[0].begin());
    };
    std::map<std::string, std::string> rese;
    for (std::size_t i = 1; i < f.size(); ++i)
        if (f[i][col("contenitore")] == "resources.assets" && f[i][col("classe")] == "display" &&
            !f[i][col("it")].empty())
            rese[f[i][col("chiave")]] = f[i][col("it")];
    return rese;
}

// I testi dei componenti di testo di un resources.assets scritto, per chiave.
std::map<std::string, std::string> testi_per_chiave(const CopiaProva& c, const fs::path& file) {
    auto aperto =
        comune::apri_byte(sistema::leggi_file(file), "resources.assets", c.dati(), c.gioco());
    std::map<std::string, std::string> testi;
    {
        auto m = gerarchia::mappa(*aperto);
        for (const auto& [pid, r] : m.testi.voci()) testi[r.chiave] = r.testo;
    }
    return testi;
}

TEST(CatenaSuPiuFili, TrePassiInsiemeDannoGliStessiByteCheDaSoli) {
    // Le copie si fanno prima: il registro delle copie forgiate delle prove è di un filo.
    auto a = CopiaProva::nuova(Edizione::steam);
    auto b = CopiaProva::nuova(Edizione::epic);
    const fs::path uscita_a = a.cartella() / "fili" / "resources.assets";
    const fs::path uscita_b = b.cartella() / "fili" / "resources.assets";

    // Tre fili: i testi cotti di due copie (la cache dei font in comune) e le voci
    // precotte della prima copia (la stessa radice, quindi lo stesso generatore e la
    // stessa cache degli alberi del primo filo). Le cache sono vuote: si riempiono
    // mentre i fili corrono.
    Lavoro la, lb, lp;
    std::string stampato;
    {
        sistema::DeviaUscita devia([&](std::string_view t) { stampato += t; });
        std::thread fa([&] { testo_cotto(a, uscita_a, la); });
        std::thread fb([&] { testo_cotto(b, uscita_b, lb); });
        std::thread fp([&] { precotte(a, lp); });
        fa.join();
        fb.join();
        fp.join();
    }
    for (const Lavoro* l : {&la, &lb, &lp}) ASSERT_FALSE(l->guasto) << messaggio(l->guasto);
    ASSERT_EQ(la.codice, 0) << stampato;
    ASSERT_EQ(lb.codice, 0) << stampato;
    ASSERT_EQ(lp.codice, 0);
    // Le righe arrivano intere anche da fili diversi: un verdetto per ogni passo.
    std::size_t verdetti = 0;
    for (std::size_t p = stampato.find("\nVERDETTO testo cotto: 8 componenti `display` riscritti");
         p != std::string::npos; p = stampato.find("\nVERDETTO testo cotto: 8", p + 1))
        ++verdetti;
    EXPECT_EQ(verdetti, 2u) << stampato;

    // Ogni resa "display" sta nel file scritto, per chiave.
    for (const CopiaProva* c : {&a, &b}) {
        const auto testi = testi_per_chiave(*c, c->cartella() / "fili" / "resources.assets");
        const auto rese = rese_attese(*c);
        ASSERT_EQ(rese.size(), 8u);
        for (const auto& [chiave, it] : rese) EXPECT_EQ(testi.at(chiave), it) << chiave;
    }

    // Gli stessi passi da soli, uno dopo l'altro, danno gli stessi byte.
    Lavoro sa, sb, sp;
    {
        sistema::DeviaUscita zitto([](std::string_view) {});
        testo_cotto(a, a.cartella() / "solo" / "resources.assets", sa);
        testo_cotto(b, b.cartella() / "solo" / "resources.assets", sb);
        precotte(a, sp);
    }
    for (const Lavoro* l : {&sa, &sb, &sp}) {
        ASSERT_FALSE(l->guasto) << messaggio(l->guasto);
        ASSERT_EQ(l->codice, 0);
    }
    EXPECT_EQ(sistema::leggi_file(uscita_a),
              sistema::leggi_file(a.cartella() / "solo" / "resources.assets"));
    EXPECT_EQ(sistema::leggi_file(uscita_b),
              sistema::leggi_file(b.cartella() / "solo" / "resources.assets"));
    EXPECT_EQ(lp.rifatti, sp.rifatti);
}

// La cache dei font aperti, vuota per questi byte, riempita da più fili insieme: ogni
// filo riceve le risposte che la cache dà poi a un filo solo.
TEST(CachePerFili, DisegnaDaPiuFiliInsiemeRispondeComeDaSolo) {
    if (!fs::exists(DEJAVU)) GTEST_SKIP() << "manca " << DEJAVU;
    // Un byte in coda (FreeType non lo guarda) fa di questi byte una voce nuova della
    // cache anche se un'altra prova dello stesso processo ha già aperto il font.
    Byte ttf = sistema::leggi_file(DEJAVU);
    ttf.push_back(0x4D);
    const std::u32string caratteri = U"AaZz09àÈ€«»\u4E2D\uE000\U0001F600";
    std::vector<std::vector<bool>> risposte(FILI);
    insieme(FILI, [&](int i) {
        // Ogni filo parte da un carattere diverso, così si disegna in ordini diversi.
        for (std::size_t k = 0; k < caratteri.size(); ++k) {
            const char32_t c = caratteri[(k + static_cast<std::size_t>(i) * 3) % caratteri.size()];
            risposte[static_cast<std::size_t>(i)].push_back(atc::disegna(ttf, c));
        }
    });
    std::vector<bool> da_solo;
    for (char32_t c : caratteri) da_solo.push_back(atc::disegna(ttf, c));
    EXPECT_TRUE(da_solo.front());                 // 'A' sta in DejaVu Sans
    EXPECT_FALSE(da_solo[caratteri.size() - 2]);  // U+E000 no
    for (int i = 0; i < FILI; ++i) {
        std::vector<bool> attese;
        for (std::size_t k = 0; k < caratteri.size(); ++k)
            attese.push_back(da_solo[(k + static_cast<std::size_t>(i) * 3) % caratteri.size()]);
        EXPECT_EQ(risposte[static_cast<std::size_t>(i)], attese) << "filo " << i;
    }
}

// Il registro chiesto da più fili insieme per una radice nuova dà a tutti lo stesso
// generatore, e la sua cache lo stesso albero.
TEST(CachePerFili, UnGeneratorePerRadiceAncheDaPiuFili) {
    auto c = CopiaProva::nuova(Edizione::steam);
    std::vector<std::shared_ptr<asset::FonteAlberi>> generatori(FILI);
    std::vector<asset::AlberoTipo> alberi(FILI);
    std::vector<std::exception_ptr> guasti(FILI);
    insieme(FILI, [&](int i) {
        const auto k = static_cast<std::size_t>(i);
        try {
            generatori[k] = comune::generatore(c.gioco());
            alberi[k] =
                generatori[k]->nodi("LeanLocalization", "Lean.Localization.LeanLanguageCSV");
        } catch (...) {
            guasti[k] = std::current_exception();
        }
    });
    for (int i = 0; i < FILI; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ASSERT_FALSE(guasti[k]) << messaggio(guasti[k]);
        ASSERT_NE(alberi[k], nullptr);
        EXPECT_EQ(generatori[k], generatori[0]) << "filo " << i;
        EXPECT_EQ(alberi[k], alberi[0]) << "filo " << i;
    }
    EXPECT_EQ(comune::generatore(c.gioco()), generatori[0]);
}

}  // namespace
