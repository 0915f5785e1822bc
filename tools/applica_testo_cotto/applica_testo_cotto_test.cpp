/*
 * Runs the step that writes a sheet's Italian texts into the text components of a Unity container,
 * and checks its bytes, its return code and its printed lines. A CopiaProva supplies the
 * container, the sheet, the game folder and the folder of sibling containers; a test may first
 * alter the sheet or the container, then runs the step and reads the result back by structural
 * key. The gates are tried by changing one thing at a time, either in the input or in the save
 * function handed to the step. Smaller tests call the font chain, the sibling search and the
 * command line directly, and the last ones run the step on bytes in memory.
 */
#include "tools/applica_testo_cotto/applica_testo_cotto.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "fucina/prova_fucina.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/prova/uscita.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"
#include "tools/applica_precotte/applica_precotte.h"
#include "tools/comune/comune.h"
#include "tools/gerarchia/gerarchia.h"
#include "tools/serializzato/serializzato.h"

namespace {

namespace fs = std::filesystem;
namespace atc = applica_testo_cotto;
using json = nlohmann::ordered_json;
using fucina::Edizione;
using fucina::prova::CopiaProva;

// Read from the system and not from the test copy, so the test that needs it skips when this path
// does not exist.
const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using prova::cattura;

// La scheda della copia come righe del foglio, da cambiare e riscrivere.
std::vector<testo::Riga> foglio(const CopiaProva& c) {
    return testo::leggi_tsv(binario::testo_di(sistema::leggi_file(c.scheda())));
}
void scrivi_foglio(const CopiaProva& c, const std::vector<testo::Riga>& r) {
    sistema::scrivi_file_atomico(c.scheda(), binario::byte_di(testo::scrivi_tsv(r)));
}
// The name must be in the header row: when it is missing the result is the header's width, which
// is no valid index into a row.
std::size_t colonna(const std::vector<testo::Riga>& f, std::string_view nome) {
    return static_cast<std::size_t>(std::find(f[0].begin(), f[0].end(), nome) - f[0].begin());
}
// La prima riga di resources.assets da scrivere.
std::size_t prima_da_scrivere(const std::vector<testo::Riga>& f) {
    // Starts at 1 because row 0 is the header, the same row colonna searches for names.
    for (std::size_t i = 1; i < f.size(); ++i)
        if (f[i][colonna(f, "contenitore")] == "resources.assets" &&
            !f[i][colonna(f, "it")].empty())
            return i;
    // Index 0 stands for "no such row", but callers index the sheet with it directly and would
    // then edit the header. The copy's sheet must therefore hold at least one resources.assets row
    // with a rendering.
    return 0;
}

// I testi dei componenti di testo di un resources.assets per chiave, letto accanto ai
// fratelli della copia (dovunque stia il file).
std::map<std::string, std::string> testi_per_chiave(const CopiaProva& c, const fs::path& file) {
    auto aperto =
        comune::apri_byte(sistema::leggi_file(file), "resources.assets", c.dati(), c.gioco());
    std::map<std::string, std::string> uscita;
    {
        // The inner block ends the scene map before the container it was built from, the same
        // order Giro keeps for its members. The texts leave the block as strings owned by uscita.
        auto m = gerarchia::mappa(*aperto);
        for (const auto& [pid, r] : m.testi.voci()) uscita[r.chiave] = r.testo;
    }
    // Two empty maps would compare equal, so a scene without text components must fail here and
    // not let the callers' comparisons pass on nothing.
    EXPECT_FALSE(uscita.empty());
    return uscita;
}

// What one run leaves behind. esito gets the gate's name when a named gate stops the run; it stays
// empty after a success and after a stop that has no gate name.
struct Esecuzione {
    int codice = 0;
    std::string uscita;
    atc::Esito esito;
};
// Takes the container, the sheet and both folders from the copy, so a test chooses just the
// output, an optional injected fault and an optional save function. The code and esito are set
// from inside the captured call, which keeps the printed text available for the failure messages.
Esecuzione esegui(const CopiaProva& c, const fs::path& uscita,
                  const std::optional<std::string>& inietta = std::nullopt,
                  const serializzato::Salvataggio& salvataggio = {}) {
    Esecuzione e;
    e.uscita = cattura([&] {
        e.codice = atc::esegui(c.contenitore("resources.assets"), c.scheda(), uscita, c.gioco(),
                               c.dati(), inietta, &e.esito, salvataggio);
    });
    return e;
}

// Apre il resources.assets della copia con gli alberi del gioco, lo passa a `cambia` e
// lo riscrive con il salvataggio che conserva la forma (sostituendo il file: i file
// grandi delle copie sono collegamenti fisici).
void riscrivi_risorse(CopiaProva& c, const std::function<void(asset::Contenitore&)>& cambia) {
    const fs::path r = c.contenitore("resources.assets");
    // Read apart from the container because salva_come_originale needs the untouched bytes as the
    // model for the form it must keep.
    const Byte originale = sistema::leggi_file(r);
    auto env = asset::Contenitore::apri(r);
    env->collega_generatore(comune::generatore(c.gioco()));
    cambia(*env);
    Byte nuovi = serializzato::salva_come_originale(*env, originale);
    // The container was opened from this very path, so it is released before the file is replaced.
    // The new bytes are already held in nuovi.
    env.reset();
    sistema::scrivi_file_atomico(r, nuovi);
}

// The parameter is the edition: a TEST_P on this fixture runs once for each value in the
// instantiation below and gets its own from GetParam().
class SuEdizione : public ::testing::TestWithParam<Edizione> {};

TEST_P(SuEdizione, RiscriveLeRigheDisplayEConfermaIlResto) {
    auto c = CopiaProva::nuova(GetParam());
    // The output lies away from the data folder and the test does not create `fuori` itself.
    // Reading it back still works because testi_per_chiave resolves the siblings from the copy's
    // data folder, not from where the file is.
    const fs::path uscita = c.cartella() / "fuori" / "resources.assets";
    auto e = esegui(c, uscita);
    ASSERT_EQ(e.codice, 0) << e.uscita;
    EXPECT_TRUE(e.esito.empty());
    EXPECT_NE(e.uscita.find("   fratelli del contenitore: tutti accanto all'ingresso\n"),
              std::string::npos);
    // The counts have to add up: 10 candidates hooked, 8 of them rewritten and re-read, and the 2
    // left over re-read as unchanged, 8 + 2 = 10. The final 0 is g.differenze, the candidates
    // without a rewrite whose text differs from the sheet.
    EXPECT_NE(e.uscita.find("VERDETTO testo cotto: 8 componenti `display` riscritti su 10 "
                            "candidati della scheda, agganciati per chiave strutturale 10 su 10, "
                            "8 riletti giusti dall'artefatto, 2 candidati non toccati riletti "
                            "invariati, 0 che in questa copia"),
              std::string::npos)
        << e.uscita;
    // Ogni riga "display" con una resa dice l'italiano, tutto il resto è com'era.
    auto prima = testi_per_chiave(c, c.contenitore("resources.assets"));
    auto dopo = testi_per_chiave(c, uscita);
    auto f = foglio(c);
    // Starts from the texts before the run and lays the renderings over them. Comparing whole maps
    // then catches a missed rewrite, a changed bystander and a lost or extra key alike; a sheet
    // key unknown to the scene would add an entry here and fail the comparison too.
    std::map<std::string, std::string> attese = prima;
    for (std::size_t i = 1; i < f.size(); ++i)
        if (f[i][colonna(f, "contenitore")] == "resources.assets" &&
            !f[i][colonna(f, "it")].empty())
            attese[f[i][colonna(f, "chiave")]] = f[i][colonna(f, "it")];
    EXPECT_EQ(dopo, attese);
}

TEST_P(SuEdizione, IlControlloNegativoPassa) {
    auto c = CopiaProva::nuova(GetParam());
    const fs::path uscita = c.cartella() / "resources.assets";
    fs::path prova = uscita;
    // += extends the file name itself, giving resources.assets.controllo-negativo; the / operator
    // would name a child of resources.assets instead.
    prova += ".controllo-negativo";
    // Planted so that the check at the end has something to prove: the control must get past a
    // leftover under its own trial name and remove it.
    sistema::scrivi_file_atomico(prova, binario::byte_di("avanzo"));  // un avanzo di prima
    int codice = -1;
    auto s = cattura([&] {
        codice = atc::controllo_negativo(c.contenitore("resources.assets"), c.scheda(), uscita,
                                         c.gioco(), c.dati());
    });
    EXPECT_EQ(codice, 0) << s;
    // The control succeeds with code 0 precisely because the three faulty runs inside it each
    // return 1. A fault counts when the gate that stopped it is the expected one and no file was
    // written, so a stop for another reason would not pass.
    EXPECT_NE(s.find("   guasto testo   codice=1 file_scritto=False cancello=testo-dichiarato "
                     "atteso=testo-dichiarato OK\n"
                     "   guasto glifo   codice=1 file_scritto=False cancello=font             "
                     "atteso=font             OK\n"
                     "   guasto chiave  codice=1 file_scritto=False cancello=aggancio         "
                     "atteso=aggancio         OK\n"
                     "VERDETTO controllo negativo: 3 guasti su 3 hanno fermato la catena sul "
                     "cancello giusto senza scrivere niente\n"),
              std::string::npos)
        << s;
    EXPECT_FALSE(fs::exists(uscita));
    EXPECT_FALSE(fs::exists(prova));
}

// GoogleTest builds the test names from what this lambda returns, so nome_edizione must give
// distinct names made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Edizioni, SuEdizione, ::testing::Values(Edizione::steam, Edizione::epic),
                         [](const auto& i) { return std::string(fucina::nome_edizione(i.param)); });

TEST(Esegui, LeDueEdizioniRicevonoGliStessiTesti) {
    auto s = CopiaProva::nuova(Edizione::steam);
    auto e = CopiaProva::nuova(Edizione::epic);
    // The names differ from the container's on purpose or not at no cost: testi_per_chiave opens
    // the bytes under the name resources.assets whatever the file is called.
    const fs::path us = s.cartella() / "r.assets", ue = e.cartella() / "r.assets";
    ASSERT_EQ(atc::esegui(s.contenitore("resources.assets"), s.scheda(), us, s.gioco(), s.dati()),
              0);
    // La stessa scheda, quella della copia steam, sull'edizione epic.
    ASSERT_EQ(atc::esegui(e.contenitore("resources.assets"), s.scheda(), ue, e.gioco(), e.dati()),
              0);
    // Compared by structural key and not by path_id, because the key is what lets one sheet serve
    // both editions.
    EXPECT_EQ(testi_per_chiave(s, us), testi_per_chiave(e, ue));
}

TEST(Esegui, SulPostoPassaPerIlParzialeESeSiFermaNonToccaNiente) {
    auto c = CopiaProva::nuova();
    const fs::path r = c.contenitore("resources.assets");
    fs::path parziale = r;
    // The name under which an in-place run keeps its unfinished output, beside the input. It must
    // be gone both after a stop and after a success.
    parziale += ".parziale";
    // Prima un fermo: l'ingresso resta com'era e non c'è nessun parziale.
    const Byte originale = sistema::leggi_file(r);
    // Input and output are the same path, and the injected fault makes the run stop, so any early
    // write would show in the byte comparison that follows.
    auto fermo = esegui(c, r, std::string("glifo"));
    EXPECT_EQ(fermo.codice, 1);
    EXPECT_EQ(sistema::leggi_file(r), originale);
    EXPECT_FALSE(fs::exists(parziale));
    // Poi la riscrittura sul posto.
    auto e = esegui(c, r);
    ASSERT_EQ(e.codice, 0) << e.uscita;
    EXPECT_NE(e.uscita.find(" (sul posto)\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(parziale));
    // Without this check a run that reported success but left the file alone would pass, and the
    // repeat below would have nothing to detect.
    EXPECT_NE(sistema::leggi_file(r), originale);
    // Rifarlo sullo stesso file: la resa è già lì, e il messaggio lo dice.
    auto di_nuovo = esegui(c, r);
    // Hooking and the idle round trip still pass on the rewritten file. cancello_testo_dichiarato
    // then finds a text that is not the sheet's `testo` but equals its `it`, and that equality is
    // what adds the "gia' stato applicato" tail to the message.
    EXPECT_EQ(di_nuovo.codice, 1);
    EXPECT_EQ(di_nuovo.esito.at("cancello"), "testo-dichiarato");
    EXPECT_NE(di_nuovo.uscita.find(" -- e' gia' la resa italiana: questo passo e' gia' stato "
                                   "applicato a questo file."),
              std::string::npos)
        << di_nuovo.uscita;
}

// Un cancello fatto scattare da un solo cambiamento alla copia.
struct CasoCancello {
    const char* nome;
    // Gets a fresh copy and may change its sheet, its container or both; the run that follows uses
    // that same copy.
    std::function<void(CopiaProva&)> cambia;
    std::string cancello;   // vuoto: un fermo senza nome
    std::string messaggio;  // la riga FERMO attesa (o il suo inizio)
};

TEST(Esegui, OgniCancelloFermaConIlSuoMessaggioESenzaScrivere) {
    // Builds a case's change: the returned lambda edits one cell of the first row to be written.
    // It captures by value because it is called long after riga_cambiata has returned, when the
    // column and the edit function would otherwise be gone.
    auto riga_cambiata = [](const char* col, std::function<void(std::string&)> f) {
        return [=](CopiaProva& c) {
            auto fg = foglio(c);
            f(fg[prima_da_scrivere(fg)][colonna(fg, col)]);
            scrivi_foglio(c, fg);
        };
    };
    // Una riga in più, per un componente esistente.
    auto riga_in_piu = [](std::string chiave, std::string testo_en, std::string it) {
        return [=](CopiaProva& c) {
            auto fg = foglio(c);
            // As wide as the header, so the cells not set below are empty and the row does not
            // trip the check on short rows.
            testo::Riga r(fg[0].size());
            r[colonna(fg, "chiave")] = chiave;
            r[colonna(fg, "contenitore")] = "resources.assets";
            r[colonna(fg, "classe")] = "display";
            r[colonna(fg, "testo")] = testo_en;
            r[colonna(fg, "it")] = it;
            fg.push_back(r);
            scrivi_foglio(c, fg);
        };
    };
    // The sheet holds texts as gerarchia::marca writes them, and the declared-text gate compares
    // in that form. Filling `testo` this way lets an added row pass that gate and reach the
    // localizer or font gate under test.
    auto testo_di = [](CopiaProva& c, const std::string& chiave) {
        return gerarchia::marca(testi_per_chiave(c, c.contenitore("resources.assets")).at(chiave));
    };
    // voce1 names a component with a Lean localizer on the same GameObject. senza_font names one
    // for which pid_riferimento yields 0 as the font, which is why its expected message shows
    // "(0)" where a font name would stand.
    const std::string voce1 = "Schermata_001[-1]/Voce[1]#TextMeshProUGUI0";
    const std::string senza_font = "Schermata_001[-1]/Dettagli[4]#Text0";
    // Each change must trip one gate and none that runs before it. The messages list characters in
    // text order: appending backslash, a, tab, b reports U+005C U+0009, since `a` and `b` are
    // allowed, and the bytes EE 80 80 decode to U+E000. With no font at all, the four letters of
    // "Ciao" are all reported. Some messages are cut short where a path, a path_id or a size would
    // follow.
    const std::vector<CasoCancello> casi = {
        {"senza chiave",
         [](CopiaProva& c) {
             // The key column comes first, so editing cell 0 of the header removes the name
             // `chiave` while the data rows stay intact.
             auto fg = foglio(c);
             fg[0][0] = "chiavi";
             scrivi_foglio(c, fg);
         },
         "aggancio", "FERMO (cancello aggancio): la scheda "},
        {"senza righe",
         [](CopiaProva& c) {
             auto fg = foglio(c);
             // Keeps the header alone: the columns are all there, but there is nothing to hook.
             fg.resize(1);
             scrivi_foglio(c, fg);
         },
         "aggancio", "FERMO (cancello aggancio): la scheda "},
        {"chiave senza componente", riga_cambiata("chiave", [](std::string& s) { s += "/X[0]"; }),
         "aggancio",
         "FERMO (cancello aggancio): la riga Schermata_001[-1]/Titolo[0]#TextMeshProUGUI0/X[0] "
         "non si aggancia in resources.assets: nessun componente di testo in questo posto\n"},
        {"testo dichiarato", riga_cambiata("testo", [](std::string& s) { s += "!"; }),
         "testo-dichiarato",
         "FERMO (cancello testo-dichiarato): Schermata_001[-1]/Titolo[0]#TextMeshProUGUI0 "
         "(path_id "},
        {"barra rovescia", riga_cambiata("it", [](std::string& s) { s += "\\a\tb"; }),
         "testo-dichiarato",
         "FERMO (cancello testo-dichiarato): la resa di "
         "Schermata_001[-1]/Titolo[0]#TextMeshProUGUI0 contiene U+005C U+0009, che la scheda "
         "non sa rappresentare senza ambiguita'\n"},
        {"glifo impossibile", riga_cambiata("it", [](std::string& s) { s += "\xee\x80\x80"; }),
         "font",
         "FERMO (cancello font): il font di Schermata_001[-1]/Titolo[0]#TextMeshProUGUI0 "
         "(Titoli SDF) non disegna U+E000\n"},
        {"localizzatore accanto",
         [=](CopiaProva& c) { riga_in_piu(voce1, testo_di(c, voce1), "Ciao")(c); }, "localizzatore",
         "FERMO (cancello localizzatore): " + voce1 +
             " ha accanto un localizzatore Lean (LeanLocalizedTextMeshProUGUI): il catalogo lo "
             "sovrascrive e questa resa sarebbe inerte\n"},
        {"testo senza font",
         [=](CopiaProva& c) { riga_in_piu(senza_font, testo_di(c, senza_font), "Ciao")(c); },
         "font",
         "FERMO (cancello font): il font di " + senza_font +
             " (0) non disegna U+0043 U+0061 "
             "U+0069 U+006F\n"},
        {"classe non scrivibile", riga_cambiata("classe", [](std::string& s) { s = "tecnico"; }),
         "",
         "FERMO: 1 rese su componenti non classificati `display`: "
         "['Schermata_001[-1]/Titolo[0]#TextMeshProUGUI0']\n"},
        {"colonna mancante",
         [](CopiaProva& c) {
             // A missing `oggetto` column stops the run without a gate name, unlike a missing
             // `chiave`, which is reported under aggancio.
             auto fg = foglio(c);
             fg[0][colonna(fg, "oggetto")] = "nome";
             scrivi_foglio(c, fg);
         },
         "", "FERMO: la scheda "},
        {"riga corta",
         [](CopiaProva& c) {
             auto fg = foglio(c);
             // Index 2 is the third line of the sheet counting the header, hence "riga 3" in the
             // message. Two cells are fewer than the header has.
             fg[2].resize(2);
             scrivi_foglio(c, fg);
         },
         "", "FERMO: la riga 3 della scheda "},
        {"chiave con due componenti",
         [](CopiaProva& c) {
             // Due radici con lo stesso nome: Titolo e la seconda Voce, staccati dal
             // genitore e rinominati, danno ai loro testi la stessa chiave.
             riscrivi_risorse(c, [](asset::Contenitore& env) {
                 auto m = gerarchia::mappa(env);
                 auto indice = gerarchia::per_chiave(m.testi);
                 // Holds the path_ids of the two GameObjects, not of their text components,
                 // because the second loop recognises the nodes to detach by their m_GameObject.
                 std::set<std::int64_t> gemelli;
                 for (const char* k : {"Schermata_001[-1]/Titolo[0]#TextMeshProUGUI0",
                                       "Schermata_001[-1]/Voce[2]#TextMeshProUGUI0"}) {
                     // Goes from key to text component, and from there through m_GameObject to the
                     // object that carries the name. The dereference relies on both keys hooking
                     // to exactly one component before the change.
                     auto pid = *gerarchia::risolvi(indice, k).path_id;
                     auto* go = env.oggetto(env.oggetto(pid)
                                                ->leggi_albero()["m_GameObject"]["m_PathID"]
                                                .get<std::int64_t>());
                     json g = go->leggi_albero();
                     g["m_Name"] = "Gemello";
                     go->scrivi_albero(g);
                     gemelli.insert(go->path_id());
                 }
                 for (auto& o : env.oggetti()) {
                     // Just these two classes are read and have their m_Father changed; skipping
                     // the rest avoids reading trees that do not matter here.
                     if (o.class_id() != 4 && o.class_id() != 224) continue;
                     json t = o.leggi_albero();
                     if (!gemelli.count(t["m_GameObject"]["m_PathID"].get<std::int64_t>()))
                         continue;
                     // A father of 0 makes the node a root, and roots take [-1] in a key. With the
                     // shared name, both texts end up as Gemello[-1]#TextMeshProUGUI0, which is
                     // the 2 in the expected message.
                     t["m_Father"]["m_PathID"] = 0;
                     o.scrivi_albero(t);
                 }
             });
             auto fg = foglio(c);
             testo::Riga r(fg[0].size());
             r[colonna(fg, "chiave")] = "Gemello[-1]#TextMeshProUGUI0";
             r[colonna(fg, "contenitore")] = "resources.assets";
             r[colonna(fg, "classe")] = "display";
             r[colonna(fg, "it")] = "Ciao";
             // Must come before the other rows: Titolo and Voce[2] have lost their old keys as
             // well, and cancello_aggancio stops at the first row that does not hook. Further
             // down, this row would never be reached.
             fg.insert(fg.begin() + 1, r);
             scrivi_foglio(c, fg);
         },
         "aggancio",
         "FERMO (cancello aggancio): la riga Gemello[-1]#TextMeshProUGUI0 non si aggancia in "
         "resources.assets: 2 componenti con la stessa chiave\n"},
        {"giro a vuoto",
         [](CopiaProva& c) {
             // Un byte di riempimento dopo m_Enabled: la lettura lo salta, la scrittura mette 0.
             riscrivi_risorse(c, [](asset::Contenitore& env) {
                 auto m = gerarchia::mappa(env);
                 auto indice = gerarchia::per_chiave(m.testi);
                 auto pid =
                     *gerarchia::risolvi(indice, "Schermata_001[-1]/Voce[2]#TextMeshProUGUI0")
                          .path_id;
                 auto* o = env.oggetto(pid);
                 // byte_grezzi gives a view, so the edit is made on an owned copy. Putting raw
                 // bytes back bypasses the tree, which could not carry a padding value.
                 Byte b(o->byte_grezzi().begin(), o->byte_grezzi().end());
                 // The object opens with a 4-byte m_FileID and an 8-byte m_PathID, so m_Enabled
                 // sits at offset 12 and 13 is the first padding byte. The idle round trip writes
                 // 0 where the file has 7, and the gate lists this component.
                 b.at(13) = 7;
                 o->sostituisci_byte(b);
             });
         },
         "giro-a-vuoto",
         "FERMO (cancello giro-a-vuoto): il giro a vuoto sull'oggetto fallisce "
         "su 1 componenti: ["},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // A new copy for each case, so that changes do not pile up and the stop can be put down to
        // this one alone.
        auto c = CopiaProva::nuova();
        caso.cambia(c);
        const fs::path uscita = c.cartella() / "fuori.assets";
        auto e = esegui(c, uscita);
        EXPECT_EQ(e.codice, 1);
        EXPECT_FALSE(fs::exists(uscita));
        if (caso.cancello.empty())
            EXPECT_TRUE(e.esito.empty());
        else
            EXPECT_EQ(e.esito["cancello"], caso.cancello) << e.uscita;
        EXPECT_NE(e.uscita.find(caso.messaggio), std::string::npos) << e.uscita;
    }
}

// I controlli dopo il salvataggio non scattano mai con un salvataggio giusto: qui il
// salvataggio guasta di proposito i byte ricostruiti, un guasto per caso.
TEST(Esegui, IControlliDopoIlSalvataggioFermanoIByteGuasti) {
    // The correct save. The cases either damage the bytes it returns or damage the container first
    // and then save it properly, depending on which gate must see the fault.
    auto giusto = [](asset::Contenitore& c, VistaByte o) {
        return serializzato::salva_come_originale(c, o);
    };
    std::int64_t cambiato = 0;  // l'oggetto non toccato che il guasto cambia
    struct Caso {
        const char* nome;
        serializzato::Salvataggio salvataggio;
        std::string cancello;
        // A function and not a string because one message contains a path_id that is known only
        // once the save has run; it is called after the run.
        std::function<std::string()> messaggio;  // un pezzo della riga FERMO attesa
    };
    const std::vector<Caso> casi = {
        {"file corto",
         [&](asset::Contenitore& c, VistaByte o) {
             Byte b = giusto(c, o);
             // Cut to eight tenths, for example 1000 bytes to 800. ricostruisci compares sizes
             // right after the save, so this stops before the bytes are reopened.
             b.resize(b.size() * 8 / 10);
             return b;
         },
         "dimensione",
         [] { return "FERMO (cancello dimensione): il contenitore ricostruito e' "; }},
        {"coda dopo l'ultimo oggetto",
         [&](asset::Contenitore& c, VistaByte o) {
             Byte b = giusto(c, o);
             // Eight more zero bytes pass the minimum size, so the stop comes later, from the
             // format invariants: the declared file_size no longer matches the real length.
             b.resize(b.size() + 8);
             return b;
         },
         "dimensione",
         [] {
             return "FERMO (cancello dimensione): invarianti del formato violati: file_size "
                    "dichiarata ";
         }},
        {"oggetto non toccato cambiato",
         [&](asset::Contenitore& c, VistaByte o) {
             for (auto& x : c.oggetti()) {
                 if (x.class_id() != 1) continue;  // il primo GameObject
                 Byte b(x.byte_grezzi().begin(), x.byte_grezzi().end());
                 // Flipping a bit guarantees a difference whatever the byte was. The object is no
                 // text component and so is not among the touched ones; the snapshot, which looks
                 // at the original bytes, still shows the old value.
                 b.at(0) ^= 1;
                 x.sostituisci_byte(b);
                 cambiato = x.path_id();
                 break;
             }
             return giusto(c, o);
         },
         "intatti",
         [&] {
             return "FERMO (cancello intatti): 1 oggetti non toccati hanno byte diversi: [" +
                    std::to_string(cambiato) + "]\n";
         }},
        {"componente riscritto riletto diverso",
         [&](asset::Contenitore& c, VistaByte o) {
             // Il primo componente riscritto: i suoi byte non sono più quelli dell'originale.
             for (auto& x : c.oggetti()) {
                 auto b = x.byte_grezzi();
                 // Taken with the length of the current bytes, so the comparison below turns on
                 // content alone. By the time the save is called ricostruisci has already written
                 // the renderings, so a difference marks a component it rewrote.
                 auto era = o.subspan(static_cast<std::size_t>(x.inizio()), b.size());
                 if (x.class_id() != asset::CLASSE_MONOBEHAVIOUR ||
                     std::equal(b.begin(), b.end(), era.begin(), era.end()))
                     continue;
                 json albero = x.leggi_albero();
                 // The component is on the touched list, so the intatti gate passes over it; the
                 // re-read gate is the one that finds a text other than the rendering.
                 albero["m_text"] = "GUASTO";
                 x.scrivi_albero(albero);
                 break;
             }
             return giusto(c, o);
         },
         "rilettura", [] { return " riletto dal file scritto dice 'GUASTO', non "; }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        auto c = CopiaProva::nuova();
        const Byte prima = sistema::leggi_file(c.contenitore("resources.assets"));
        const fs::path uscita = c.cartella() / "fuori.assets";
        auto e = esegui(c, uscita, std::nullopt, caso.salvataggio);
        EXPECT_EQ(e.codice, 1);
        EXPECT_FALSE(fs::exists(uscita));
        EXPECT_EQ(e.esito["cancello"], caso.cancello) << e.uscita;
        EXPECT_NE(e.uscita.find(caso.messaggio()), std::string::npos) << e.uscita;
        EXPECT_EQ(e.uscita.find("VERDETTO"), std::string::npos);
        // The fault arises after the container has been changed in memory, so this shows that none
        // of it reached the input file.
        EXPECT_EQ(sistema::leggi_file(c.contenitore("resources.assets")), prima);
    }
}

TEST(Procura, IFratelliMancantiArrivanoDallaCartellaDiRipiego) {
    auto c = CopiaProva::nuova();
    const fs::path sola = c.cartella() / "sola";
    fs::create_directories(sola);
    fs::copy_file(c.contenitore("resources.assets"), sola / "resources.assets");
    // Uno dei due fratelli accanto, l'altro solo nel ripiego.
    fs::copy_file(c.contenitore("sharedassets0.assets"), sola / "sharedassets0.assets");
    // The names the container refers to, wherever they may be. `unity default resources` is on the
    // list, yet the checks below expect it neither in the note nor among the missing containers.
    EXPECT_EQ(atc::fratelli_necessari(sola / "resources.assets"),
              (std::vector<std::string>{"globalgamemanagers.assets", "sharedassets0.assets",
                                        "unity default resources"}));
    auto p = atc::procura_fratelli(sola / "resources.assets", c.dati());
    ASSERT_TRUE(p.da_aprire && p.temporanea);
    EXPECT_EQ(p.nota,
              "procurati da " + sistema::percorso_utf8(c.dati()) + ": globalgamemanagers.assets");
    // The temporary folder must hold both siblings, the one found beside the container as well as
    // the one from the fallback, since the container is then opened with this single folder.
    EXPECT_TRUE(fs::is_regular_file(*p.temporanea / "globalgamemanagers.assets"));
    EXPECT_TRUE(fs::is_regular_file(*p.temporanea / "sharedassets0.assets"));
    // rfind with start position 0 can match only at the beginning, so this tests the prefix.
    EXPECT_EQ(p.temporanea->filename().string().rfind("testo-cotto-", 0), 0u);
    EXPECT_FALSE(comune::pulisci_temporanea(p.temporanea));

    // Senza ripiego: il fermo in tre righe, nessuna cartella.
    const fs::path vuota = c.cartella() / "vuota";
    fs::create_directories(vuota);
    atc::Esito esito;
    int codice = 0;
    auto s = cattura([&] {
        codice = atc::esegui(sola / "resources.assets", c.scheda(), c.cartella() / "u.assets",
                             c.gioco(), vuota, std::nullopt, &esito);
    });
    EXPECT_EQ(codice, 1);
    EXPECT_EQ(esito.at("cancello"), "fratelli");
    // Compared whole and not by a fragment, so nothing else may be printed around the stop. The
    // copy command in it must name the real source and destination paths.
    EXPECT_EQ(s,
              "FERMO (cancello fratelli): a resources.assets servono i contenitori "
              "globalgamemanagers.assets, che non stanno ne' accanto a lui ne' in " +
                  sistema::percorso_utf8(vuota) +
                  ".\n       Rimedio: copiali in una delle due cartelle, per esempio\n"
                  "         copy \"" +
                  sistema::percorso_utf8(vuota / "globalgamemanagers.assets") + "\" \"" +
                  sistema::percorso_utf8(fs::absolute(sola)) + "\"\n");

    // Con il ripiego il passo gira dalla cartella temporanea e la toglie.
    int ok = atc::esegui(sola / "resources.assets", c.scheda(), c.cartella() / "u.assets",
                         c.gioco(), c.dati());
    EXPECT_EQ(ok, 0);
}

TEST(Font, CatenaConGiriERipieghiGlobali) {
    // Builds the fields of a font asset with its two fallback lists: `rip` goes to
    // m_FallbackFontAssetTable and `altri` to fallbackFontAssets. The chain has to follow both.
    auto fa = [](std::vector<std::int64_t> rip, std::vector<std::int64_t> altri = {}) {
        json c = json::object();
        json a = json::array(), b = json::array();
        for (auto p : rip) a.push_back({{"m_FileID", 0}, {"m_PathID", p}});
        for (auto p : altri) b.push_back({{"m_FileID", 0}, {"m_PathID", p}});
        c["m_FallbackFontAssetTable"] = a;
        c["fallbackFontAssets"] = b;
        return c;
    };
    // Font 1 leads to 2, and 2 leads back to 1 and on to 3, so the walk must not revisit what it
    // has seen. Font 4 comes in only through the global settings, and nothing points to 5, so
    // starting from 1 gives {1, 2, 3, 4}.
    atc::CampiFont font = {{1, fa({2})}, {2, fa({1}, {3})}, {3, fa({})}, {4, fa({})}, {5, fa({})}};
    json impostazioni = {{"m_fallbackFontAssets", json::array({{{"m_PathID", 4}}})}};
    EXPECT_EQ(atc::_catena_font(1, font, impostazioni), (std::set<std::int64_t>{1, 2, 3, 4}));
    // Font 0 means no font: the result is empty even though the settings offer a global fallback.
    EXPECT_EQ(atc::_catena_font(0, font, impostazioni), std::set<std::int64_t>{});
    EXPECT_EQ(atc::_catena_font(5, font, json::object()), std::set<std::int64_t>{5});
}

TEST(Font, CaratteriMancantiTabelleStaticheEFileDinamico) {
    if (!fs::exists(DEJAVU)) GTEST_SKIP() << "manca " << DEJAVU;
    auto tabella = [](std::u32string cc) {
        json t = json::array();
        for (char32_t c : cc) t.push_back({{"m_Unicode", static_cast<std::uint32_t>(c)}});
        return t;
    };
    // Font 1 is a static table that falls back to 2. Font 2 has an empty table but a source file,
    // 9, whose glyphs can be looked up. Font 3 names source 8, for which no bytes are supplied
    // below, so just its table counts.
    atc::CampiFont font = {
        {1,
         {{"m_CharacterTable", tabella(U"AB")},
          {"m_AtlasPopulationMode", 0},
          {"m_FallbackFontAssetTable", json::array({{{"m_PathID", 2}}})}}},
        {2,
         {{"m_CharacterTable", tabella(U"")},
          {"m_AtlasPopulationMode", 1},
          {"m_SourceFontFile", {{"m_PathID", 9}}}}},
        {3,
         {{"m_CharacterTable", tabella(U"xyz")},
          {"m_AtlasPopulationMode", 1},
          {"m_SourceFontFile", {{"m_PathID", 8}}}}},  // sorgente senza dati
    };
    atc::DatiFont ttf = {{9, sistema::leggi_file(DEJAVU)}};
    atc::CacheGlifi cache;
    // Without global fallbacks the chain of font 1 is {1, 2}. A and B are in the static table, è
    // is drawn from the source file, and newline, tab and return are not reported. The space and
    // U+E000 are missing, and the second space adds no second entry.
    const json nessuna = json::object();
    // Statici, poi il file dinamico; lo spazio mappa ma non ha inchiostro; U+E000 non mappa.
    EXPECT_EQ(atc::caratteri_mancanti(1, "ABè è\n\t\r\xee\x80\x80 AB", font, nessuna, ttf, cache),
              (std::vector<char32_t>{U' ', U'\uE000'}));
    // A and B never reach the file because the table settles them, so they leave no entry. The key
    // pairs the source font's path_id with the character.
    EXPECT_EQ(cache.size(), 3u);  // è, spazio, U+E000: una volta sola ciascuno
    EXPECT_TRUE(cache.at({9, U'è'}));
    // x is in the table; q would have to come from source 8, which has no bytes, so it counts as
    // missing and does not raise an error.
    EXPECT_EQ(atc::caratteri_mancanti(3, "xq", font, nessuna, ttf, cache),
              std::vector<char32_t>{U'q'});
    EXPECT_EQ(atc::caratteri_mancanti(0, "a\n", font, nessuna, ttf, cache),
              std::vector<char32_t>{U'a'});
    // Bytes that are not a font must answer "does not draw" and not throw.
    EXPECT_FALSE(atc::disegna(Byte(100, 1), U'A'));
}

TEST(RigaDiComando, UsoEOpzioni) {
    struct Caso {
        std::vector<std::string> argomenti;
        int codice;
    };
    // Code 2 is a wrong number of arguments, code 1 a path that does not exist. In the fourth case
    // --fratelli consumes `d` and leaves three positionals; in the last it consumes
    // --controllo-negativo, so four remain and the run gets as far as looking for `a`.
    for (const auto& caso : std::vector<Caso>{
             {{"a", "b", "c"}, 2},
             {{"a", "b", "c", "d", "e"}, 2},
             {{"--controllo-negativo", "a", "b", "c"}, 2},
             // --fratelli prende l'argomento dopo, anche se comincia con "--".
             {{"a", "b", "c", "--fratelli", "d"}, 2},
             {{"-x", "b", "c", "d"}, 1},  // posizionale: non trovo -x
             {{"a", "b", "c", "d", "--fratelli", "--controllo-negativo"}, 1},
         }) {
        int codice = -1;
        auto s = cattura([&] { codice = atc::riga_di_comando(caso.argomenti); });
        EXPECT_EQ(codice, caso.codice) << s;
        if (caso.codice == 1)
            EXPECT_EQ(s, "FERMO: non trovo " + caso.argomenti[0] + "\n");
        else
            EXPECT_EQ(s.rfind("uso: applica_testo_cotto", 0), 0u);
    }
}

TEST(RigaDiComando, UnUscitaCheNonSiScriveEUnErroreNonUnCrollo) {
    auto c = CopiaProva::nuova();
    // La cartella dell'uscita dovrebbe stare dentro un file: non si può creare.
    const fs::path uscita = c.scheda() / "dentro" / "fuori.assets";
    int codice = -1;
    auto s = cattura([&] {
        codice = atc::riga_di_comando(
            {sistema::percorso_utf8(c.contenitore("resources.assets")),
             sistema::percorso_utf8(c.scheda()), sistema::percorso_utf8(uscita),
             sistema::percorso_utf8(c.gioco()), "--fratelli", sistema::percorso_utf8(c.dati())});
    });
    EXPECT_EQ(codice, 1) << s;
    // The leading newline requires the error to start its own line after earlier output, not to be
    // glued to it.
    EXPECT_NE(s.find("\nERRORE: non riesco a creare la cartella "), std::string::npos) << s;
    EXPECT_EQ(s.find("VERDETTO"), std::string::npos) << s;
}

}  // namespace

namespace {

TEST(Esegui, InCatenaDopoLeVociPrecotteConIFratelliDellaCartellaDiLavoro) {
    auto c = CopiaProva::nuova(Edizione::epic);
    auto r =
        applica_precotte::costruisci(c.contenitore("resources.assets"),
                                     applica_precotte::leggi_catalogo(c.catalogo()), c.gioco());
    const fs::path lavoro = c.cartella() / "lavoro";
    // The rebuilt container stands alone in its folder, as in a working chain, so both siblings
    // have to come from the fallback folder. Using this path as input and output also covers the
    // in-place write with borrowed siblings.
    const fs::path ricostruito = lavoro / "resources" / "resources.assets";
    fs::create_directories(ricostruito.parent_path());
    sistema::scrivi_file_atomico(ricostruito, r.dati);
    int codice = -1;
    auto s = cattura(
        [&] { codice = atc::esegui(ricostruito, c.scheda(), ricostruito, c.gioco(), c.dati()); });
    ASSERT_EQ(codice, 0) << s;
    EXPECT_NE(
        s.find("   fratelli del contenitore: procurati da " + sistema::percorso_utf8(c.dati()) +
               ": globalgamemanagers.assets, sharedassets0.assets\n"),
        std::string::npos)
        << s;
    EXPECT_NE(s.find(" (sul posto)\n"), std::string::npos);
    // Nella cartella del ricostruito non è stato messo niente.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(ricostruito.parent_path()), fs::directory_iterator()),
        1);
}

TEST(StessoFile, CollegamentiFisiciEFileAssenti) {
    auto c = CopiaProva::nuova();
    const fs::path a = c.contenitore("level0");
    const fs::path b = c.cartella() / "collegato";
    fs::create_hard_link(a, b);
    EXPECT_TRUE(atc::stesso_file(a, b));
    EXPECT_TRUE(atc::stesso_file(a, a));
    // A path that does not exist must give false and not throw, since an output file usually is
    // not there yet.
    EXPECT_FALSE(atc::stesso_file(a, c.cartella() / "assente"));
    EXPECT_FALSE(atc::stesso_file(a, c.contenitore("resources.assets")));
}

}  // namespace

namespace {

// Il fermo del passo in memoria: il cancello e il messaggio, senza nessuna riga FERMO.
atc::Fermo fermo_in_memoria(const CopiaProva& c, std::vector<atc::Riga> scheda,
                            const fs::path& fratelli) {
    try {
        auto s = cattura([&] {
            atc::costruisci(sistema::leggi_file(c.contenitore("resources.assets")),
                            "resources.assets", std::move(scheda), c.gioco(), fratelli);
        });
        // ADD_FAILURE records the error without leaving the function, so control falls to the
        // empty Fermo at the end and the caller's check on the gate name fails as well.
        ADD_FAILURE() << "non si e' fermato: " << s;
    } catch (const atc::Fermo& f) {
        // Returned by value so that the caller can read the gate and the message after the handler
        // has ended. This depends on cattura letting the exception through.
        return f;
    }
    return atc::Fermo("", "");
}

}  // namespace

// Chiamato come funzione il passo lavora in memoria: gli stessi byte della riga di
// comando, nessun file scritto, e ogni fermo arriva come Fermo con il suo cancello.
TEST(Costruisci, InMemoriaGliStessiByteDellaRigaDiComandoEIFermiTipizzati) {
    auto c = CopiaProva::nuova();
    const fs::path uscita = c.cartella() / "fuori" / "resources.assets";
    // The file written here is the reference for the in-memory bytes, so the test has to end at
    // once if this run fails.
    ASSERT_EQ(esegui(c, uscita).codice, 0);
    const auto scheda = atc::leggi_scheda(c.scheda());
    atc::Risultato r;
    auto s = cattura([&] {
        r = atc::costruisci(sistema::leggi_file(c.contenitore("resources.assets")),
                            "resources.assets", scheda, c.gioco(), c.dati());
    });
    EXPECT_EQ(r.dati, sistema::leggi_file(uscita));
    EXPECT_EQ(r.rapporto.riscritti.size(), 8u);
    EXPECT_EQ(r.rapporto.riletti, 8);
    EXPECT_NE(s.find("VERDETTO testo cotto: 8 componenti"), std::string::npos) << s;
    EXPECT_EQ(s.find("FERMO"), std::string::npos) << s;

    // A copy, because the intact sheet is needed again below for the stop on missing siblings.
    auto guasta = scheda;
    for (auto& riga : guasta)
        if (riga["contenitore"] == "resources.assets" && !riga["it"].empty()) {
            riga["it"] += "\xee\x80\x80";  // U+E000: nessun font del gioco lo disegna
            break;
        }
    auto f = fermo_in_memoria(c, guasta, c.dati());
    EXPECT_EQ(f.cancello(), "font");
    EXPECT_NE(std::string(f.what()).find("non disegna U+E000"), std::string::npos) << f.what();

    const fs::path vuota = c.cartella() / "vuota";
    fs::create_directories(vuota);
    // The step gets bytes and a name, not a path, so this folder is the one place to look. Both
    // siblings are reported missing, and the message carries neither the FERMO prefix nor the copy
    // commands.
    f = fermo_in_memoria(c, scheda, vuota);
    EXPECT_EQ(f.cancello(), "fratelli");
    EXPECT_EQ(std::string(f.what()),
              "a resources.assets servono i contenitori globalgamemanagers.assets, "
              "sharedassets0.assets, che non stanno in " +
                  sistema::percorso_utf8(vuota) + ".");

    // With no rows there are no candidates, and that is a stop under aggancio, not a success that
    // rewrites nothing.
    f = fermo_in_memoria(c, {}, c.dati());
    EXPECT_EQ(f.cancello(), "aggancio");
}
