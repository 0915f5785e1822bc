#include "tools/applica_catalogo/applica_catalogo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "fucina/prova_fucina.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/asset/costruttore.h"
#include "piattaforma/prova/errori.h"
#include "piattaforma/prova/uscita.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "tools/serializzato/serializzato.h"
#include "tools/textasset/textasset.h"

namespace {

namespace fs = std::filesystem;
using applica_catalogo::costruisci;

const std::string COMUNE = "a;\"Hello\"\nb;\"Bye\\nnow\"\nc;\"See \"you\"\"";
const std::string MENU = "m1;\"Menu\"\nm2;\"Quit\"";

// Un sharedassets0.assets piccolo: due cataloghi, un oggetto che non è un TextAsset,
// un TextAsset che non è un catalogo, con un ordine fisico diverso dalla tabella e
// data_offset come nei giochi. `doppio` aggiunge un secondo EnglishTextMap_Menu dopo.
Byte contenitore(const std::string& comune = COMUNE, bool doppio = false) {
    asset::Costruttore k;
    asset::TipoSerializzato t;
    t.class_id = asset::CLASSE_TEXTASSET;
    const auto ta = k.aggiungi_tipo(t);
    t.class_id = 1;
    const auto go = k.aggiungi_tipo(t);
    auto testo = [](const std::string& nome, const std::string& s) {
        return textasset::scrivi(nome, binario::byte_di(s));
    };
    k.aggiungi_oggetto(1, ta, testo("EnglishTextMap_Common", comune));
    k.aggiungi_oggetto(2, ta, testo("EnglishTextMap_Menu", MENU));
    k.aggiungi_oggetto(3, go, Byte{1, 2, 3, 4, 5, 6, 7});
    k.aggiungi_oggetto(4, ta, textasset::scrivi("Leggimi", Byte{0xff, 0xfe, 0}, Byte{9, 9, 9, 9}));
    std::vector<std::int64_t> ordine = {3, 1, 4, 2};
    if (doppio) {
        k.aggiungi_oggetto(5, ta, testo("EnglishTextMap_Menu", MENU));
        ordine.push_back(5);
    }
    return k.salva(&ordine, asset::Costruttore::come_i_giochi());
}

std::map<std::string, Byte> rese(std::initializer_list<std::pair<std::string, std::string>> v) {
    std::map<std::string, Byte> m;
    for (const auto& [nome, s] : v) m[nome] = binario::byte_di(s);
    return m;
}

const std::string COMUNE_IT = "a;\"Ciao\"\nb;\"Ciao\\nalla prossima\"\nc;\"A \"presto\"\"";

using prova::messaggio;

TEST(Costruisci, ICataloghiSiRileggonoInItalianoETuttoIlRestoEIdentico) {
    const Byte originale = contenitore();
    std::vector<std::string> righe;
    // Il catalogo del menu è identico al vecchio: passa ogni cancello e conta lo stesso.
    auto r = costruisci(originale,
                        rese({{"EnglishTextMap_Common", COMUNE_IT}, {"EnglishTextMap_Menu", MENU}}),
                        [&](const std::string& s) { righe.push_back(s); });
    EXPECT_EQ(r.rapporto, (applica_catalogo::Rapporto{2, 5, 2, 2}));
    auto prima = asset::Contenitore::apri_byte(Byte(originale));
    auto dopo = asset::Contenitore::apri_byte(Byte(r.dati));
    ASSERT_EQ(dopo->oggetti().size(), 4u);
    for (const auto& o : dopo->oggetti()) {
        auto ora = o.byte_grezzi();
        auto era = prima->oggetto(o.path_id())->byte_grezzi();
        if (o.path_id() == 1) {
            auto rec = textasset::leggi(ora);
            EXPECT_EQ(rec.nome, "EnglishTextMap_Common");
            EXPECT_EQ(binario::testo_di(rec.contenuto), COMUNE_IT);
        } else {
            EXPECT_TRUE(std::equal(ora.begin(), ora.end(), era.begin(), era.end())) << o.path_id();
        }
    }
    EXPECT_EQ(righe, (std::vector<std::string>{"   EnglishTextMap_Common                      "
                                               "path_id 1            36 ->       47 byte",
                                               "   EnglishTextMap_Menu                        "
                                               "path_id 2            19 ->       19 byte"}));
    // Nessuna resa cambiata: il file torna uguale byte per byte.
    auto uguale = costruisci(originale, rese({{"EnglishTextMap_Menu", MENU}}));
    EXPECT_EQ(uguale.dati, originale);
}

struct CasoCancello {
    const char* nome;
    std::map<std::string, Byte> nuovi;
    std::string atteso;
};

TEST(Costruisci, OgniCancelloFermaConIlSuoMessaggioENonRaccontaNiente) {
    const std::vector<CasoCancello> casi = {
        {"vuoto", {}, "nessuna resa da applicare"},
        {"estranei",
         rese({{".nota", ""},
               {"EnglishTextMap_Common", COMUNE_IT},
               {"LEGGIMI.txt", ""},
               {"Zeta", ""},
               {"Alfa", ""},
               {"EnglishTextMap_Commo", ""},
               {"Beta", ""}}),
         "6 file di rese non hanno un TextAsset con quel nome: .nota, Alfa, Beta, "
         "EnglishTextMap_Commo, LEGGIMI.txt"},
        {"riordinate", rese({{"EnglishTextMap_Menu", "m2;\"Esci\"\nm1;\"Menu\""}}),
         "EnglishTextMap_Menu ha chiavi diverse dall'originale (2 contro 2; mancano []; in piu' "
         "[])"},
        {"ripetuta", rese({{"EnglishTextMap_Menu", "m1;\"Menu\"\nm2;\"Esci\"\nm2;\"Esci\""}}),
         "EnglishTextMap_Menu ha chiavi diverse dall'originale (3 contro 2; mancano []; in piu' "
         "[])"},
        {"mancanti ed estranee",
         rese({{"EnglishTextMap_Common", "a;\"x\"\nz'1;\"y\"\nz2;\"\"\nz3;\"\"\nz4;\"\""}}),
         "EnglishTextMap_Common ha chiavi diverse dall'originale (5 contro 3; mancano ['b', "
         "'c']; in piu' [\"z'1\", 'z2', 'z3'])"},
        {"senza punto e virgola", rese({{"EnglishTextMap_Menu", "m1;\"Menu\"\nm2 Esci"}}),
         "EnglishTextMap_Menu non si legge come catalogo: riga senza ';': 'm2 Esci'"},
        {"non UTF-8", rese({{"EnglishTextMap_Menu", "m1;\"Men\xc3\"\nm2;\"\""}}),
         "EnglishTextMap_Menu non si legge come catalogo: non e' UTF-8 valido (byte 7)"},
        {"vecchio non catalogo", rese({{"Leggimi", "x;\"y\""}}),
         "il testo attuale di Leggimi: non e' UTF-8 valido (byte 0)"},
    };
    const Byte originale = contenitore();
    for (const auto& caso : casi) {
        int righe = 0;
        EXPECT_EQ(messaggio([&] { costruisci(originale, caso.nuovi, [&](auto&) { ++righe; }); }),
                  caso.atteso)
            << caso.nome;
        EXPECT_EQ(righe, 0) << caso.nome;
    }
}

TEST(Costruisci, DueTextAssetConLoStessoNomeFermanoAllaRilettura) {
    const Byte originale = contenitore(COMUNE, true);
    EXPECT_EQ(
        messaggio([&] {
            costruisci(originale, rese({{"EnglishTextMap_Menu", "m1;\"Menu\"\nm2;\"Esci\""}}));
        }),
        "EnglishTextMap_Menu riletto dal file scritto non combacia con la resa");
    // Con la stessa resa del vecchio testo entrambi combaciano, e se ne rileggono due.
    EXPECT_EQ(messaggio([&] {
                  costruisci(originale, rese({{"EnglishTextMap_Menu", MENU}}));
              }),
              "riletti 2 TextAsset sostituiti su 1");
}

TEST(Costruisci, UnContenitoreCheScendeSottoIlNovantaPerCentoSiFerma) {
    std::string lungo = "a;\"" + std::string(20000, 'x') + "\"\nb;\"\"\nc;\"\"";
    const Byte originale = contenitore(lungo);
    auto m = messaggio([&] {
        costruisci(originale, rese({{"EnglishTextMap_Common", "a;\"\"\nb;\"\"\nc;\"\""}}));
    });
    EXPECT_EQ(m.rfind("il contenitore ricostruito e' ", 0), 0u) << m;
    EXPECT_NE(
        m.find(" byte contro " + std::to_string(originale.size()) + " dell'originale (< 90%)"),
        std::string::npos)
        << m;
}

// I controlli dopo il salvataggio non scattano mai con un salvataggio giusto: qui il
// salvataggio guasta di proposito i byte ricostruiti, un guasto per caso.
TEST(Costruisci, IControlliDopoIlSalvataggioFermanoIByteGuasti) {
    const Byte originale = contenitore();
    const auto nuovi = rese({{"EnglishTextMap_Common", COMUNE_IT}});
    const std::string n = std::to_string(costruisci(originale, nuovi).dati.size());
    const std::string n8 = std::to_string(std::stoul(n) + 8);
    auto giusto = [](asset::Contenitore& c, VistaByte o) {
        return serializzato::salva_come_originale(c, o);
    };
    const std::vector<std::tuple<const char*, serializzato::Salvataggio, std::string>> casi = {
        {"oggetto intatto cambiato",
         [&](asset::Contenitore& c, VistaByte o) {
             c.oggetto(3)->sostituisci_byte(Byte{1, 2, 3, 4, 5, 6, 8});
             return giusto(c, o);
         },
         "1 oggetti non sostituiti hanno byte diversi: [3]"},
        {"oggetto che cambia path_id",
         [&](asset::Contenitore& c, VistaByte o) {
             Byte b = giusto(c, o);
             fucina::prova::cambia_voce_tabella(b, 3, [](std::span<std::uint8_t> v) { v[0] = 9; });
             return b;
         },
         "2 oggetti non sostituiti hanno byte diversi: [9, 3]"},
        {"coda dopo l'ultimo oggetto",
         [&](asset::Contenitore& c, VistaByte o) {
             Byte b = giusto(c, o);
             b.resize(b.size() + 8);
             return b;
         },
         "invariante rotta: file_size dichiarata " + n + ", lunghezza reale " + n8 +
             "; l'ultimo oggetto finisce a " + n + ", il file a " + n8},
    };
    for (const auto& [nome, salvataggio, atteso] : casi) {
        int righe = 0;
        EXPECT_EQ(messaggio([&] {
                      costruisci(
                          originale, nuovi, [&](auto&) { ++righe; }, salvataggio);
                  }),
                  atteso)
            << nome;
        EXPECT_EQ(righe, 0) << nome;
    }
}

// Un contenitore con un solo catalogo di `vecchio` caratteri e un oggetto di riempimento
// di `riempimento` byte.
Byte con_riempimento(std::size_t vecchio, std::size_t riempimento) {
    asset::Costruttore k;
    asset::TipoSerializzato t;
    t.class_id = asset::CLASSE_TEXTASSET;
    const auto ta = k.aggiungi_tipo(t);
    t.class_id = 1;
    const auto go = k.aggiungi_tipo(t);
    k.aggiungi_oggetto(
        1, ta,
        textasset::scrivi("Cat", binario::byte_di("a;\"" + std::string(vecchio, 'x') + "\"")));
    k.aggiungi_oggetto(2, go, Byte(riempimento, 7));
    return k.salva(nullptr, asset::Costruttore::come_i_giochi());
}

// La misura ricostruita con un testo nuovo di `nuovo` caratteri: quella restituita, o
// quella del messaggio del cancello della misura.
std::size_t misura_ricostruita(const Byte& originale, std::size_t nuovo) {
    try {
        return costruisci(originale, rese({{"Cat", "a;\"" + std::string(nuovo, 'y') + "\""}}))
            .dati.size();
    } catch (const ErroreValore& e) {
        std::string m = e.what();
        return std::stoul(m.substr(m.find("e' ") + 3));
    }
}

TEST(Costruisci, EsattamenteIlNovantaPerCentoPassaUnByteSottoNo) {
    // Si cerca un riempimento e un testo nuovo che diano esattamente il 90%.
    for (std::size_t riempimento = 0; riempimento < 400; ++riempimento) {
        const Byte originale = con_riempimento(4000, riempimento);
        if (originale.size() % 10 != 0) continue;
        const std::size_t soglia = originale.size() / 10 * 9;
        std::size_t basso = 0, alto = 4000;  // la misura cresce con il testo nuovo
        while (basso < alto) {
            std::size_t medio = (basso + alto) / 2;
            if (misura_ricostruita(originale, medio) >= soglia)
                alto = medio;
            else
                basso = medio + 1;
        }
        if (misura_ricostruita(originale, basso) != soglia) continue;
        EXPECT_EQ(costruisci(originale, rese({{"Cat", "a;\"" + std::string(basso, 'y') + "\""}}))
                      .dati.size(),
                  soglia);
        const std::size_t sotto = misura_ricostruita(originale, basso - 1);
        ASSERT_LT(sotto, soglia);
        EXPECT_EQ(
            messaggio([&] {
                costruisci(originale, rese({{"Cat", "a;\"" + std::string(basso - 1, 'y') + "\""}}));
            }),
            "il contenitore ricostruito e' " + std::to_string(sotto) + " byte contro " +
                std::to_string(originale.size()) + " dell'originale (< 90%)");
        return;
    }
    FAIL() << "nessuna combinazione da esattamente il 90%";
}

// Una cartella temporanea tolta alla fine della prova.
struct Cartella {
    fs::path p = sistema::cartella_temporanea("catena-prova-");
    ~Cartella() { sistema::rimuovi_albero(p, {}); }
    void scrivi(const std::string& nome, const std::string& s) const {
        fs::create_directories((p / sistema::percorso_da_utf8(nome)).parent_path());
        sistema::scrivi_file_atomico(p / sistema::percorso_da_utf8(nome), binario::byte_di(s));
    }
};

TEST(LeggiRese, FileRegolariInOrdineDiPuntiDiCodiceAncheConIlPunto) {
    Cartella c;
    c.scrivi("b", "2");
    c.scrivi(".a", "1");
    c.scrivi("\xc3\xa8", "3");  // è: dopo ogni nome ASCII
    c.scrivi("Z", "0");
    c.scrivi("sotto/x", "no");
    auto r = applica_catalogo::leggi_rese(c.p);
    std::vector<std::string> nomi;
    for (const auto& [n, d] : r) nomi.push_back(n + "=" + binario::testo_di(d));
    EXPECT_EQ(nomi, (std::vector<std::string>{".a=1", "Z=0", "b=2", "\xc3\xa8=3"}));
}

using prova::Esito;

Esito lancia(const std::vector<std::string>& argomenti) {
    return prova::lancia(applica_catalogo::esegui, argomenti);
}

std::string u(const fs::path& p) {
    return sistema::percorso_utf8(p);
}

TEST(RigaDiComando, UsoCancelliEUscitaMaiAMeta) {
    Cartella c;
    const Byte originale = contenitore();
    fs::create_directories(c.p / "gioco" / "MARVOLEN_Data");
    sistema::scrivi_file_atomico(c.p / "gioco" / "MARVOLEN_Data" / "sharedassets0.assets",
                                 originale);
    c.scrivi("rese/EnglishTextMap_Common", COMUNE_IT);
    fs::create_directories(c.p / "vuota");
    const std::string gioco = u(c.p / "gioco"), rese_dir = u(c.p / "rese");

    auto e = lancia({"a", "b"});
    EXPECT_EQ(e.codice, 2);
    EXPECT_NE(e.uscita.find("contenitore_originale cartella_rese file_uscita.assets"),
              std::string::npos);

    e = lancia({u(c.p), rese_dir, u(c.p / "x")});
    EXPECT_EQ(e.codice, 1);
    EXPECT_EQ(e.uscita, "FERMO: non trovo il contenitore di partenza: " +
                            u(c.p / "MARVOLEN_Data" / "sharedassets0.assets") + "\n");

    e = lancia({gioco, u(c.p / "vuota"), u(c.p / "x")});
    EXPECT_EQ(e.codice, 1);
    EXPECT_NE(e.uscita.find("FERMO: nessun file di rese in " + u(c.p / "vuota") + "\n"),
              std::string::npos);

    e = lancia({gioco, u(c.p / "manca"), u(c.p / "x")});
    EXPECT_EQ(e.codice, 1);
    EXPECT_NE(e.uscita.find("ERRORE: non riesco a leggere la cartella delle rese"),
              std::string::npos)
        << e.uscita;

    // Un cancello che ferma lascia com'era un'uscita che c'era già.
    c.scrivi("rese_sbagliate/EnglishTextMap_Menu", "m2;\"\"\nm1;\"\"");
    c.scrivi("uscita_vecchia", "vecchia");
    e = lancia({gioco, u(c.p / "rese_sbagliate"), u(c.p / "uscita_vecchia")});
    EXPECT_EQ(e.codice, 1);
    EXPECT_NE(e.uscita.find("FERMO: EnglishTextMap_Menu ha chiavi diverse"), std::string::npos);
    EXPECT_EQ(binario::testo_di(sistema::leggi_file(c.p / "uscita_vecchia")), "vecchia");

    // Un'uscita che non si può scrivere (la sua cartella è un file): 1 e nessun file.
    e = lancia({gioco, rese_dir, u(c.p / "uscita_vecchia" / "out.assets")});
    EXPECT_EQ(e.codice, 1);
    EXPECT_NE(e.uscita.find("ERRORE: "), std::string::npos) << e.uscita;

    const fs::path uscita = c.p / "nuova" / "cartella" / "sharedassets0.assets";
    e = lancia({gioco, rese_dir, u(uscita)});
    ASSERT_EQ(e.codice, 0) << e.uscita;
    auto atteso = costruisci(originale, rese({{"EnglishTextMap_Common", COMUNE_IT}}));
    EXPECT_EQ(sistema::leggi_file(uscita), atteso.dati);
    EXPECT_EQ(e.uscita,
              "   parto da: " + u(c.p / "gioco" / "MARVOLEN_Data" / "sharedassets0.assets") + " (" +
                  std::to_string(originale.size()) +
                  " byte)\n"
                  "   EnglishTextMap_Common                      path_id 1            36 ->       "
                  "47 byte\n"
                  "VERDETTO applicazione: 1 TextAsset sostituiti, 3 voci scritte, 3 oggetti "
                  "intatti verificati, 1 riletti dal file scritto, " +
                  std::to_string(atteso.dati.size()) + " byte -> " + u(uscita) + "\n");
}

}  // namespace

// Sulla copia forgiata del gioco, di entrambe le edizioni: i 16 cataloghi si rileggono
// in italiano e tutto il resto è identico; una resa estranea nella cartella ferma la
// riga di comando senza scrivere l'uscita.
class SuCopiaForgiata : public ::testing::TestWithParam<fucina::Edizione> {};

TEST_P(SuCopiaForgiata, ISediciCataloghiSiRileggonoInItaliano) {
    auto copia = fucina::prova::CopiaProva::nuova(GetParam());
    const Byte originale =
        sistema::leggi_file(copia.contenitore(std::string(applica_catalogo::CONTENITORE)));
    const auto nuovi = applica_catalogo::leggi_rese(copia.catalogo());
    ASSERT_EQ(nuovi.size(), 16u);
    auto r = costruisci(originale, nuovi);
    EXPECT_EQ(r.rapporto.sostituiti, 16);
    EXPECT_EQ(r.rapporto.riletti, 16);
    auto prima = asset::Contenitore::apri_byte(Byte(originale));
    auto dopo = asset::Contenitore::apri_byte(Byte(r.dati));
    EXPECT_EQ(r.rapporto.intatti, static_cast<std::int64_t>(prima->oggetti().size()) - 16);
    int italiani = 0;
    for (const auto& o : dopo->oggetti()) {
        auto ora = o.byte_grezzi();
        auto era = prima->oggetto(o.path_id())->byte_grezzi();
        if (o.class_id() == asset::CLASSE_TEXTASSET) {
            auto rec = textasset::leggi(ora);
            auto resa = nuovi.find(rec.nome);
            if (resa != nuovi.end()) {
                EXPECT_EQ(rec.contenuto, resa->second) << rec.nome;
                ++italiani;
                continue;
            }
        }
        EXPECT_TRUE(std::equal(ora.begin(), ora.end(), era.begin(), era.end())) << o.path_id();
    }
    EXPECT_EQ(italiani, 16);

    const fs::path uscita = copia.cartella() / "uscita" / "sharedassets0.assets";
    auto e = lancia({u(copia.gioco()), u(copia.catalogo()), u(uscita)});
    ASSERT_EQ(e.codice, 0) << e.uscita;
    EXPECT_EQ(sistema::leggi_file(uscita), r.dati);
    sistema::scrivi_file_atomico(copia.catalogo() / "LEGGIMI.txt", binario::byte_di("nota"));
    fs::remove(uscita);
    e = lancia({u(copia.gioco()), u(copia.catalogo()), u(uscita)});
    EXPECT_EQ(e.codice, 1);
    EXPECT_NE(e.uscita.find("FERMO: 1 file di rese non hanno un TextAsset con quel nome: "
                            "LEGGIMI.txt\n"),
              std::string::npos)
        << e.uscita;
    EXPECT_FALSE(fs::exists(uscita));
}

INSTANTIATE_TEST_SUITE_P(Edizioni, SuCopiaForgiata,
                         ::testing::Values(fucina::Edizione::steam, fucina::Edizione::epic),
                         [](const auto& i) { return std::string(fucina::nome_edizione(i.param)); });
