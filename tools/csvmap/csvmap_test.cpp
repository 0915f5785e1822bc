#include "tools/csvmap/csvmap.h"

#include <gtest/gtest.h>

#include "piattaforma/base/errore.h"
#include "piattaforma/prova/errori.h"

namespace {

using csvmap::Voce;
using Voci = std::vector<Voce>;

TEST(Analizza, TabellaDiCasi) {
    struct Caso {
        std::string testo;
        Voci attese;
    };
    const Caso casi[] = {
        {"", {}},
        {"\n\r\n\r\r\n\n", {}},
        {"a;\"uno\"\nb;\"due\"", {{"a", "uno"}, {"b", "due"}}},
        {"a;\"uno\"\r\nb;\"due\"\r\n", {{"a", "uno"}, {"b", "due"}}},
        {"a;\"uno\"\r\r\r\n", {{"a", "uno"}}},  // tutti i CR finali
        {"a;\"\"", {{"a", ""}}},                // due apici: testo vuoto
        {"a;", {{"a", ""}}},                    // niente dopo il ';'
        {"a;\"", {{"a", "\""}}},                // un apice solo resta
        {"a;\"aperto", {{"a", "\"aperto"}}},    // apice da una parte sola
        {"a;chiuso\"", {{"a", "chiuso\""}}},
        {"a;nudo", {{"a", "nudo"}}},
        {"a;\"<sprite name=\"x\"> ok\"", {{"a", "<sprite name=\"x\"> ok"}}},
        {"a;\"uno;due\"", {{"a", "uno;due"}}},              // solo il primo ';' taglia
        {" a ; \"x\" ", {{" a ", " \"x\" "}}},              // niente si toglie
        {"a;\"riga\\nnuova\"", {{"a", "riga\\nnuova"}}},    // \n resta due caratteri
        {"a;\"x\ry\"", {{"a", "x\ry"}}},                    // un CR interno resta
        {"\xef\xbb\xbfk;\"v\"", {{"\xef\xbb\xbfk", "v"}}},  // il BOM resta nella chiave
        {"k;\"1\"\nk;\"2\"", {{"k", "1"}, {"k", "2"}}},     // niente si unisce
        {";\"\"", {{"", ""}}},
    };
    for (const Caso& c : casi) EXPECT_EQ(csvmap::analizza(c.testo), c.attese) << c.testo;
}

std::string messaggio_di(const std::string& testo) {
    return prova::messaggio([&] { csvmap::analizza(testo); });
}

TEST(Analizza, RigaSenzaPuntoEVirgola) {
    EXPECT_EQ(messaggio_di("a;\"ok\"\nsenza\r\nb;\"x\""), "riga senza ';': 'senza'");
    EXPECT_EQ(messaggio_di("a;\"ok\"\n   "), "riga senza ';': '   '");
    EXPECT_EQ(messaggio_di("it's\t\"x\""), "riga senza ';': 'it\\'s\\t\"x\"'");
    // Solo i primi 60 caratteri, contati come caratteri e non come byte.
    std::string lunga;
    for (int i = 0; i < 100; ++i) lunga += "\xc3\xa8";  // è
    EXPECT_EQ(messaggio_di(lunga), "riga senza ';': '" + lunga.substr(0, 120) + "'");
    EXPECT_EQ(messaggio_di(std::string(100, 'x')),
              "riga senza ';': '" + std::string(60, 'x') + "'");
}

TEST(Componi, FormaEAndataERitorno) {
    EXPECT_EQ(csvmap::componi({}), "");
    EXPECT_EQ(csvmap::componi({{"a", "uno"}, {"b", "d\"ue;"}}), "a;\"uno\"\nb;\"d\"ue;\"");
    const Voci voci = {
        {"a", ""},     {"b", "\""},        {"c", "\"\""},        {"d", "x\\ny"},
        {"", "vuota"}, {"e", "con;punto"}, {"f", "\xc3\xa8\r!"}, {"\xef\xbb\xbfg", " "}};
    EXPECT_EQ(csvmap::analizza(csvmap::componi(voci)), voci);
}

}  // namespace
