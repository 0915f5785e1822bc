/*
 * Checks the reading, editing and saving of serialized asset containers, including their behaviour
 * on damaged input. Files are built in memory with Costruttore, opened again through Contenitore
 * from bytes, a view or a path, and compared with what went in. Helpers at the top turn JSON
 * values into object bytes through embedded type trees, while GiocoFinto lays out a small game
 * folder in which a scene refers to scripts kept in a sibling file. Script objects read fully only
 * through a tree stored in the file or one supplied by a generator, so FonteFinta stands in for
 * the generator and records its calls. The last tests damage headers, metadata and object tables,
 * byte by byte or by truncation, and expect a format error or a valid reading.
 */
#include "piattaforma/asset/contenitore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/asset/costruttore.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/base/errore_sistema.h"
#include "piattaforma/base/percorso.h"
#include "piattaforma/prova/alberi.h"
#include "piattaforma/prova/errori.h"
#include "piattaforma/sistema/prova_supporto.h"

namespace asset {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using prova::contiene;
using prova::incorporato;
using prova::messaggio;
using prova::puntatore;

Byte scrivi_con(const char* classe, const ordered_json& v) {
    return prova::scrivi_con(incorporato(classe), v, classe);
}

ordered_json textasset(const std::string& nome, const std::string& testo) {
    return {{"m_Name", nome}, {"m_Script", testo}};
}

// The dll name goes in with its extension, as in "Assembly-CSharp.dll"; the tests below expect the
// container to report and request the assembly as "Assembly-CSharp".
ordered_json monoscript(const std::string& classe, const std::string& ns, const std::string& dll) {
    ordered_json v = {{"m_Name", classe},
                      {"m_ExecutionOrder", 0},
                      {"m_PropertiesHash", ordered_json::object()},
                      {"m_ClassName", classe},
                      {"m_Namespace", ns},
                      {"m_AssemblyName", dll}};
    // The hash is written as sixteen separate fields, bytes[0] to bytes[15], because the tree
    // names them one by one; each holds its own index.
    for (int i = 0; i < 16; ++i) v["m_PropertiesHash"]["bytes[" + std::to_string(i) + "]"] = i;
    return v;
}

// The m_Script pointer has file index 1, the first external file, since 0 means the same file and
// externals count from 1. Following it therefore needs a container with at least one external. A
// script of 0 gives a pointer that counts as not set.
ordered_json mono_comune(std::int64_t script, const std::string& nome) {
    return {{"m_GameObject", puntatore(0, 0)},
            {"m_Enabled", 1},
            {"m_Script", puntatore(1, script)},
            {"m_Name", nome}};
}

// L'albero di una classe di script: la parte comune e due campi suoi.
AlberoTipo albero_script() {
    // The flat list is in depth-first order and the level of a node decides its parent. Nodes
    // appended at level 1 become the last children of the root, so the two script fields are read
    // after the whole common part.
    std::vector<NodoTipo> lista = lista_da_albero(*albero_incorporato("MonoBehaviour"));
    NodoTipo valore;
    valore.livello = 1;
    valore.tipo = "int";
    valore.nome = "m_Valore";
    lista.push_back(valore);
    // Each further node starts as a copy of an earlier one and changes what differs: this one
    // keeps level 1, and the size node below keeps the type int and a flag of 0.
    NodoTipo testo = valore;
    testo.tipo = "string";
    testo.nome = "m_Testo";
    lista.push_back(testo);
    NodoTipo array = valore;
    array.livello = 2;
    array.tipo = "Array";
    array.nome = "Array";
    // Alignment pads to four bytes after the characters. For the text "t" that is 4 bytes of
    // length, 1 of text and 3 of padding.
    array.flag = FLAG_ALLINEA;
    lista.push_back(array);
    NodoTipo size = valore;
    size.livello = 3;
    size.nome = "size";
    lista.push_back(size);
    NodoTipo data = size;
    data.tipo = "char";
    data.nome = "data";
    lista.push_back(data);
    return std::make_shared<const NodoTipo>(albero_da_lista(lista));
}

// A generator that knows a single class. It counts and records the requests, so a test can check
// both the names it is asked for and that the answer is kept for the next object of the same
// script.
class FonteFinta : public FonteAlberi {
  public:
    AlberoTipo nodi(const std::string& assembly, const std::string& classe) override {
        ++chiamate;
        richieste.push_back(assembly + "::" + classe);
        // The class arrives with its namespace in front, joined by a dot, and the assembly without
        // its extension. Any other pair gets nullptr, which the container reports as a class the
        // generator does not know.
        if (assembly == "Assembly-CSharp" && classe == "Gioco.Etichetta") return albero_script();
        return nullptr;
    }
    int chiamate = 0;
    std::vector<std::string> richieste;
};

// A directory of its own for each test, removed with everything in it when the object goes out of
// scope.
class CartellaTemporanea {
  public:
    CartellaTemporanea() {
        // The counter keeps directories of the same process apart even if the random part repeats;
        // the random part keeps processes running side by side apart.
        static std::atomic<int> contatore{0};
        percorso_ =
            fs::temp_directory_path() / ("asset-prova-" + std::to_string(std::random_device{}()) +
                                         "-" + std::to_string(contatore++));
        fs::create_directories(percorso_);
    }
    ~CartellaTemporanea() {
        // With an error_code the removal does not throw on a filesystem error. An exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(percorso_, ec);
    }
    const fs::path& percorso() const { return percorso_; }
    // An existing file of the same name is emptied first, so tests can write a shorter version
    // over it. Binary mode keeps newline bytes unchanged on Windows.
    void scrivi(const std::string& nome, const Byte& dati) const {
        std::ofstream out(percorso_ / nome, std::ios::binary);
        out.write(reinterpret_cast<const char*>(dati.data()),
                  static_cast<std::streamsize>(dati.size()));
    }

  private:
    fs::path percorso_;
};

// Un fratello con i MonoScript e una scena con due MonoBehaviour dello stesso
// script, uno di uno script che il generatore non conosce e uno senza script.
struct GiocoFinto {
    CartellaTemporanea cartella;
    GiocoFinto() {
        // The sibling file holds two MonoScript objects, 11 with a namespace and 12 without. The
        // scene's m_Script pointers name these path_ids.
        Costruttore script;
        TipoSerializzato ms;
        ms.class_id = CLASSE_MONOSCRIPT;
        const auto t = script.aggiungi_tipo(ms);
        script.aggiungi_oggetto(
            11, t,
            scrivi_con("MonoScript", monoscript("Etichetta", "Gioco", "Assembly-CSharp.dll")));
        script.aggiungi_oggetto(12, t,
                                scrivi_con("MonoScript", monoscript("Altro", "", "Altro.dll")));
        cartella.scrivi("globalgamemanagers.assets", script.salva());

        Costruttore scena;
        TipoSerializzato mb;
        mb.class_id = CLASSE_MONOBEHAVIOUR;
        mb.indice_script = 0;
        const auto m = scena.aggiungi_tipo(mb);
        // The stored path has a folder and a backslash, yet the sibling lies directly beside the
        // scene: the lookup keeps just the last component and searches the container's own folder.
        scena.aggiungi_esterno({"", {}, 0, "Library\\globalgamemanagers.assets"});
        // All four objects share one type, whose script entry names object 11, although the third
        // points to 12 and the fourth to nothing. The class must therefore come from the object's
        // own m_Script and not from the type.
        scena.aggiungi_script({1, 11});
        ordered_json a = mono_comune(11, "primo");
        a["m_Valore"] = 7;
        a["m_Testo"] = "ciao";
        ordered_json b = a;
        b["m_Name"] = "secondo";
        // The first two objects are written with the extended tree and carry m_Valore and m_Testo.
        // The other two hold the common part alone, which is enough because their full reading is
        // expected to fail before any script field.
        const auto piano = prepara_piano(albero_script());
        scena.aggiungi_oggetto(1, m, scrivi_oggetto(*piano, a, "a"));
        scena.aggiungi_oggetto(2, m, scrivi_oggetto(*piano, b, "b"));
        scena.aggiungi_oggetto(3, m, scrivi_con("MonoBehaviour", mono_comune(12, "ignoto")));
        scena.aggiungi_oggetto(4, m, scrivi_con("MonoBehaviour", mono_comune(0, "vuoto")));
        scena_byte = scena.salva();
        cartella.scrivi("level0", scena_byte);
        cartella.scrivi("level0.resS", Byte{1, 2, 3});
    }
    Byte scena_byte;
};

TEST(Contenitore, GliScriptSiLeggonoConLAlberoDelGeneratore) {
    GiocoFinto g;
    auto c = Contenitore::apri(g.cartella.percorso() / "level0");
    Oggetto& primo = *c->oggetto(1);
    // The scene is built without type trees, so a script object cannot be read yet. The same
    // Oggetto reference works after the generator is attached, which means the generator is looked
    // up at reading time and not when the file is opened.
    EXPECT_TRUE(contiene(messaggio([&] { primo.leggi_albero(); }), "nessun generatore di alberi"));

    auto fonte = std::make_shared<FonteFinta>();
    c->collega_generatore(fonte);
    const ordered_json v = primo.leggi_albero();
    EXPECT_EQ(v["m_Valore"], 7);
    EXPECT_EQ(v["m_Testo"], "ciao");
    EXPECT_EQ(c->oggetto(2)->leggi_albero()["m_Name"], "secondo");
    // Due oggetti dello stesso script: il generatore è interrogato una volta.
    EXPECT_EQ(fonte->chiamate, 1);
    EXPECT_EQ(fonte->richieste[0], "Assembly-CSharp::Gioco.Etichetta");

    const ClasseScript k = primo.classe_script();
    EXPECT_EQ(k.assembly, "Assembly-CSharp");
    EXPECT_EQ(k.completa(), "Gioco.Etichetta");
    // With an empty namespace the full name is the bare class name, without a leading dot.
    EXPECT_EQ(c->oggetto(3)->classe_script().completa(), "Altro");
    EXPECT_TRUE(
        contiene(messaggio([&] { c->oggetto(3)->leggi_albero(); }),
                 "il generatore di alberi non conosce la classe Altro dell'assembly Altro"));
    EXPECT_TRUE(
        contiene(messaggio([&] { c->oggetto(4)->leggi_albero(); }), "m_Script non è impostato"));

    // Scrivere l'albero cambiato e rileggerlo; il fallimento lascia i byte com'erano.
    ordered_json w = v;
    w["m_Testo"] = "un testo più lungo di prima";
    primo.scrivi_albero(w);
    EXPECT_EQ(primo.leggi_albero(), w);
    // The bytes are copied because the check after the failed write needs the state before it, not
    // a view of whatever the object holds by then.
    const Byte prima(primo.byte_grezzi().begin(), primo.byte_grezzi().end());
    // A string where the tree wants an int makes the write fail. The new bytes must replace the
    // old ones only after the whole value has been written.
    w["m_Valore"] = "sette";
    EXPECT_THROW(primo.scrivi_albero(w), ErroreValore);
    EXPECT_TRUE(std::ranges::equal(prima, primo.byte_grezzi()));

    // Seguire un puntatore: nel file stesso e nell'esterno (aperto una volta sola).
    const ordered_json script = primo.segui(v["m_Script"]);
    EXPECT_EQ(script["m_ClassName"], "Etichetta");
    EXPECT_EQ(primo.segui(puntatore(0, 2))["m_Name"], "secondo");
    // Equal addresses show that the external container is opened once and then kept; a second
    // opening would give another object.
    EXPECT_EQ(&c->esterno(1), &c->esterno(1));
    EXPECT_TRUE(contiene(messaggio([&] { primo.segui(puntatore(2, 11)); }),
                         "riferimento al file esterno 2, ma gli esterni sono 1"));
    EXPECT_TRUE(contiene(messaggio([&] { primo.segui(puntatore(1, 99)); }),
                         "nessun oggetto con path_id 99"));
}

// Il genere del guasto dice dov'è il problema: un file che il sistema non lascia leggere
// (che manca, una cartella al suo posto, bloccato da un altro programma) è un guasto del
// sistema con il percorso e il motivo del sistema; un file che si legge ma è rovinato è un
// errore di formato. Vale per l'apertura intera e per la sola struttura.
TEST(Contenitore, UnFileIlleggibileEUnGuastoDelSistemaUnoRovinatoUnErroreDiFormato) {
    GiocoFinto g;
    const fs::path& d = g.cartella.percorso();
    fs::create_directory(d / "cartella.assets");
    // Thirty bytes end inside the 48-byte header, so the system reads the file without trouble and
    // the refusal comes from the format.
    g.cartella.scrivi("rovinato.assets", Byte(g.scena_byte.begin(), g.scena_byte.begin() + 30));
    g.cartella.scrivi("bloccato.assets", g.scena_byte);
    auto blocco = sistema::prova::blocca_lettura(d / "bloccato.assets");
    std::vector<fs::path> illeggibili = {d / "manca.assets", d / "cartella.assets"};
    // The locked file joins the list only when the lock was really obtained; otherwise it would be
    // readable and the expected error would not come.
    if (blocco) illeggibili.push_back(d / "bloccato.assets");
    const std::vector<std::function<void(const fs::path&)>> letture = {
        [](const fs::path& p) { Contenitore::apri(p); },
        [](const fs::path& p) { leggi_struttura_file(p); }};
    for (const auto& leggi : letture) {
        for (const fs::path& p : illeggibili) {
            try {
                leggi(p);
                ADD_FAILURE() << "nessun errore per " << p;
            } catch (const sistema::ErroreSistema& e) {
                EXPECT_TRUE(e.code()) << e.what();
                EXPECT_TRUE(contiene(e.what(), sistema::percorso_utf8(p))) << e.what();
                EXPECT_TRUE(contiene(e.what(), sistema::testo_errore(e.code()))) << e.what();
            }
        }
        EXPECT_THROW(leggi(d / "rovinato.assets"), ErroreFormato);
    }
}

TEST(Contenitore, GliEsterniSiCercanoSoloNellaCartellaDelContenitore) {
    GiocoFinto g;
    // A container opened from bytes has a name but no folder. Resolving a script in an external
    // file is then an error, while asking for a stream path simply gives no value.
    auto da_byte = Contenitore::apri_byte(g.scena_byte, "level0");
    EXPECT_TRUE(contiene(messaggio([&] { da_byte->oggetto(1)->classe_script(); }),
                         "aperto da byte e non ha una cartella"));
    EXPECT_EQ(da_byte->percorso_stream("level0.resS"), std::nullopt);

    auto c = Contenitore::apri(g.cartella.percorso() / "level0");
    EXPECT_EQ(c->nome(), "level0");
    // Whatever comes before the last separator is dropped, so the archive path resolves to
    // level0.resS in the container's folder. A name with no file there gives nullopt rather than a
    // path that leads nowhere.
    EXPECT_EQ(c->percorso_stream("archive:/CAB-x/level0.resS"),
              fs::absolute(g.cartella.percorso() / "level0.resS"));
    EXPECT_EQ(c->percorso_stream("sharedassets0.assets.resS"), std::nullopt);
    // The file is removed after the scene was opened, and the failure appears only when the script
    // class is asked for: externals are opened on demand.
    fs::remove(g.cartella.percorso() / "globalgamemanagers.assets");
    EXPECT_TRUE(contiene(messaggio([&] { c->oggetto(1)->classe_script(); }),
                         "manca il file esterno 'globalgamemanagers.assets' nella cartella"));
    // La testa si legge comunque: non ha bisogno dell'esterno.
    const TestaScript t = c->oggetto(1)->testa_script();
    EXPECT_EQ(t.nome, "primo");
    EXPECT_EQ(t.script, (Puntatore{1, 11}));
}

TEST(Contenitore, LaTestaDiUnoScriptSenzaNomeHaIlNomeAssente) {
    Costruttore k;
    TipoSerializzato mb;
    mb.class_id = CLASSE_MONOBEHAVIOUR;
    k.aggiungi_tipo(mb);
    Byte b = scrivi_con("MonoBehaviour", mono_comune(5, "nome"));
    b.resize(b.size() - 8);  // via il nome: restano la sua misura e metà dei byte
    k.aggiungi_oggetto(1, 0, b);
    auto c = Contenitore::apri_byte(k.salva());
    // The builder has no external file, yet the head is read: it reports the script pointer as
    // stored, without following it.
    const TestaScript t = c->oggetto(1)->testa_script();
    EXPECT_EQ(t.nome, std::nullopt);
    EXPECT_EQ(t.script.path_id, 5);
    // m_GameObject takes 12 bytes and m_Enabled 4 with its padding, so m_Script covers bytes 16 to
    // 27. Twenty bytes keep its file index and cut off the path_id.
    b.resize(20);  // anche m_Script tagliato: la testa non c'è
    c->oggetto(1)->sostituisci_byte(b);
    EXPECT_THROW(c->oggetto(1)->testa_script(), ErroreFormato);
    EXPECT_TRUE(
        contiene(messaggio([&] { c->oggetto(1)->nome_textasset(); }), "non è un TextAsset"));
}

TEST(Contenitore, NomeFileTieneSoloLUltimoComponente) {
    // Both slash and backslash count as separators, and a path that ends with one has an empty
    // last component.
    const std::pair<const char*, const char*> casi[] = {
        {"globalgamemanagers.assets", "globalgamemanagers.assets"},
        {"Library/unity default resources", "unity default resources"},
        {"Resources\\unity_builtin_extra", "unity_builtin_extra"},
        {"archive:/CAB-1/CAB-1.resS", "CAB-1.resS"},
        {"cartella/", ""},
    };
    for (const auto& [percorso, nome] : casi) EXPECT_EQ(nome_file(percorso), nome) << percorso;
}

// Un file con gli alberi di tipo e con tutte le sezioni dei metadati piene.
Costruttore costruttore_con_alberi() {
    // The arguments are the engine version, the platform number and the presence of type trees.
    // The three types added below get indexes 0, 1 and 2 in order of insertion, and the objects at
    // the end refer to them by those numbers.
    Costruttore k("2021.3.30f1", 19, true);
    TipoSerializzato ta;
    ta.class_id = CLASSE_TEXTASSET;
    // Values different from the default are set here and in the fields below, so a section lost or
    // swapped on the way through the file shows up in the comparison.
    ta.hash[0] = 0xAA;
    ta.albero = incorporato("TextAsset");
    ta.dipendenze = {1, 2};
    k.aggiungi_tipo(ta);

    // Una classe che nessun albero incorporato conosce, con nomi fuori dalla
    // tabella comune: si legge solo con l'albero del file.
    TipoSerializzato strano;
    strano.class_id = 1000;
    std::vector<NodoTipo> lista(3);
    lista[0] = {0, "Stranezza", "Base", 0, {}};
    lista[1] = {1, "UInt16", "m_Contatore", FLAG_ALLINEA, {}};
    lista[2] = {1, "double", "m_Misura", 0, {}};
    strano.albero = std::make_shared<const NodoTipo>(albero_da_lista(lista));
    k.aggiungi_tipo(strano);

    TipoSerializzato mb;
    mb.class_id = CLASSE_MONOBEHAVIOUR;
    mb.indice_script = 0;
    mb.script_id[3] = 7;
    mb.albero = albero_script();
    k.aggiungi_tipo(mb);

    // Reference types go in a list apart from the ordinary ones, carry class, namespace and
    // assembly names, and do not shift the type indexes used by the objects.
    TipoSerializzato rif;
    rif.class_id = CLASSE_MONOBEHAVIOUR;
    rif.indice_script = 1;
    rif.albero = incorporato("Transform");
    rif.classe = "Riferita";
    rif.spazio_nomi = "Gioco";
    rif.assembly = "Assembly-CSharp";
    k.aggiungi_tipo_riferimento(rif);

    k.aggiungi_esterno({"", {1, 2, 3}, 3, "Library/unity default resources"});
    k.aggiungi_esterno({"", {}, 0, "globalgamemanagers.assets"});
    k.aggiungi_script({2, 11});
    // A negative path_id checks that the sign survives the round trip.
    k.aggiungi_script({0, -3});
    k.imposta_info_utente("note");
    k.imposta_sconosciuto(0x1122334455667788);

    // The text ends with a byte that is not valid UTF-8: text must pass through as raw bytes,
    // without being checked or converted.
    k.aggiungi_oggetto(10, 0, scrivi_con("TextAsset", textasset("catalogo", "a\tb\n\xFF")));
    // Written by hand to check the reader apart from the library's own writer. 513 is 0x0201,
    // stored as 01 02, so swapped bytes would give 258. The two zeros are the padding the aligned
    // m_Contatore asks for, and the double starts at offset 4.
    binario::Scrittore strana;
    strana.u16_le(513);
    strana.zeri(2);
    strana.f64_le(2.5);
    k.aggiungi_oggetto(-4, 1, strana.dati());
    ordered_json m = mono_comune(11, "script");
    m["m_Valore"] = -9;
    m["m_Testo"] = "t";
    // The path_id needs more than 32 bits, so any narrowing would lose it. Together with -4 and 10
    // it also gives a table order different from the order of insertion.
    k.aggiungi_oggetto(1LL << 40, 2, scrivi_oggetto(*prepara_piano(albero_script()), m, "m"));
    return k;
}

TEST(Costruttore, UnFileConGliAlberiSiRileggeUgualeInOgniParte) {
    const Costruttore k = costruttore_con_alberi();
    const Byte b = k.salva();
    auto c = Contenitore::apri_byte(b);
    const Metadati& a = k.metadati();
    const Metadati& r = c->metadati();
    EXPECT_EQ(r.versione_unity, a.versione_unity);
    EXPECT_EQ(r.piattaforma, 19);
    EXPECT_TRUE(r.con_alberi);
    ASSERT_EQ(r.tipi.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.tipi[i].class_id, a.tipi[i].class_id);
        EXPECT_EQ(r.tipi[i].indice_script, a.tipi[i].indice_script);
        EXPECT_EQ(r.tipi[i].script_id, a.tipi[i].script_id);
        EXPECT_EQ(r.tipi[i].hash, a.tipi[i].hash);
        // The trees are compared by content. The pointers differ, because the reader builds new
        // trees from the file.
        EXPECT_EQ(*r.tipi[i].albero, *a.tipi[i].albero);
        EXPECT_EQ(r.tipi[i].dipendenze, a.tipi[i].dipendenze);
    }
    ASSERT_EQ(r.tipi_riferimento.size(), 1u);
    EXPECT_EQ(r.tipi_riferimento[0].classe, "Riferita");
    EXPECT_EQ(r.tipi_riferimento[0].spazio_nomi, "Gioco");
    EXPECT_EQ(r.tipi_riferimento[0].assembly, "Assembly-CSharp");
    EXPECT_EQ(*r.tipi_riferimento[0].albero, *albero_incorporato("Transform"));
    ASSERT_EQ(r.esterni.size(), 2u);
    EXPECT_EQ(r.esterni[0].percorso, "Library/unity default resources");
    EXPECT_EQ(r.esterni[0].guid, a.esterni[0].guid);
    EXPECT_EQ(r.esterni[0].tipo, 3);
    ASSERT_EQ(r.script.size(), 2u);
    EXPECT_EQ(r.script[1].path_id, -3);
    EXPECT_EQ(r.info_utente, "note");
    EXPECT_EQ(c->intestazione().sconosciuto, 0x1122334455667788);

    // Gli oggetti si leggono con gli alberi del file, script compreso, senza generatore.
    EXPECT_EQ(c->oggetto(10)->nome_textasset(), "catalogo");
    EXPECT_EQ(c->oggetto(10)->leggi_albero()["m_Script"], "a\tb\n\xFF");
    const ordered_json s = c->oggetto(-4)->leggi_albero();
    EXPECT_EQ(s["m_Contatore"], 513);
    EXPECT_EQ(s["m_Misura"], 2.5);
    EXPECT_EQ(c->oggetto(-4)->nome_tipo(), "Classe<1000>");
    EXPECT_EQ(c->oggetto(1LL << 40)->leggi_albero()["m_Valore"], -9);

    // Il salvataggio della libreria ridà lo stesso file del costruttore.
    EXPECT_EQ(c->salva(), b);
}

TEST(Costruttore, OrdineFisicoDiversoDallaTabellaEDataOffsetDeiGiochi) {
    const Costruttore k = costruttore_con_alberi();
    const std::vector<std::int64_t> fisico = {1LL << 40, 10, -4};
    // The given order moves only the data; the builder still writes the table sorted by path_id,
    // as checked below. The second argument asks for the layout with data starting at 4096.
    const Byte b = k.salva(&fisico, Costruttore::come_i_giochi());
    auto c = Contenitore::apri_byte(b);
    EXPECT_EQ(c->intestazione().data_offset, 4096);
    std::vector<std::int64_t> tabella;
    for (const Oggetto& o : c->oggetti()) {
        tabella.push_back(o.path_id());
        EXPECT_EQ(o.inizio() % 8, 0);
    }
    EXPECT_EQ(tabella, (std::vector<std::int64_t>{-4, 10, 1LL << 40}));
    EXPECT_EQ(c->oggetto(1LL << 40)->inizio(), 4096);
    EXPECT_LT(c->oggetto(10)->inizio(), c->oggetto(-4)->inizio());
    // The object that is last in the physical order ends exactly at the end of the file, with no
    // padding after it. The truncation tests depend on this, since losing one byte already cuts an
    // object.
    EXPECT_EQ(c->oggetto(-4)->inizio() + c->oggetto(-4)->dimensione(),
              static_cast<std::int64_t>(b.size()));

    // Il salvataggio con un ordine dato: dati e tabella in quell'ordine, solo per
    // quel salvataggio.
    auto d = Contenitore::apri_byte(c->salva(&fisico));
    std::vector<std::int64_t> ordine_tabella;
    for (const Oggetto& o : d->oggetti()) ordine_tabella.push_back(o.path_id());
    EXPECT_EQ(ordine_tabella, fisico);
    // Con la tabella fuori dall'ordine dei path_id ogni oggetto si trova lo stesso.
    for (std::int64_t id : fisico) EXPECT_EQ(d->oggetto(id)->path_id(), id);
    // Absent ids below the smallest, between existing ones and above the largest. With the table
    // in descending order, a binary search directly on it would go wrong, both for these and for
    // the ids that exist.
    for (std::int64_t assente : {-5LL, 0LL, 11LL, (1LL << 40) + 1})
        EXPECT_EQ(d->oggetto(assente), nullptr);
    // The container came from a file with another physical order and data at 4096, yet a plain
    // save gives the builder's default file. Neither that layout nor the order passed to the
    // earlier save is carried over.
    EXPECT_EQ(c->salva(), k.salva());
}

TEST(Costruttore, GliOrdiniSbagliatiSonoRifiutati) {
    auto c = Contenitore::apri_byte(costruttore_con_alberi().salva());
    // The container holds -4, 10 and 1 shifted by 40. An order must be a permutation of exactly
    // these: the first list has an unknown id, the second a repeated one, and the third leaves out
    // the large one.
    const std::pair<std::vector<std::int64_t>, const char*> casi[] = {
        {{10, -4, 99}, "nomina l'oggetto 99, che il contenitore non ha"},
        {{10, 10, -4}, "nomina due volte l'oggetto 10"},
        {{10, -4}, "lascia fuori 1 oggetti"},
    };
    for (const auto& [ordine, atteso] : casi)
        EXPECT_TRUE(contiene(messaggio([&] { c->salva(&ordine); }), atteso)) << atteso;
}

TEST(Contenitore, ByteSostituitiFinisconoNelSalvataggio) {
    auto c = Contenitore::apri_byte(costruttore_con_alberi().salva());
    // The new content is much longer than the old, so the save must recompute sizes and starts.
    // The untouched third object is compared at the end to show that its bytes followed correctly.
    c->oggetto(10)->sostituisci_byte(
        scrivi_con("TextAsset", textasset("catalogo", std::string(1000, 'x'))));
    // Empty content is allowed: the object stays in the table with size 0 and is not treated as
    // unchanged.
    c->oggetto(-4)->sostituisci_byte({});
    auto d = Contenitore::apri_byte(c->salva());
    EXPECT_EQ(d->oggetto(10)->leggi_albero()["m_Script"], std::string(1000, 'x'));
    EXPECT_EQ(d->oggetto(-4)->dimensione(), 0u);
    EXPECT_TRUE(std::ranges::equal(d->oggetto(1LL << 40)->byte_grezzi(),
                                   c->oggetto(1LL << 40)->byte_grezzi()));

    // Sostituire di nuovo un oggetto non tocca i byte sostituiti degli altri; tornare ai
    // byte del file ridà il file di prima.
    const Byte originale = costruttore_con_alberi().salva();
    c->oggetto(10)->sostituisci_byte(Byte(3, 0xCC));
    EXPECT_EQ(c->oggetto(-4)->dimensione(), 0u);
    EXPECT_EQ(Byte(c->oggetto(10)->byte_grezzi().begin(), c->oggetto(10)->byte_grezzi().end()),
              Byte(3, 0xCC));
    for (Oggetto& o : c->oggetti()) o.ripristina();
    EXPECT_EQ(c->salva(), originale);
}

TEST(Contenitore, AprireUnaVistaNonCopiaIByteERilasciarliSi) {
    const Byte file = costruttore_con_alberi().salva();
    auto v = Contenitore::apri_vista(file, "vista");
    // The view points straight into the caller's buffer, so that buffer must outlive the container
    // and stay unmodified.
    EXPECT_EQ(v->byte_file().data(), file.data());
    EXPECT_EQ(v->oggetto(1LL << 40)->byte_grezzi().data() - file.data(),
              v->oggetto(1LL << 40)->inizio());
    v->oggetto(10)->sostituisci_byte(scrivi_con("TextAsset", textasset("altro", "y")));
    EXPECT_EQ(Contenitore::apri_byte(v->salva())->oggetto(10)->leggi_albero()["m_Name"], "altro");
    // I byte del chiamante non cambiano; rilasciati, sono una copia.
    EXPECT_EQ(file, costruttore_con_alberi().salva());
    Byte rilasciati = Contenitore::rilascia_byte(std::move(v));
    // The released bytes are those of the file as opened. The replacement made on object 10 is not
    // in them, because it reaches only the output of salva.
    EXPECT_EQ(rilasciati, file);
    EXPECT_NE(rilasciati.data(), file.data());
    // Un contenitore con i byte suoi li cede senza copiarli.
    auto p = Contenitore::apri_byte(Byte(file));
    const auto* dove = p->byte_file().data();
    EXPECT_EQ(Contenitore::rilascia_byte(std::move(p)).data(), dove);
}

// Aperto da un percorso, il contenitore legge il file suo; rilasciati, i byte sono
// quelli del file anche dopo che il file è cambiato.
TEST(Contenitore, AprireUnFileNeTieneIByteERilasciarliLiCopia) {
    GiocoFinto g;
    const fs::path p = g.cartella.percorso() / "level0";
    auto c = Contenitore::apri(p);
    EXPECT_TRUE(std::ranges::equal(c->byte_file(), g.scena_byte));
    // The file is cut to three bytes while the container is still open, so the release below
    // cannot depend on reading it again.
    g.cartella.scrivi("level0", Byte{1, 2, 3});
    EXPECT_EQ(Contenitore::rilascia_byte(std::move(c)), g.scena_byte);
}

// Aperto nella memoria data, più corta, lunga quanto il file o più lunga: i byte sono
// quelli del file e la memoria che bastava torna indietro senza copie.
TEST(Contenitore, AprireNellaMemoriaDataLeggeIlFileLiEAncheLaRestituisce) {
    GiocoFinto g;
    const fs::path p = g.cartella.percorso() / "level0";
    const std::size_t misura = g.scena_byte.size();
    // The lengths sit on both sides of the file's size: with 0 and one byte less a new allocation
    // is needed, while with the exact size and with 100 more the given memory must be used.
    for (std::size_t lunga : {std::size_t{0}, misura - 1, misura, misura + 100}) {
        // The fill value makes leftover bytes visible: with the longer buffer, the content must
        // also be shortened to the file's size to compare equal.
        Byte memoria(lunga, 0xEE);
        const std::uint8_t* dove = memoria.data();
        auto c = Contenitore::apri(p, std::move(memoria));
        EXPECT_TRUE(std::ranges::equal(c->byte_file(), g.scena_byte)) << lunga;
        EXPECT_EQ(c->oggetti().size(), 4u);
        EXPECT_EQ(c->cartella(), fs::absolute(g.cartella.percorso()));
        const Byte indietro = Contenitore::rilascia_byte(std::move(c));
        EXPECT_EQ(indietro, g.scena_byte) << lunga;
        if (lunga >= misura) {
            EXPECT_EQ(indietro.data(), dove) << lunga;
        }
    }
    EXPECT_THROW(Contenitore::apri(g.cartella.percorso() / "manca", Byte(10)),
                 sistema::ErroreSistema);
}

// Metadati rovinati a mano: ogni caso è un ErroreFormato che nomina il file e
// una posizione.
TEST(Formato, IMetadatiRovinatiDannoErroriChiari) {
    const Byte buono = costruttore_con_alberi().salva();
    auto c = Contenitore::apri_byte(buono);
    const auto& h = c->intestazione();
    // Metadata start right after the 48-byte header, so adding their declared size gives the first
    // byte past them.
    const std::size_t fine_metadati = 48 + h.metadata_size;
    struct Caso {
        const char* che_cosa;
        std::function<void(Byte&)> guasta;
        const char* messaggio;
    };
    // Offsets in the header: version at 8, byte order at 16, metadata size at 20 and data offset
    // at 32, with the numbers big-endian. For the type count, the version string takes 12 bytes
    // with its NUL, the platform 4 and the tree flag 1, so the count starts at 48 + 17 = 65. Its
    // first byte is the lowest one, and 0x7F there raises it from 3 to 127.
    const Caso casi[] = {
        {"versione", [](Byte& b) { binario::metti_u32_be(b, 8, 21); },
         "versione del formato 21 non gestita"},
        {"big-endian", [](Byte& b) { b[16] = 1; }, "metadati big-endian"},
        {"metadata_size",
         [&](Byte& b) { binario::metti_u32_be(b, 20, static_cast<std::uint32_t>(b.size())); },
         "oltre la fine dei dati"},
        {"data_offset", [&](Byte& b) { binario::metti_u64_be(b, 32, fine_metadati - 1); },
         "data_offset"},
        {"metadati corti", [&](Byte& b) { binario::metti_u32_be(b, 20, h.metadata_size + 4); },
         "i metadati finiscono prima di quanto dichiara l'intestazione"},
        {"tipi", [](Byte& b) { b[48 + 12 + 5] = 0x7F; }, "numero di tipi fuori misura a 65"},
        {"versione senza NUL", [](Byte& b) { std::fill(b.begin() + 48, b.begin() + 200, 'x'); },
         "stringa senza terminatore"},
    };
    for (const Caso& k : casi) {
        // Every case starts from an intact copy, so one damage cannot hide the next.
        Byte b = buono;
        k.guasta(b);
        try {
            Contenitore::apri_byte(b);
            ADD_FAILURE() << k.che_cosa << " accettato";
        } catch (const ErroreFormato& e) {
            const std::string m = e.what();
            // The file name opens the message; bytes opened without a name appear as "<byte>".
            EXPECT_EQ(m.rfind("<byte>: ", 0), 0u) << m;
            EXPECT_TRUE(contiene(m, k.messaggio)) << k.che_cosa << ": " << m;
            EXPECT_TRUE(contiene(m, "(a ") || contiene(m, " a ")) << m;
        }
    }
}

TEST(Formato, LaTabellaDegliOggettiRovinataDaErroriChiari) {
    Costruttore k;
    TipoSerializzato t;
    t.class_id = 49;
    k.aggiungi_tipo(t);
    k.aggiungi_oggetto(1, 0, Byte(8, 1));
    k.aggiungi_oggetto(2, 0, Byte(8, 2));
    const Byte buono = k.salva();
    auto c = Contenitore::apri_byte(buono);
    // Trova la prima voce: path_id 1 seguito dall'inizio 0.
    std::size_t voce = 0;
    // An entry takes 24 bytes: path_id at 0, start at 8, size at 16 and type index at 20. The
    // first one therefore begins with a 1 and fifteen zeros. The search moves by four because
    // entries are aligned to four bytes.
    for (std::size_t i = 48; i + 16 <= buono.size(); i += 4) {
        if (buono[i] == 1 &&
            std::all_of(buono.begin() + static_cast<long>(i) + 1,
                        buono.begin() + static_cast<long>(i) + 16, [](auto x) { return x == 0; })) {
            voce = i;
            break;
        }
    }
    ASSERT_NE(voce, 0u);
    // Byte 24 is the start of the second entry, so its path_id turns from 2 into 1. In the last
    // case the start is the largest 64-bit number: adding the size of 8 would wrap around to 7, so
    // a bounds check based on that sum alone would accept it.
    const std::pair<std::function<void(Byte&)>, const char*> casi[] = {
        {[&](Byte& b) { b[voce + 24] = 1; }, "il path_id 1 compare due volte"},
        {[&](Byte& b) { binario::metti_u32_le(b, voce + 20, 3); },
         "ha il tipo 3, ma i tipi sono 1"},
        {[&](Byte& b) { binario::metti_u32_le(b, voce + 16, 1000); }, "esce dai dati"},
        {[&](Byte& b) { binario::metti_u64_le(b, voce + 8, ~0ull); }, "esce dai dati"},
    };
    for (const auto& [guasta, atteso] : casi) {
        Byte b = buono;
        guasta(b);
        EXPECT_TRUE(contiene(messaggio([&] { Contenitore::apri_byte(b); }), atteso)) << atteso;
    }
}

// Apre, elenca, legge gli alberi e salva: ogni guasto deve essere un
// ErroreValore (o ErroreFormato), mai altro.
void apri_tutto(const Byte& b, std::shared_ptr<FonteAlberi> fonte = nullptr) {
    try {
        auto c = Contenitore::apri_byte(b);
        if (fonte) c->collega_generatore(fonte);
        for (Oggetto& o : c->oggetti()) {
            // The inner block keeps a bad object from ending the run: the loop goes on to the
            // others and the save is still reached. Exceptions of another kind pass through both
            // blocks and fail the test.
            try {
                const ordered_json v = o.leggi_albero();
                o.scrivi_albero(v);
            } catch (const ErroreValore&) {
            }
        }
        c->salva();
    } catch (const ErroreValore&) {
    }
}

TEST(Formato, OgniTroncamentoEUnErroreChiaro) {
    const Byte buono = costruttore_con_alberi().salva();
    for (std::size_t n = 0; n < buono.size(); ++n) {
        const Byte corto(buono.begin(), buono.begin() + static_cast<long>(n));
        EXPECT_NO_FATAL_FAILURE(apri_tutto(corto));
        // No shorter length is acceptable, because the object ranges are checked on opening and
        // the last object ends with the file.
        EXPECT_THROW(Contenitore::apri_byte(corto), ErroreFormato) << n;
    }
}

TEST(Formato, OgniByteRovesciatoDaUnErroreChiaroOUnaLetturaValida) {
    const Byte buono = costruttore_con_alberi().salva();
    for (std::size_t i = 0; i < buono.size(); ++i) {
        // The masks flip the lowest bit, the highest bit and the whole byte, giving small changes,
        // sign or size jumps, and complements. There is no expectation on the result, since a
        // changed byte inside an object's data may still be a valid value.
        for (std::uint8_t maschera : {0x01, 0x80, 0xFF}) {
            Byte b = buono;
            b[i] ^= maschera;
            apri_tutto(b);
        }
    }
}

// Il troncamento dei file veri: level0 (il più piccolo) a ogni lunghezza, e ogni
// oggetto con albero incorporato a ogni lunghezza dei suoi byte.
const fs::path LEVEL0 =
    fs::path(MARVOLEN_CONDIVISO) / "unity" / "reali" / "popping-mascots" / "level0";

TEST(Formato, Level0TroncatoAOgniLunghezza) {
    if (!fs::exists(LEVEL0)) GTEST_SKIP() << "manca " << LEVEL0;
    std::ifstream in(LEVEL0, std::ios::binary);
    const Byte intero(std::istreambuf_iterator<char>(in), {});
    // The exact size ties the test to the known sample, so a different file in its place is
    // noticed at once.
    ASSERT_EQ(intero.size(), 25900u);
    int aperti = 0;
    // The condition compares before decrementing, so n runs from the full size down to 0 included
    // without the unsigned counter wrapping inside the loop.
    for (std::size_t n = intero.size() + 1; n-- > 0;) {
        const Byte corto(intero.begin(), intero.begin() + static_cast<long>(n));
        try {
            auto c = Contenitore::apri_byte(corto);
            ++aperti;
            // MonoBehaviour is left out because its embedded tree covers the common part alone,
            // and the script's own fields would need a generator.
            for (const Oggetto& o : c->oggetti())
                if (albero_incorporato(o.class_id()) && o.class_id() != CLASSE_MONOBEHAVIOUR)
                    o.leggi_albero();
        } catch (const ErroreFormato&) {
        }
    }
    // Solo il file intero si apre: l'ultimo oggetto finisce alla fine del file.
    EXPECT_EQ(aperti, 1);

    auto c = Contenitore::apri_byte(intero, "level0");
    for (Oggetto& o : c->oggetti()) {
        if (!albero_incorporato(o.class_id())) continue;
        // A copy is needed because the object's bytes are replaced on every turn, while the
        // prefixes must all be cut from the original.
        const Byte tutto(o.byte_grezzi().begin(), o.byte_grezzi().end());
        for (std::size_t n = 0; n < tutto.size(); ++n) {
            o.sostituisci_byte(Byte(tutto.begin(), tutto.begin() + static_cast<long>(n)));
            // Just the head is read here, and a prefix may well be accepted: once m_Script is
            // whole, a cut name gives an absent name and not an error.
            if (o.class_id() == CLASSE_MONOBEHAVIOUR) {
                try {
                    o.testa_script();
                } catch (const ErroreFormato&) {
                }
            } else {
                // A tree must use up the object's bytes exactly, so every proper prefix has to
                // fail.
                EXPECT_THROW(o.leggi_albero(), ErroreFormato) << o.contesto();
            }
        }
        o.sostituisci_byte(tutto);
    }
}

// Dal file si leggono solo intestazione e metadati, con gli stessi controlli che sui
// byte interi: ogni troncamento che fa rifiutare i byte fa rifiutare anche il file.
TEST(Formato, LaStrutturaDalFileComeDaiByteInteri) {
    if (!fs::exists(LEVEL0)) GTEST_SKIP() << "manca " << LEVEL0;
    std::ifstream in(LEVEL0, std::ios::binary);
    const Byte intero(std::istreambuf_iterator<char>(in), {});
    const StrutturaFile attesa = leggi_struttura(intero, "level0");
    const std::size_t fine_metadati = DIMENSIONE_INTESTAZIONE + attesa.intestazione.metadata_size;
    CartellaTemporanea cartella;
    // The lengths fall on and beside each boundary: inside the header, at its end, at the end of
    // the metadata and at the end of the file. One byte less than the whole leaves the metadata
    // intact, so refusing it requires checking the object ranges against the real file size.
    for (std::size_t n :
         {std::size_t{0}, std::size_t{20}, DIMENSIONE_INTESTAZIONE, DIMENSIONE_INTESTAZIONE + 1,
          fine_metadati - 1, fine_metadati, fine_metadati + 1, intero.size() - 1, intero.size()}) {
        const Byte corto(intero.begin(), intero.begin() + static_cast<long>(n));
        cartella.scrivi("level0", corto);
        bool byte_rifiutati = false;
        try {
            leggi_struttura(corto, "level0");
        } catch (const ErroreFormato&) {
            byte_rifiutati = true;
        }
        if (byte_rifiutati) {
            EXPECT_THROW(leggi_struttura_file(cartella.percorso() / "level0"), ErroreFormato) << n;
            continue;
        }
        const StrutturaFile letta = leggi_struttura_file(cartella.percorso() / "level0");
        // Reaching this point means the bytes were accepted, which must happen for the full length
        // alone.
        EXPECT_EQ(n, intero.size());
        EXPECT_EQ(letta.metadati.oggetti.size(), attesa.metadati.oggetti.size());
        EXPECT_EQ(letta.metadati.tipi.size(), attesa.metadati.tipi.size());
        ASSERT_EQ(letta.metadati.esterni.size(), attesa.metadati.esterni.size());
        for (std::size_t k = 0; k < letta.metadati.esterni.size(); ++k)
            EXPECT_EQ(letta.metadati.esterni[k].percorso, attesa.metadati.esterni[k].percorso);
        EXPECT_EQ(letta.fine_tabella, attesa.fine_tabella);
    }
    // Un file che manca è un guasto del sistema, non un rifiuto.
    EXPECT_THROW(leggi_struttura_file(cartella.percorso() / "manca"), sistema::ErroreSistema);
}

// L'indice dei nomi dei TextAsset dal file legge solo la struttura e i TextAsset, e dà gli
// stessi nomi del contenitore aperto intero, anche con i dati in un ordine fisico diverso
// da quello della tabella e con gli alberi nel file; un file troncato è un errore chiaro.
TEST(Formato, INomiDeiTextAssetDalFileComeDalContenitore) {
    Costruttore k;
    const auto ta = k.aggiungi_tipo(prova::tipo(CLASSE_TEXTASSET));
    const auto ms = k.aggiungi_tipo(prova::tipo(CLASSE_MONOSCRIPT));
    k.aggiungi_oggetto(3, ta, scrivi_con("TextAsset", textasset("terzo", "c")));
    // Objects are added out of path_id order, and this one has a long text so that it reaches well
    // past its name.
    k.aggiungi_oggetto(1, ta, scrivi_con("TextAsset", textasset("primo", std::string(5000, 'a'))));
    k.aggiungi_oggetto(2, ms, scrivi_con("MonoScript", monoscript("Classe", "", "A.dll")));
    k.aggiungi_oggetto(7, ta, scrivi_con("TextAsset", textasset("", "")));
    const std::vector<std::int64_t> fisico = {7, 2, 3, 1};
    const Byte b = k.salva(&fisico, Costruttore::come_i_giochi());
    CartellaTemporanea cartella;
    cartella.scrivi("level0", b);
    const auto nomi = nomi_textasset_file(cartella.percorso() / "level0");
    // The names come in the physical order of the data, 7, 3, 1, and not in table order. The
    // MonoScript 2 is skipped even though it lies between them, and an empty name is still listed.
    EXPECT_EQ(nomi, (std::vector<std::pair<std::int64_t, std::string>>{
                        {7, ""}, {3, "terzo"}, {1, "primo"}}));

    cartella.scrivi("alberi", costruttore_con_alberi().salva());
    EXPECT_EQ(nomi_textasset_file(cartella.percorso() / "alberi"),
              (std::vector<std::pair<std::int64_t, std::string>>{{10, "catalogo"}}));

    // Thirty bytes end inside the header. The other cut removes the last byte of object 1, which
    // is physically last: its name is whole in the first bytes, so the error has to come from the
    // object's range and not from a failed reading of the name.
    for (std::size_t n : {std::size_t{30}, b.size() - 1}) {
        cartella.scrivi("corto", Byte(b.begin(), b.begin() + static_cast<long>(n)));
        EXPECT_THROW(nomi_textasset_file(cartella.percorso() / "corto"), ErroreFormato) << n;
    }
}

}  // namespace
}  // namespace asset
