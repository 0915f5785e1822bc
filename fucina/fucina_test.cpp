#include "fucina/fucina.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fucina/prova_fucina.h"
#include "fucina/testi.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/binario.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/testo/testo.h"
#include "tools/comune/comune.h"
#include "tools/csvmap/csvmap.h"
#include "tools/gerarchia/gerarchia.h"
#include "tools/ispeziona/ispeziona.h"
#include "tools/textasset/textasset.h"

namespace {

namespace fs = std::filesystem;
using fucina::Edizione;
using fucina::prova::CopiaProva;

constexpr const char* CONTENITORI[] = {"globalgamemanagers", "globalgamemanagers.assets",
                                       "sharedassets0.assets", "level0", "resources.assets"};

struct Scena {
    std::unique_ptr<asset::Contenitore> env;
    gerarchia::MappaScena mappa;
    gerarchia::IndiceChiavi indice;
};

Scena scena(const CopiaProva& c, const std::string& nome) {
    Scena s;
    s.env = comune::apri(c.gioco(), nome);
    s.mappa = gerarchia::mappa(*s.env);
    s.indice = gerarchia::per_chiave(s.mappa.testi);
    return s;
}

TEST(Fucina, StessiArgomentiStessiByte) {
    fs::path a = sistema::cartella_temporanea("fucina-a-"),
             b = sistema::cartella_temporanea("fucina-b-");
    for (const auto& p : {a, b}) {
        fucina::Opzioni o;
        o.uscita = p;
        o.seme = 7;
        fucina::forgia(o);
    }
    std::vector<fs::path> file;
    for (const char* n : CONTENITORI) file.push_back(fs::path("gioco/MARVOLEN_Data") / n);
    file.push_back("traduzione/classificazione.tsv");
    file.push_back("traduzione/catalogo/EnglishTextMap_Menu");
    for (const auto& f : file)
        EXPECT_EQ(sistema::leggi_file(a / f), sistema::leggi_file(b / f)) << f;
    sistema::rimuovi_albero(a, {});
    sistema::rimuovi_albero(b, {});
}

TEST(Fucina, OpzioniSbagliateSiRifiutano) {
    for (const char* s : {"", "grande", "0", "-3", "12x", "99999999"})
        EXPECT_THROW(fucina::misure_da_testo(s), ErroreValore) << s;
    EXPECT_EQ(fucina::misure_da_testo("3").scene, 3);
    EXPECT_THROW(fucina::edizione_da_testo("gog"), ErroreValore);
    fs::path dove = sistema::cartella_temporanea("fucina-no-");
    fucina::Opzioni o;
    o.uscita = dove / "copia";
    o.font = dove / "manca.ttf";
    EXPECT_THROW(fucina::forgia(o), ErroreValore);
    o.font.clear();
    o.managed = dove;
    EXPECT_THROW(fucina::forgia(o), ErroreValore);
    EXPECT_FALSE(fs::exists(o.uscita)) << "nulla si scrive prima dei controlli";
    sistema::rimuovi_albero(dove, {});
}

// Le due edizioni: contenitori diversi, stesse chiavi, path_id spostati di 9 o 11.
TEST(Fucina, EdizioniConStesseChiaviEPathIdDiversi) {
    auto steam = CopiaProva::nuova(Edizione::steam);
    auto epic = CopiaProva::nuova(Edizione::epic);
    for (const char* n : CONTENITORI)
        EXPECT_NE(sistema::leggi_file(steam.contenitore(n)),
                  sistema::leggi_file(epic.contenitore(n)))
            << n;
    auto s = scena(steam, "resources.assets");
    auto e = scena(epic, "resources.assets");
    EXPECT_EQ(s.mappa.testi.size(), 14u);
    ASSERT_EQ(s.indice.size(), s.mappa.testi.size()) << "chiavi ripetute";
    ASSERT_EQ(e.indice.size(), e.mappa.testi.size()) << "chiavi ripetute";
    std::set<std::int64_t> spostamenti;
    for (const auto& [chiave, pid] : s.indice) {
        auto it = e.indice.find(chiave);
        ASSERT_NE(it, e.indice.end()) << chiave;
        spostamenti.insert(it->second.at(0) - pid.at(0));
        // Stesso testo dietro la stessa chiave.
        EXPECT_EQ(s.mappa.testi.trova(pid[0])->testo, e.mappa.testi.trova(it->second[0])->testo);
    }
    EXPECT_EQ(spostamenti, (std::set<std::int64_t>{9, 11}));
}

TEST(Fucina, OgniContenitoreSuperaLIspezione) {
    for (Edizione ed : {Edizione::steam, Edizione::epic}) {
        auto c = CopiaProva::nuova(ed);
        for (const char* n : CONTENITORI)
            EXPECT_EQ(ispeziona::esegui({sistema::percorso_utf8(c.contenitore(n)), "--gioco",
                                         sistema::percorso_utf8(c.gioco())}),
                      0)
                << n << " " << fucina::nome_edizione(ed);
    }
}

// Ogni riga della scheda si aggancia in entrambe le edizioni al componente che dice
// il testo dichiarato; ci sono righe di ogni genere.
TEST(Fucina, LaSchedaSiAggancia) {
    std::set<std::string> generi;
    for (Edizione ed : {Edizione::steam, Edizione::epic}) {
        auto c = CopiaProva::nuova(ed);
        auto righe = testo::leggi_tsv(binario::testo_di(sistema::leggi_file(c.scheda())));
        ASSERT_GT(righe.size(), 2u);
        ASSERT_EQ(righe[0],
                  (testo::Riga{"chiave", "contenitore", "oggetto", "classe", "testo", "it"}));
        std::map<std::string, Scena> scene;
        for (std::size_t i = 1; i < righe.size(); ++i) {
            const auto& r = righe[i];
            ASSERT_EQ(r.size(), 6u);
            if (!scene.count(r[1])) scene.emplace(r[1], scena(c, r[1]));
            const Scena& s = scene.at(r[1]);
            auto risolto = gerarchia::risolvi(s.indice, r[0]);
            ASSERT_TRUE(risolto.path_id) << r[0] << ": " << risolto.motivo;
            const auto* rec = s.mappa.testi.trova(*risolto.path_id);
            EXPECT_EQ(gerarchia::marca(rec->testo), r[4]);
            EXPECT_EQ(rec->oggetto, r[2]);
            if (r[3] == "display" && !r[5].empty()) {
                EXPECT_FALSE(rec->localizzato) << r[0];
                EXPECT_EQ(r[5].find_first_of("\t\n\r\\"), std::string::npos) << r[0];
            }
            generi.insert(r[3] + (r[5].empty() ? "/vuota" : "/resa") + "/" + r[1]);
        }
    }
    EXPECT_TRUE(generi.count("display/resa/resources.assets"));
    EXPECT_TRUE(generi.count("segnaposto/vuota/resources.assets"));
    EXPECT_TRUE(generi.count("display/resa/level0"));
}

// I cataloghi italiani hanno le chiavi dei TextAsset inglesi nello stesso ordine; gli
// inglesi portano "\n", doppi apici interni e punti e virgola in più.
TEST(Fucina, CataloghiItalianiAllineatiAgliInglesi) {
    auto c = CopiaProva::nuova();
    auto env = asset::Contenitore::apri(c.contenitore("sharedassets0.assets"));
    int trovati = 0;
    bool a_capo = false, apici = false, punti = false;
    for (const auto& o : env->oggetti()) {
        if (o.class_id() != asset::CLASSE_TEXTASSET) continue;
        auto rec = textasset::leggi(o.byte_grezzi());
        if (rec.nome.rfind("EnglishTextMap_", 0) != 0) continue;
        ++trovati;
        auto en = csvmap::analizza(binario::testo_di(rec.contenuto));
        auto it = csvmap::analizza(binario::testo_di(sistema::leggi_file(c.catalogo() / rec.nome)));
        ASSERT_EQ(en.size(), it.size()) << rec.nome;
        for (std::size_t i = 0; i < en.size(); ++i) {
            EXPECT_EQ(en[i].chiave, it[i].chiave);
            EXPECT_NE(en[i].testo, it[i].testo);
            a_capo |= en[i].testo.find("\\n") != std::string::npos;
            apici |= en[i].testo.find('"') != std::string::npos;
            punti |= en[i].testo.find(';') != std::string::npos;
        }
    }
    EXPECT_EQ(trovati, 16);
    EXPECT_TRUE(a_capo && apici && punti);
}

// Le voci precotte dei componenti inglesi hanno a capo veri dove il TextAsset ha "\n".
TEST(Fucina, VociPrecotteConAcapoVeri) {
    auto c = CopiaProva::nuova();
    for (const char* nome : {"level0", "resources.assets"}) {
        auto env = comune::apri(c.gioco(), nome);
        int inglesi = 0, altre = 0, con_a_capo = 0;
        for (auto& o : env->oggetti()) {
            if (o.nome_tipo() != "MonoBehaviour" ||
                comune::testa_monobehaviour(o).classe != "LeanLanguageCSV")
                continue;
            auto v = o.leggi_albero();
            if (v["Language"] != "English") {
                ++altre;
                continue;
            }
            ++inglesi;
            auto ta = o.segui(v["Source"]);
            EXPECT_EQ(ta["m_Name"].get<std::string>().rfind("EnglishTextMap_", 0), 0u);
            for (const auto& e : v["entries"]) {
                const auto& t = e["Text"].get_ref<const std::string&>();
                EXPECT_EQ(t.find("\\n"), std::string::npos);
                con_a_capo += t.find('\n') != std::string::npos;
            }
        }
        EXPECT_EQ(inglesi, 16) << nome;
        EXPECT_EQ(altre, 1) << nome;
        EXPECT_GT(con_a_capo, 0) << nome;
    }
}

}  // namespace
