/*
 * Builds small Unity containers in temporary folders, runs the rebuild of the pre-baked entries on
 * them and compares the resulting bytes, counters, progress lines and error texts with exact
 * values. Fucina describes an intact folder as plain fields; a test edits those fields, then calls
 * scrivi, which serializes them, and only then hands the level0 path to costruisci. The cases go
 * from the string conversion to the gates before the save, the checks after it, the catalogue
 * reader and the command line. The last group repeats the rebuild on a forged copy of the game for
 * both editions and feeds a translated level0 back in.
 */
#include "tools/applica_precotte/applica_precotte.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "fucina/prova_fucina.h"
#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/asset/costruttore.h"
#include "piattaforma/asset/piano.h"
#include "piattaforma/prova/alberi.h"
#include "piattaforma/prova/errori.h"
#include "piattaforma/prova/uscita.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "tools/comune/comune.h"
#include "tools/serializzato/serializzato.h"
#include "tools/textasset/textasset.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using applica_precotte::precotta;
using csvmap::Voce;

// Gives the tree generator the managed assemblies it needs to lay out LeanLanguageCSV. The
// containers under test live elsewhere, in each Fucina's own folder.
const fs::path GIOCO = MARVOLEN_GIOCO_PROVA;

// Pins the conversion on literal values, because cotte calls precotta to build the expected
// entries of the other tests and could not reveal a mistake in it.
TEST(Precotta, LaCoppiaBarraNDiventaUnACapoENientAltro) {
    // In the third case the text is a, two backslashes, n, b. The first backslash is followed by
    // another backslash and stays; the second forms the pair with n and becomes a newline. Hence
    // precotta gives a, backslash, newline, b, while nudo drops the newline and leaves a,
    // backslash, b. The last two cases show that a lone trailing backslash, a capital N and a
    // backslash before t are left as they are.
    const std::vector<std::tuple<std::string, std::string, std::string>> casi = {
        // testo, precotta, nudo
        {"", "", ""},           {"a\\nb", "a\nb", "ab"},      {"a\\\\nb", "a\\\nb", "a\\b"},
        {"\\n\\n", "\n\n", ""}, {"a\nb\\", "a\nb\\", "ab\\"}, {"\\N \\t", "\\N \\t", "\\N \\t"},
    };
    for (const auto& [t, p, n] : casi) {
        EXPECT_EQ(precotta(t), p) << t;
        EXPECT_EQ(applica_precotte::nudo(t), n) << t;
    }
}

using prova::incorporato;
using prova::scrivi_con;
using prova::tipo;
using prova::vuoto;

// File 0 means the container that holds the pointer; from 1 upwards it counts the external
// references in table order. In level0, 1 is globalgamemanagers.assets and 2 is
// sharedassets0.assets, so ptr(2, 1) is the Common catalogue and ptr(3, 1) points past the table.
json ptr(std::int32_t file, std::int64_t pid) {
    return prova::puntatore(file, pid);
}

// One line per entry, in the form key;"text". The text goes in without any escaping, so it must
// carry its line breaks as the two characters backslash and n: a real newline would split the
// entry over two lines.
std::string catalogo(const std::vector<Voce>& voci) {
    std::string s;
    for (const auto& v : voci) s += v.chiave + ";\"" + v.testo + "\"\n";
    return s;
}

// Turns catalogue entries into what a component holds for them: same keys, same order, converted
// text. It serves both to prepare the input and to state the expected result.
std::vector<Voce> cotte(const std::vector<Voce>& voci) {
    std::vector<Voce> r;
    for (const auto& v : voci) r.push_back({v.chiave, precotta(v.testo)});
    return r;
}

// What scrivi needs to lay down one LeanLanguageCSV in level0. The entries are written exactly as
// given, so a test can put a wrong conversion here and have it reach the container.
struct Componente {
    std::int64_t path_id;
    std::string lingua;
    json sorgente;
    std::vector<Voce> voci;  // già nella forma precotta
};

// Una piccola cartella intatta: globalgamemanagers.assets con gli script,
// sharedassets0.assets con i cataloghi inglesi e level0 con i LeanLanguageCSV (più un
// TextAsset e un MonoBehaviour di un'altra classe). Ogni prova cambia una cosa sola.
struct Fucina {
    // Each Fucina has a folder of its own, so a case that damages its containers cannot disturb
    // the next one.
    fs::path cartella = sistema::cartella_temporanea("catena-precotte-");
    // Only "saluto" carries the backslash-n pair, so this catalogue can yield one confirmation of
    // the conversion. "menu" reads the same in English and in Italian, so finding it in a
    // component says nothing about whether that component is already translated.
    std::vector<Voce> comune_en = {{"saluto", "Hello\\nworld"}, {"addio", "Bye"}, {"menu", "Menu"}};
    std::vector<Voce> menu_en = {{"m1", "Play\\nnow"}, {"m2", "Quit"}};
    // "m4" exists only here and "m3" only in component 12. Three keys face three keys, yet the
    // sets differ by one on each side, which a comparison of the counts alone would miss.
    applica_precotte::CataloghiItaliani italiano = {
        {"EnglishTextMap_Common",
         {{"saluto", "Ciao\\nmondo"}, {"addio", "Addio"}, {"menu", "Menu"}}},
        {"EnglishTextMap_Menu", {{"m1", "Gioca\\nora"}, {"m2", "Esci"}, {"m4", "Nuovo"}}},
    };
    // Component 10 matches its English catalogue exactly. Component 11 shares TextAsset 2 with
    // component 12 but is French, so it must come out untouched. Component 12 has an outdated text
    // for "m2" and the extra key "m3": both are reported in the progress lines without stopping
    // the rebuild.
    std::vector<Componente> componenti = {
        {10, "English", ptr(2, 1), cotte(comune_en)},
        {11, "French", ptr(2, 2), {{"m1", "Jouer\nmaintenant"}}},
        {12, "English", ptr(2, 2), {{"m1", "Play\nnow"}, {"m2", "Quit (old)"}, {"m3", "x"}}},
    };
    // Un byte da cambiare in un componente dopo averlo scritto: (path_id, posizione).
    std::optional<std::pair<std::int64_t, std::size_t>> guasta;

    ~Fucina() { sistema::rimuovi_albero(cartella, {}); }
    fs::path level0() const { return cartella / "level0"; }

    // Serializes the fields as they are at the time of the call, so changes made afterwards do not
    // reach the disk. A failed ASSERT leaves only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void scrivi() {
        {
            asset::Costruttore k;
            auto ms = k.aggiungi_tipo(tipo(asset::CLASSE_MONOSCRIPT));
            // The order of the names fixes the ids: LeanLanguageCSV gets 1 and LeanLocalization 2.
            // The m_Script pointers written into level0 further down rely on these numbers.
            std::int64_t pid = 1;
            for (const char* classe : {"LeanLanguageCSV", "LeanLocalization"}) {
                json v = vuoto(*asset::albero_incorporato("MonoScript"));
                v["m_Name"] = classe;
                v["m_ClassName"] = classe;
                v["m_Namespace"] = "Lean.Localization";
                v["m_AssemblyName"] = "LeanLocalization.dll";
                k.aggiungi_oggetto(pid++, ms, scrivi_con(incorporato("MonoScript"), v));
            }
            sistema::scrivi_file_atomico(cartella / "globalgamemanagers.assets",
                                         k.salva(nullptr, asset::Costruttore::come_i_giochi()));
        }
        {
            asset::Costruttore k;
            auto ta = k.aggiungi_tipo(tipo(asset::CLASSE_TEXTASSET));
            k.aggiungi_oggetto(
                1, ta,
                textasset::scrivi("EnglishTextMap_Common", binario::byte_di(catalogo(comune_en))));
            k.aggiungi_oggetto(
                2, ta,
                textasset::scrivi("EnglishTextMap_Menu", binario::byte_di(catalogo(menu_en))));
            // The bytes ff fe are not valid UTF-8, so catalogo_inglese has to skip this TextAsset
            // instead of failing on it.
            k.aggiungi_oggetto(3, ta, textasset::scrivi("Note", Byte{0xff, 0xfe}));
            sistema::scrivi_file_atomico(cartella / "sharedassets0.assets",
                                         k.salva(nullptr, asset::Costruttore::come_i_giochi()));
        }
        // The class's own fields, such as Source, Language and entries, come from the game's
        // assemblies. Without this tree the components could not be written, hence the fatal check
        // just after.
        auto albero = comune::generatore(GIOCO)->nodi("LeanLocalization",
                                                      "Lean.Localization.LeanLanguageCSV");
        ASSERT_TRUE(albero);
        asset::Costruttore k;
        // The order of these two calls decides the file numbers used by every pointer in level0.
        // Swapping them would make the m_Script pointers look for their scripts in
        // sharedassets0.assets.
        k.aggiungi_esterno({"", {}, 0, "globalgamemanagers.assets"});
        // The folder in front of the name must be dropped when the reference is resolved, since
        // the TextAsset index is keyed by the bare file name.
        k.aggiungi_esterno({"", {}, 0, "Library/sharedassets0.assets"});
        // Has to be the first type added: the check on a component that changes type zeroes a type
        // index and counts on 0 being TextAsset.
        auto ta = k.aggiungi_tipo(tipo(asset::CLASSE_TEXTASSET));
        auto mb = k.aggiungi_tipo(tipo(asset::CLASSE_MONOBEHAVIOUR, 0));
        // Has the same path_id as the Common catalogue in sharedassets0.assets, so an index keyed
        // by path_id alone would mix the two up. It is also the target of ptr(0, 1), a source that
        // resolves to a name with no Italian catalogue.
        k.aggiungi_oggetto(1, ta, textasset::scrivi("Locale", binario::byte_di("x;\"y\"")));
        for (const auto& c : componenti) {
            json v = vuoto(*albero);
            v["m_Script"] = ptr(1, 1);
            v["Source"] = c.sorgente;
            v["Language"] = c.lingua;
            for (const auto& e : c.voci)
                v["entries"].push_back({{"Name", e.chiave}, {"Text", e.testo}});
            Byte b = scrivi_con(albero, v);
            // The flip is applied after serialization because it stands for a byte that the tree
            // does not describe; no field value could produce it. XOR with 1 guarantees that the
            // byte really changes.
            if (guasta && guasta->first == c.path_id) b.at(guasta->second) ^= 1;
            k.aggiungi_oggetto(c.path_id, mb, b);
        }
        // Shares the MonoBehaviour type with the components and differs in the script it points
        // to, so selecting objects by class id alone would wrongly pick it up.
        json altro = vuoto(*asset::albero_incorporato("MonoBehaviour"));
        altro["m_Script"] = ptr(1, 2);
        k.aggiungi_oggetto(20, mb, scrivi_con(incorporato("MonoBehaviour"), altro));
        sistema::scrivi_file_atomico(level0(),
                                     k.salva(nullptr, asset::Costruttore::come_i_giochi()));
    }
};

using prova::messaggio;

// Returns the entries in stored order, so comparing the vectors also checks the order.
std::vector<Voce> voci_lette(const asset::Oggetto& o) {
    std::vector<Voce> r;
    // The tree needs a name of its own: before C++23, looping directly over
    // leggi_albero().at("entries") would leave the loop with a reference into a destroyed
    // temporary.
    const json albero = o.leggi_albero();
    for (const auto& e : albero.at("entries"))
        r.push_back({e.at("Name").get<std::string>(), e.at("Text").get<std::string>()});
    return r;
}

TEST(Costruisci, OgniLeanLanguageCSVIngleseRiscrittoInItalianoEIlRestoIdentico) {
    Fucina f;
    ASSERT_NO_FATAL_FAILURE(f.scrivi());
    std::vector<std::string> righe;
    auto r = applica_precotte::costruisci(f.level0(), f.italiano, GIOCO, std::nullopt, std::nullopt,
                                          [&](const std::string& s) { righe.push_back(s); });
    // Components 10 and 12 are rewritten with three entries each, giving 2 and 6. level0 holds
    // five objects (1, 10, 11, 12, 20), so 3 stay intact. "saluto" in component 10 and "m1" in
    // component 12 give the 2 newline confirmations, and both components are confirmed by the
    // reread.
    EXPECT_EQ(r.rapporto, (applica_precotte::Rapporto{2, 6, 3, 2, 2}));
    EXPECT_EQ(
        righe,
        (std::vector<std::string>{
            "   componenti LeanLanguageCSV: 3",
            "   giro a vuoto sull'oggetto: 3 componenti riscritti identici",
            "   EnglishTextMap_Menu                1 voci precotte piu' VECCHIE del TextAsset "
            "(contenuto diverso, non a capo)",
            "   EnglishTextMap_Menu                chiavi diverse: 3 precotte, 3 nel catalogo "
            "(1 solo nel catalogo, 1 solo precotte)",
            "   EnglishTextMap_Common                    path_id 10           3 ->     3 voci",
            "   EnglishTextMap_Menu                      path_id 12           3 ->     3 voci",
        }));

    auto prima = asset::Contenitore::apri(f.level0());
    // The rebuilt bytes are opened from memory but given the name level0 and the intact folder, so
    // that their external references still resolve.
    auto dopo = comune::apri_byte(r.dati, "level0", f.cartella, GIOCO);
    for (const auto& o : dopo->oggetti()) {
        auto ora = o.byte_grezzi();
        auto era = prima->oggetto(o.path_id())->byte_grezzi();
        if (o.path_id() == 10) {
            EXPECT_EQ(voci_lette(o), cotte(f.italiano["EnglishTextMap_Common"]));
        } else if (o.path_id() == 12) {
            EXPECT_EQ(voci_lette(o), cotte(f.italiano["EnglishTextMap_Menu"]));
            // The texts are Italian but the component keeps its English label: only its entries
            // are replaced.
            EXPECT_EQ(o.leggi_albero().at("Language"), "English");
        } else {
            // The four-iterator form also compares the lengths, so an object that merely grew or
            // shrank fails too.
            EXPECT_TRUE(std::equal(ora.begin(), ora.end(), era.begin(), era.end())) << o.path_id();
        }
    }

    // Indice e catalogo inglese calcolati una volta e passati danno lo stesso risultato.
    auto testi = applica_precotte::indice_textasset(f.cartella);
    // The same index covers several containers, with the file name as part of the key.
    EXPECT_EQ(testi.at({"sharedassets0.assets", 2}), "EnglishTextMap_Menu");
    EXPECT_EQ(testi.at({"level0", 1}), "Locale");
    auto inglese = applica_precotte::catalogo_inglese(f.cartella);
    EXPECT_EQ(inglese.size(), 2u);  // Note non è un catalogo
    // With both tables supplied the folder is not read again for them, and the output must still
    // match byte for byte.
    auto r2 = applica_precotte::costruisci(f.level0(), f.italiano, GIOCO, testi, inglese);
    EXPECT_EQ(r2.dati, r.dati);
}

// One way to make a gate stop the rebuild: cambia edits the fixture before it is written to disk,
// and atteso is the whole message, not a fragment.
struct CasoCancello {
    const char* nome;
    std::function<void(Fucina&)> cambia;
    std::string atteso;
};

TEST(Costruisci, OgniCancelloFermaConIlSuoMessaggio) {
    // The first two cases differ in how "saluto" is damaged. With the literal backslash-n still in
    // the component, the game's parser would not be converting at all. With "Helloworld" the texts
    // differ, but nudo reduces both to "Helloworld", so the difference lies only in the newlines
    // and the conversion is blamed, not an outdated text.
    const std::vector<CasoCancello> casi = {
        {"letterale", [](Fucina& f) { f.componenti[0].voci[0].testo = "Hello\\nworld"; },
         "1 voci precotte di EnglishTextMap_Common contengono il letterale \\n: il parser non "
         "converte, e la conversione che sto applicando e' sbagliata (['saluto'])"},
        {"conversione rotta", [](Fucina& f) { f.componenti[0].voci[0].testo = "Helloworld"; },
         "1 voci di EnglishTextMap_Common differiscono dal TextAsset SOLO per gli a capo: la "
         "conversione che sto applicando non e' quella dell'editore (['saluto'])"},
        {"gia' italiano",
         [](Fucina& f) {
             // Both components get Italian texts, yet the message counts 4 entries: "saluto",
             // "addio", "m1" and "m2". "menu" is identical in the two languages and "m4" has no
             // English text to differ from. The message lists just the first three as examples.
             f.componenti[0].voci = cotte(f.italiano["EnglishTextMap_Common"]);
             f.componenti[2].voci = cotte(f.italiano["EnglishTextMap_Menu"]);
         },
         "il contenitore di partenza porta gia' 4 voci in italiano (per esempio "
         "[('EnglishTextMap_Common', 'saluto'), ('EnglishTextMap_Common', 'addio'), "
         "('EnglishTextMap_Menu', 'm1')]): non e' un originale, e ricostruire da qui farebbe "
         "una copia di sicurezza tradotta"},
        {"nessun inglese",
         [](Fucina& f) {
             // The comparison with the language name is case-sensitive, so a lower-case "english"
             // selects no component.
             for (auto& c : f.componenti) c.lingua = "english";
         },
         "nessun componente con Language=English"},
        {"nessun a capo",
         [](Fucina& f) {
             // Catalogue and components must change together, otherwise the mismatch between them
             // would be noticed instead. The French component still contains a newline, but it is
             // not among those measured, so the confirmations drop to zero.
             f.comune_en[0].testo = "Hello world";
             f.menu_en[0].testo = "Play now";
             f.componenti[0].voci = cotte(f.comune_en);
             f.componenti[2].voci = cotte(f.menu_en);
         },
         "zero voci con a capo confermate: il controllo positivo sulla conversione non ha "
         "misurato niente, e un verde su insieme vuoto non e' un verde"},
        {"sorgente assente", [](Fucina& f) { f.componenti[0].sorgente = ptr(2, 99); },
         "il componente 10 punta a un TextAsset che non trovo: ('sharedassets0.assets', 99)"},
        {"sorgente nel contenitore stesso", [](Fucina& f) { f.componenti[0].sorgente = ptr(0, 1); },
         "non ho un catalogo italiano per Locale (componente 10)"},
        {"sorgente oltre gli esterni", [](Fucina& f) { f.componenti[2].sorgente = ptr(3, 1); },
         "il componente 12 punta a un TextAsset che non trovo: (file_id 3, 1)"},
        {"catalogo italiano mancante", [](Fucina& f) { f.italiano.erase("EnglishTextMap_Menu"); },
         "non ho un catalogo italiano per EnglishTextMap_Menu (componente 12)"},
        // Un byte di riempimento dopo m_Enabled: la lettura lo salta, la scrittura mette 0.
        {"giro a vuoto",
         [](Fucina& f) {
             // The component's first 12 bytes are the pointer to its GameObject (4 for the file, 8
             // for the path_id) and byte 12 is m_Enabled, so 13 is the first padding byte.
             // Component 11 is French: the no-op round trip covers components that will not be
             // rewritten as well.
             f.guasta = {{11, 13}};
         },
         "il giro a vuoto sull'oggetto fallisce su 1 componenti: [11]"},
    };
    for (const auto& caso : casi) {
        // A new fixture for every case, since each change is permanent and would otherwise add up
        // with the next.
        Fucina f;
        caso.cambia(f);
        ASSERT_NO_FATAL_FAILURE(f.scrivi());
        std::vector<std::string> righe;
        EXPECT_EQ(messaggio([&] {
                      applica_precotte::costruisci(
                          f.level0(), f.italiano, GIOCO, std::nullopt, std::nullopt,
                          [&](const std::string& s) { righe.push_back(s); });
                  }),
                  caso.atteso)
            << caso.nome;
        // Le righe per componente della fine vengono solo se ogni cancello è passato.
        for (const auto& r : righe) EXPECT_EQ(r.find(" voci\n"), std::string::npos);
        for (const auto& r : righe) EXPECT_EQ(r.find("path_id"), std::string::npos) << caso.nome;
    }
}

// I controlli dopo il salvataggio non scattano mai con un salvataggio giusto: qui il
// salvataggio guasta di proposito i byte ricostruiti, un guasto per caso.
TEST(Costruisci, IControlliDopoIlSalvataggioFermanoIByteGuasti) {
    // The correct save that each case calls before or after doing its damage, so that a single
    // thing is wrong in the bytes returned.
    auto giusto = [](asset::Contenitore& c, VistaByte o) {
        return serializzato::salva_come_originale(c, o);
    };
    const std::vector<std::tuple<const char*, serializzato::Salvataggio, std::string>> casi = {
        {"oggetto non toccato cambiato",
         [&](asset::Contenitore& c, VistaByte o) {
             // The change is made before saving, so the container is well formed and only the
             // comparison with the original objects can notice it.
             c.oggetto(1)->sostituisci_byte(
                 textasset::scrivi("Locale", binario::byte_di("x;\"z\"")));
             return giusto(c, o);
         },
         "1 oggetti non toccati hanno byte diversi: [1]"},
        {"oggetto che cambia path_id",
         [&](asset::Contenitore& c, VistaByte o) {
             Byte b = giusto(c, o);
             // Byte 0 is the low byte of the path_id, so object 20 becomes 21. One change gives
             // two differences: 21 does not exist in the original and 20 is no longer in the
             // result.
             fucina::prova::cambia_voce_tabella(b, 20,
                                                [](std::span<std::uint8_t> v) { v[0] = 21; });
             return b;
         },
         "2 oggetti non toccati hanno byte diversi: [21, 20]"},
        {"componente riscritto diverso dal catalogo",
         [&](asset::Contenitore& c, VistaByte o) {
             auto* componente = c.oggetto(10);
             json albero = componente->leggi_albero();
             // The number of entries stays 3, so the message reads 3 against 3: the reread
             // compares contents, not just counts.
             albero["entries"][0]["Text"] = "guasto";
             componente->scrivi_albero(albero);
             return giusto(c, o);
         },
         "EnglishTextMap_Common riletto dal file scritto non combacia (3 contro 3 voci)"},
        {"componente riscritto che cambia tipo",
         [&](asset::Contenitore& c, VistaByte o) {
             Byte b = giusto(c, o);
             // L'indice del tipo 0 è quello dei TextAsset.
             fucina::prova::cambia_voce_tabella(
                 b, 12, [](std::span<std::uint8_t> v) { std::fill(v.begin() + 20, v.end(), 0); });
             return b;
         },
         "riletti 1 componenti sostituiti su 2"},
    };
    // One fixture is enough for all the cases: costruisci writes nothing to disk, and the damage
    // affects only the container in memory or the returned bytes.
    Fucina f;
    ASSERT_NO_FATAL_FAILURE(f.scrivi());
    for (const auto& [nome, salvataggio, atteso] : casi) {
        std::vector<std::string> righe;
        EXPECT_EQ(messaggio([&] {
                      applica_precotte::costruisci(
                          f.level0(), f.italiano, GIOCO, std::nullopt, std::nullopt,
                          [&](const std::string& s) { righe.push_back(s); }, salvataggio);
                  }),
                  atteso)
            << nome;
        // The per-component lines carry the path_id and must not appear before the reread has
        // succeeded, or the log would announce entries that were then rejected.
        for (const auto& r : righe) EXPECT_EQ(r.find("path_id"), std::string::npos) << nome;
    }
}

TEST(Costruisci, NomeFratelliECatalogoIngleseSiControllanoPrimaDiAprire) {
    Fucina f;
    ASSERT_NO_FATAL_FAILURE(f.scrivi());
    fs::copy_file(f.level0(), f.cartella / "level0.bak");
    EXPECT_EQ(messaggio([&] {
                  applica_precotte::costruisci(f.cartella / "level0.bak", f.italiano, GIOCO);
              }),
              "il file di partenza si chiama 'level0.bak': i riferimenti interni si risolvono per "
              "nome, quindi deve chiamarsi come il contenitore vero");
    // An empty catalogue is what catalogo_inglese returns when sharedassets0.assets is absent.
    // Passing one reaches this gate while the file is still in place, so the check on missing
    // siblings does not fire first.
    EXPECT_EQ(messaggio([&] {
                  applica_precotte::costruisci(f.level0(), f.italiano, GIOCO, std::nullopt,
                                               applica_precotte::CatalogoInglese{});
              }),
              "accanto a " + sistema::percorso_utf8(f.level0()) +
                  " non c'e' un sharedassets0.assets da cui leggere il catalogo inglese: senza, il "
                  "controllo sulla conversione degli a capo non si puo' fare");
    fs::remove(f.cartella / "globalgamemanagers.assets");
    EXPECT_EQ(messaggio([&] { applica_precotte::costruisci(f.level0(), f.italiano, GIOCO); }),
              "accanto a " + sistema::percorso_utf8(f.level0()) +
                  " mancano globalgamemanagers.assets: senza non posso ne' risolvere i riferimenti "
                  "ne' rileggere il catalogo inglese");
}

// Una cartella temporanea tolta alla fine della prova.
struct Cartella {
    fs::path p = sistema::cartella_temporanea("catena-prova-");
    ~Cartella() { sistema::rimuovi_albero(p, {}); }
    // Creates the intermediate folders too, so a name such as "it/x" can be written directly.
    void scrivi(const std::string& nome, const std::string& s) const {
        fs::create_directories((p / sistema::percorso_da_utf8(nome)).parent_path());
        sistema::scrivi_file_atomico(p / sistema::percorso_da_utf8(nome), binario::byte_di(s));
    }
};

TEST(LeggiCatalogo, FileSenzaPuntoInOrdineConFineRigaNormalizzati) {
    Cartella c;
    // Mixes CR LF, a lone CR and a last line with no terminator. If the lone CR were not treated
    // as a line end, "j" and "z" would end up on the same line.
    c.scrivi("b", "k;\"uno\"\r\nj;\"due\"\rz;\"tre\"");
    // This text has no ';', so reading the file by mistake would raise an error rather than go
    // unnoticed. The same holds for the file in the subfolder.
    c.scrivi(".nascosto", "non letto");
    c.scrivi("a", "");
    c.scrivi("sotto/x", "non letto");
    auto r = applica_precotte::leggi_catalogo(c.p);
    // The empty file counts: it gives a catalogue with no entries, not an error.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.begin()->first, "a");
    EXPECT_EQ(r["b"], (std::vector<Voce>{{"k", "uno"}, {"j", "due"}, {"z", "tre"}}));
    c.scrivi("c", "k;\"x\"\nsenza");
    EXPECT_EQ(messaggio([&] { applica_precotte::leggi_catalogo(c.p); }),
              "il catalogo c non si legge: riga senza ';': 'senza'");
}

using prova::Esito;

Esito lancia(const std::vector<std::string>& argomenti) {
    return prova::lancia(applica_precotte::esegui, argomenti);
}

std::string u(const fs::path& p) {
    return sistema::percorso_utf8(p);
}

TEST(RigaDiComando, UsoCancelliEUscitaMaiAMeta) {
    Fucina f;
    ASSERT_NO_FATAL_FAILURE(f.scrivi());
    Cartella c;
    // Puts the in-memory catalogues on disk, so the command line and the direct call further down
    // start from the same entries and their outputs can be compared byte for byte.
    for (const auto& [nome, voci] : f.italiano) c.scrivi("it/" + nome, catalogo(voci));
    c.scrivi("rotto/EnglishTextMap_Common", "saluto;\"Ciao\"\nsenza");
    fs::create_directories(c.p / "vuota");
    const std::string it = u(c.p / "it"), gioco = u(GIOCO);

    auto e = lancia({"a", "b", "c"});
    EXPECT_EQ(e.codice, 2);
    EXPECT_NE(e.uscita.find("contenitore_originale cartella_catalogo_italiano file_uscita "
                            "cartella_gioco"),
              std::string::npos);
    EXPECT_NE(e.uscita.find("\n  (serve anche la cartella del gioco, per le DLL dei typetree)\n"),
              std::string::npos);

    // A folder in place of the starting container is treated as not found. "FERMO" introduces a
    // stop decided by the tool, "ERRORE" a system failure such as the missing catalogue folder
    // below; both exit with 1.
    e = lancia({u(f.cartella), it, u(c.p / "x"), gioco});
    EXPECT_EQ(e.codice, 1);
    EXPECT_EQ(e.uscita, "FERMO: non trovo " + u(f.cartella) + "\n");
    e = lancia({u(f.level0()), u(c.p / "vuota"), u(c.p / "x"), gioco});
    EXPECT_EQ(e.codice, 1);
    EXPECT_EQ(e.uscita, "FERMO: nessun file di catalogo in " + u(c.p / "vuota") + "\n");
    e = lancia({u(f.level0()), u(c.p / "rotto"), u(c.p / "x"), gioco});
    EXPECT_EQ(e.codice, 1);
    EXPECT_EQ(e.uscita,
              "FERMO: il catalogo EnglishTextMap_Common non si legge: riga senza ';': 'senza'\n");
    e = lancia({u(f.level0()), u(c.p / "manca"), u(c.p / "x"), gioco});
    EXPECT_EQ(e.codice, 1);
    EXPECT_EQ(e.uscita.rfind("ERRORE: non riesco a leggere la cartella dei cataloghi", 0), 0u)
        << e.uscita;
    // Valid for all four failed runs above, which share this output path.
    EXPECT_FALSE(fs::exists(c.p / "x"));

    // Un'uscita che non si può scrivere: 1, e nessun file.
    c.scrivi("file", "");
    // "file" is a regular file, so no folder can be created in its place. The newline expected
    // before "ERRORE" shows that other output came first: the failure arrives once the work is
    // under way.
    e = lancia({u(f.level0()), it, u(c.p / "file" / "level0"), gioco});
    EXPECT_EQ(e.codice, 1);
    EXPECT_NE(e.uscita.find("\nERRORE: "), std::string::npos) << e.uscita;

    // The "nuova" folder does not exist yet: the command has to create it.
    const fs::path uscita = c.p / "nuova" / "level0";
    e = lancia({u(f.level0()), it, u(uscita), gioco});
    ASSERT_EQ(e.codice, 0) << e.uscita;
    auto atteso = applica_precotte::costruisci(f.level0(), f.italiano, GIOCO);
    EXPECT_EQ(sistema::leggi_file(uscita), atteso.dati);
    EXPECT_NE(e.uscita.find("\nVERDETTO precotte: 2 componenti English riscritti, 6 voci, 3 "
                            "oggetti intatti verificati, 2 riletti dal file scritto, 2 voci con a "
                            "capo ricostruite dal controllo positivo, " +
                            std::to_string(atteso.dati.size()) + " byte -> " + u(uscita) + "\n"),
              std::string::npos)
        << e.uscita;

    // Un cancello che ferma non scrive niente.
    e = lancia({u(f.level0()), it, u(c.p / "mai" / "level0"), u(c.p)});
    EXPECT_EQ(e.codice, 1);
    EXPECT_FALSE(fs::exists(c.p / "mai"));
}

}  // namespace

// Sulla copia forgiata del gioco, di entrambe le edizioni: ogni LeanLanguageCSV inglese
// di level0 e di resources.assets riscritto con il catalogo italiano, con conferme del
// controllo positivo; il level0 così ricostruito, rimesso accanto allo
// sharedassets0.assets inglese, si ferma al cancello del contenitore già tradotto.
class SuCopiaForgiata : public ::testing::TestWithParam<fucina::Edizione> {};

TEST_P(SuCopiaForgiata, OgniComponenteIngleseRiscrittoEConfermato) {
    auto copia = fucina::prova::CopiaProva::nuova(GetParam());
    const auto italiano = applica_precotte::leggi_catalogo(copia.catalogo());
    // Index and English catalogue are computed once, while the copy is still intact, and serve
    // both containers.
    const auto testi = applica_precotte::indice_textasset(copia.dati());
    const auto inglese = applica_precotte::catalogo_inglese(copia.dati());
    // The results are kept in memory until the loop ends, so both containers are rebuilt from the
    // intact copy.
    std::map<std::string, Byte> rifatti;
    for (const char* nome : {"level0", "resources.assets"}) {
        auto r = applica_precotte::costruisci(copia.contenitore(nome), italiano, copia.gioco(),
                                              testi, inglese);
        EXPECT_GT(r.rapporto.componenti, 0) << nome;
        EXPECT_GT(r.rapporto.conferme_a_capo, 0) << nome;
        EXPECT_EQ(r.rapporto.riletti, r.rapporto.componenti) << nome;
        auto aperto = comune::apri_byte(r.dati, nome, copia.dati(), copia.gioco());
        int inglesi = 0;
        // The class id is tested first, so the MonoBehaviour header is read only for objects that
        // have one.
        for (auto& o : aperto->oggetti()) {
            if (o.class_id() != asset::CLASSE_MONOBEHAVIOUR ||
                comune::testa_monobehaviour(o).classe != "LeanLanguageCSV")
                continue;
            const json albero = o.leggi_albero();
            if (albero.at("Language") != "English") continue;
            ++inglesi;
            // The name of the source catalogue is looked up through the component's own pointer. A
            // source outside sharedassets0.assets makes at() throw, and the test fails.
            const auto& ta = testi.at(
                {"sharedassets0.assets", albero.at("Source").at("m_PathID").get<std::int64_t>()});
            EXPECT_EQ(voci_lette(o), cotte(italiano.at(ta))) << nome << " " << o.path_id();
        }
        // Counted independently of the report, so an English component that was skipped shows up
        // as a difference.
        EXPECT_EQ(inglesi, r.rapporto.componenti) << nome;
        rifatti[nome] = std::move(r.dati);
    }
    // Only level0 is replaced; sharedassets0.assets stays English. The next call therefore finds
    // Italian entries beside an English catalogue, and it gets no precomputed tables, so it
    // rereads everything from the folder.
    sistema::scrivi_file_atomico(copia.contenitore("level0"), rifatti["level0"]);
    auto m = messaggio([&] {
        applica_precotte::costruisci(copia.contenitore("level0"), italiano, copia.gioco());
    });
    // Compares only the beginning, because the number of entries that follows depends on the
    // catalogue.
    EXPECT_EQ(m.rfind("il contenitore di partenza porta gia' ", 0), 0u) << m;
}

INSTANTIATE_TEST_SUITE_P(Edizioni, SuCopiaForgiata,
                         ::testing::Values(fucina::Edizione::steam, fucina::Edizione::epic),
                         [](const auto& i) { return std::string(fucina::nome_edizione(i.param)); });
