/*
 * Exercises reading and writing of objects through a type tree, comparing exact bytes as well as
 * values. A small helper turns a literal list of nodes into a prepared plan; one mixed tree, with
 * its value and its bytes written by hand, serves as the common reference. Several tests vary that
 * reference with longer lists, missing or extra bytes and values that do not fit. Others use tiny
 * trees of their own for malformed plans, odd booleans and float bit patterns, and the last one
 * prepares the embedded trees.
 */
#include "piattaforma/asset/albero_oggetto.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/base/errore.h"

namespace asset {
namespace {

using nlohmann::ordered_json;

struct N {
    int livello;
    const char* tipo;
    const char* nome;
    std::uint32_t flag = 0;
};

// The nodes are listed depth first with their level, which is enough for albero_da_lista to nest
// them. A malformed list throws in here, before any object is read, and the plan rejection tests
// rely on that.
std::shared_ptr<const Piano> piano(std::initializer_list<N> nodi) {
    std::vector<NodoTipo> lista;
    for (const N& n : nodi) {
        NodoTipo t;
        t.livello = n.livello;
        t.tipo = n.tipo;
        t.nome = n.nome;
        t.flag = n.flag;
        lista.push_back(t);
    }
    return prepara_piano(std::make_shared<const NodoTipo>(albero_da_lista(lista)));
}

// Un albero con un po' di tutto: allineamento su un campo singolo, stringa,
// vector di interi, mappa, array di byte, struttura annidata, bool finale senza
// allineamento.
std::shared_ptr<const Piano> piano_misto() {
    // The alignment flag sits on the Array node for s and v but on the outer vector for byte, so
    // both placements are covered. m has no flag and still ends on a multiple of 4.
    return piano({
        {0, "Prova", "Base"},
        {1, "UInt8", "a", FLAG_ALLINEA},
        {1, "SInt16", "b"},
        {1, "string", "s"},
        {2, "Array", "Array", FLAG_ALLINEA},
        {3, "int", "size"},
        {3, "char", "data"},
        {1, "vector", "v"},
        {2, "Array", "Array", FLAG_ALLINEA},
        {3, "int", "size"},
        {3, "int", "data"},
        {1, "map", "m"},
        {2, "Array", "Array"},
        {3, "int", "size"},
        {3, "pair", "data"},
        {4, "int", "first"},
        {4, "float", "second"},
        {1, "vector", "byte", FLAG_ALLINEA},
        {2, "Array", "Array"},
        {3, "int", "size"},
        {3, "UInt8", "data"},
        {1, "PPtr<Object>", "p"},
        {2, "int", "m_FileID"},
        {2, "SInt64", "m_PathID"},
        {1, "bool", "c"},
    });
}

ordered_json valore_misto() {
    ordered_json v = ordered_json::object();
    v["a"] = 1;
    v["b"] = 0x0203;
    v["s"] = "abc";
    v["v"] = {7, -1};
    // array() forces a list: a bare brace list made only of pairs that start with a string becomes
    // an object, as it does for p below.
    v["m"] = ordered_json::array({{{"first", 5}, {"second", 0.5}}});
    v["byte"] = ordered_json::binary({9, 8, 7});
    v["p"] = {{"m_FileID", 1}, {"m_PathID", -2}};
    v["c"] = true;
    return v;
}

// Offsets from the start: a at 0, b at 4, the count of s at 6, v at 16, m at 28, byte at 40, p at
// 48, c at 60, 61 bytes in all. Only flagged nodes are followed by padding, which is why the count
// of s can start at 6 and the 64-bit m_PathID at 52.
const Byte BYTE_MISTI = {
    0x01, 0,    0, 0,                                                  // a, poi allineamento
    0x03, 0x02,                                                        // b
    3,    0,    0, 0, 'a',  'b',  'c',  0,    0,    0,                 // s, allineata a 16
    2,    0,    0, 0, 7,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,  // v
    1,    0,    0, 0, 5,    0,    0,    0,    0,    0,    0,    0x3F,  // m: {5, 0.5f}
    3,    0,    0, 0, 9,    8,    7,    0,                             // byte, allineato a 48
    1,    0,    0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // p
    1,                                                                 // c
};

TEST(AlberoOggetto, LaDisposizioneInByteSegueAlberoEAllineamenti) {
    const auto p = piano_misto();
    EXPECT_EQ(scrivi_oggetto(*p, valore_misto(), "prova"), BYTE_MISTI);
    const ordered_json letto = leggi_oggetto(*p, BYTE_MISTI, "prova");
    EXPECT_EQ(letto, valore_misto());
    // Equality of JSON numbers ignores their kind (a signed 1 equals an unsigned 1), so the kinds
    // are checked apart.
    EXPECT_TRUE(letto["byte"].is_binary());
    EXPECT_TRUE(letto["s"].is_string());
    EXPECT_TRUE(letto["b"].is_number_integer());
    EXPECT_TRUE(letto["a"].is_number_unsigned());
}

TEST(AlberoOggetto, LeListePossonoCambiareLunghezza) {
    const auto p = piano_misto();
    ordered_json v = valore_misto();
    v["v"].push_back(100);
    v["s"] = "una stringa più lunga";
    v["byte"] = ordered_json::array({1, 2});  // anche come lista di numeri
    const Byte b = scrivi_oggetto(*p, v, "prova");
    ordered_json atteso = v;
    // The list of numbers comes back as a binary value, and the two do not compare equal.
    atteso["byte"] = ordered_json::binary({1, 2});
    EXPECT_EQ(leggi_oggetto(*p, b, "prova"), atteso);
}

TEST(AlberoOggetto, LaLetturaDeveConsumareEsattamenteIByte) {
    const auto p = piano_misto();
    Byte lungo = BYTE_MISTI;
    lungo.push_back(0);
    try {
        leggi_oggetto(*p, lungo, "file: oggetto 7 (Prova)");
        FAIL();
    } catch (const ErroreFormato& e) {
        EXPECT_STREQ(e.what(),
                     "file: oggetto 7 (Prova): l'albero di Prova si ferma a 61 di 62 byte");
    }
    // Ogni troncamento è un errore di formato, mai una lettura fuori dai byte.
    for (std::size_t n = 0; n < BYTE_MISTI.size(); ++n) {
        const Byte corto(BYTE_MISTI.begin(), BYTE_MISTI.begin() + static_cast<long>(n));
        EXPECT_THROW(leggi_oggetto(*p, corto, "prova"), ErroreFormato) << n;
    }
    // Un conteggio che promette più elementi di quanti byte restano.
    Byte gonfio = BYTE_MISTI;
    // Bytes 16 and 17 are the low half of the count of v, which goes from 2 to 65535 while 41
    // bytes remain after it, room for 10 ints.
    gonfio[16] = 0xFF;
    gonfio[17] = 0xFF;
    try {
        leggi_oggetto(*p, gonfio, "prova");
        FAIL();
    } catch (const ErroreFormato& e) {
        EXPECT_NE(std::string(e.what()).find("numero di elementi di Array fuori misura a 16"),
                  std::string::npos)
            << e.what();
    }
}

TEST(AlberoOggetto, LaScritturaRifiutaValoriCheNonStannoNelCampo) {
    const auto p = piano_misto();
    struct Caso {
        const char* campo;
        ordered_json valore;
        const char* messaggio;
    };
    const Caso casi[] = {
        {"a", 256, "campo a: il valore 256 non sta nel campo"},
        {"a", -1, "campo a: il valore -1 non sta nel campo"},
        {"b", 40000, "campo b: il valore 40000 non sta nel campo"},
        {"b", "3", "campo b: serve un intero, c'è un testo"},
        {"b", 1.5, "campo b: serve un intero, c'è un numero con la virgola"},
        {"s", 3, "campo s: serve un testo, c'è un intero"},
        {"v", ordered_json::array({1, "x"}), "campo v.Array.data: serve un intero, c'è un testo"},
        {"m", ordered_json::array({{{"first", 1}, {"second", 1e300}}}),
         "campo m.Array.data.second: il valore"},
        {"p", {{"m_FileID", 1}}, "campo p: manca il campo 'm_PathID'"},
        {"p",
         {{"m_FileID", 1}, {"m_PathID", 2}, {"extra", 3}},
         "campo p: campo 'extra' che l'albero di tipo non ha"},
        {"c", 300, "campo c: il valore 300 non sta nel campo"},
    };
    for (const Caso& c : casi) {
        ordered_json v = valore_misto();
        // Each case replaces one field of a valid value, so the error can only come from that
        // field.
        v[c.campo] = c.valore;
        try {
            scrivi_oggetto(*p, v, "ctx");
            ADD_FAILURE() << c.campo << " accettato";
        } catch (const ErroreValore& e) {
            // rfind with position 0 tests for a prefix, which lets the 1e300 case leave out how
            // the number is printed.
            EXPECT_EQ(std::string(e.what()).rfind(std::string("ctx, ") + c.messaggio, 0), 0u)
                << e.what();
        }
    }
    ordered_json senza = valore_misto();
    senza.erase("c");
    EXPECT_THROW(scrivi_oggetto(*p, senza, "ctx"), ErroreValore);
    EXPECT_THROW(scrivi_oggetto(*p, ordered_json::array(), "ctx"), ErroreValore);
}

TEST(AlberoOggetto, UnBoolDiversoDa0E1TornaUguale) {
    const auto p = piano({{0, "X", "Base"}, {1, "bool", "b"}});
    const Byte due = {2};
    const ordered_json v = leggi_oggetto(*p, due, "x");
    EXPECT_EQ(v["b"], 2);
    EXPECT_EQ(scrivi_oggetto(*p, v, "x"), due);
}

TEST(AlberoOggetto, IPianiSbagliatiSonoRifiutati) {
    EXPECT_THROW(piano({{0, "X", "Base"}, {1, "Quaternione", "q"}}), ErroreValore);
    // An Array needs both a count and an element; here the element is absent.
    EXPECT_THROW(
        piano({{0, "X", "Base"}, {1, "vector", "v"}, {2, "Array", "Array"}, {3, "int", "size"}}),
        ErroreValore);
    // Two fields named a could not both be keys of one object.
    EXPECT_THROW(piano({{0, "X", "Base"}, {1, "int", "a"}, {1, "float", "a"}}), ErroreValore);
    EXPECT_THROW(piano({{0, "X", "Base"},
                        {1, "vector", "v"},
                        {2, "Array", "Array"},
                        {3, "float", "size"},
                        {3, "int", "data"}}),
                 ErroreValore);
    try {
        piano({{0, "X", "Base"}, {1, "S", "s"}, {2, "Quaternione", "q"}});
        FAIL();
    } catch (const ErroreValore& e) {
        // This path starts from the root's name, Base, while the write errors above leave the root
        // out.
        EXPECT_NE(std::string(e.what()).find("Base.s.q: tipo di foglia sconosciuto 'Quaternione'"),
                  std::string::npos)
            << e.what();
    }
}

// Ogni NaN di un float (2^24 schemi) torna identico passando per il double del
// valore; gli altri schemi si provano a passi, sono conversioni esatte.
TEST(AlberoOggetto, OgniSchemaDiBitDiUnFloatTornaIdentico) {
    for (std::uint32_t segno : {0u, 0x80000000u}) {
        // m starts from 1 because an all-ones exponent with mantissa 0 is infinity, not NaN.
        for (std::uint32_t m = 1; m < 0x00800000u; ++m) {
            const std::uint32_t bit = segno | 0x7F800000u | m;
            ASSERT_EQ(bit_float_da_double(double_da_bit_float(bit)), bit) << std::hex << bit;
        }
    }
    // The counter has 64 bits because a 32-bit one would wrap instead of passing the end value.
    // The step gives about 430,000 patterns.
    for (std::uint64_t bit = 0; bit <= 0xFFFFFFFFull; bit += 9973) {
        const auto b = static_cast<std::uint32_t>(bit);
        ASSERT_EQ(bit_float_da_double(double_da_bit_float(b)), b) << std::hex << b;
    }
    // Both zeros, the smallest subnormal, the largest finite value and both infinities, listed
    // here rather than left to the step above.
    for (std::uint32_t b : {0u, 0x80000000u, 0x00000001u, 0x7F7FFFFFu, 0x7F800000u, 0xFF800000u})
        EXPECT_EQ(bit_float_da_double(double_da_bit_float(b)), b);
}

TEST(AlberoOggetto, UnNaNSegnalanteAttraversaIlValoreJson) {
    const auto p = piano({{0, "X", "Base"}, {1, "float", "f"}, {1, "double", "d"}});
    // Un float NaN segnalante con segno (0xFF800001) e un double NaN segnalante.
    const Byte b = {0x01, 0x00, 0x80, 0xFF, 0x01, 0, 0, 0, 0, 0, 0xF0, 0x7F};
    const ordered_json v = leggi_oggetto(*p, b, "x");
    const ordered_json copia = v;  // una copia non deve toccare i bit
    EXPECT_TRUE(std::isnan(copia["f"].get<double>()));
    // Compared as bytes because a NaN is unequal even to itself.
    EXPECT_EQ(scrivi_oggetto(*p, copia, "x"), b);
}

TEST(AlberoOggetto, GliAlberiIncorporatiSiPreparano) {
    for (const char* nome : {"GameObject", "Transform", "RectTransform", "MonoBehaviour",
                             "MonoScript", "TextAsset", "Font"}) {
        const NodoTipo* a = albero_incorporato(nome);
        ASSERT_NE(a, nullptr);
        // The shared_ptr is built with an empty owner, so it never deletes the tree, which belongs
        // to the embedded data and lives as long as the process.
        EXPECT_NO_THROW(prepara_piano(std::shared_ptr<const NodoTipo>(std::shared_ptr<void>(), a)))
            << nome;
    }
}

}  // namespace
}  // namespace asset
