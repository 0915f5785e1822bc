#include "tools/textasset/textasset.h"

#include <gtest/gtest.h>

#include <string>

#include "piattaforma/prova/errori.h"

namespace {

using binario::byte_di;

// Il contenuto si passa solo in byte: le forme con un testo non compilano.
template <typename T>
concept contenuto_accettato = requires(const T& c) {
    textasset::scrivi("n", c);
};
static_assert(!contenuto_accettato<std::string>);
static_assert(!contenuto_accettato<std::string_view>);
static_assert(!contenuto_accettato<const char*>);
static_assert(!contenuto_accettato<char[2]>);
static_assert(contenuto_accettato<Byte>);
static_assert(contenuto_accettato<VistaByte>);

Byte concatena(std::initializer_list<Byte> parti) {
    Byte out;
    for (const Byte& p : parti) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Byte le32(std::int32_t v) {
    binario::Scrittore s;
    s.i32_le(v);
    return std::move(s).prendi();
}

TEST(Scrivi, RiempimentoFinoAMultiploDiQuattro) {
    struct Caso {
        std::string nome;
        std::string contenuto;
        Byte atteso;
    };
    const Caso casi[] = {
        // Nome di 2 byte e contenuto di 5: 4 + 2 + 2 zeri, poi 4 + 5 + 3 zeri.
        {"ab", "ciao!",
         concatena({le32(2), byte_di("ab"), {0, 0}, le32(5), byte_di("ciao!"), {0, 0, 0}})},
        {"abcd", "", concatena({le32(4), byte_di("abcd"), le32(0)})},
        {"abcde", "x", concatena({le32(5), byte_di("abcde"), {0, 0, 0}, le32(1), {'x', 0, 0, 0}})},
        {"", "", concatena({le32(0), le32(0)})},
    };
    for (const Caso& c : casi) {
        const Byte r = textasset::scrivi(c.nome, byte_di(c.contenuto));
        EXPECT_EQ(r, c.atteso) << c.nome;
        EXPECT_EQ(r.size() % 4, 0u);
        const textasset::Record letto = textasset::leggi(r);
        EXPECT_EQ(letto.nome, c.nome);
        EXPECT_EQ(letto.contenuto, byte_di(c.contenuto));
        EXPECT_TRUE(letto.coda.empty());
    }
    EXPECT_EQ(textasset::scrivi("ab", byte_di("ciao!")).size(), 20u);
}

TEST(Leggi, CodaConservataConUnContenutoNuovo) {
    const Byte coda = {9, 8, 7, 6, 5};
    const Byte originale = textasset::scrivi("EnglishTextMap_Common", byte_di("a;\"b\""), coda);
    const textasset::Record r = textasset::leggi(originale);
    EXPECT_EQ(r.coda, coda);
    EXPECT_EQ(textasset::scrivi(r.nome, r.contenuto, r.coda), originale);
    const Byte nuovo = textasset::scrivi(r.nome, byte_di("a;\"uno nuovo\""), r.coda);
    const textasset::Record riletto = textasset::leggi(nuovo);
    EXPECT_EQ(riletto.coda, coda);
    EXPECT_EQ(riletto.contenuto, byte_di("a;\"uno nuovo\""));
}

TEST(Leggi, NomeNonValidoEContenutoGrezzo) {
    // Byte non validi nel nome e nel contenuto passano intatti in entrambi i sensi.
    const std::string nome = "Per\xc3\xb2\xff\xc3";
    const Byte contenuto = {0xff, 0x00, 0xc3, '\r', '\n'};
    const Byte r = textasset::scrivi(nome, contenuto);
    const textasset::Record letto = textasset::leggi(r);
    EXPECT_EQ(letto.nome, nome);
    EXPECT_EQ(letto.contenuto, contenuto);
    EXPECT_EQ(textasset::scrivi(letto.nome, letto.contenuto, letto.coda), r);
}

TEST(Leggi, RiempimentoOltreLaFineEZeriNonGuardati) {
    // Il riempimento del contenuto manca: la coda è vuota e la lettura riesce.
    const Byte corto = concatena({le32(1), {'n', 0, 0, 0}, le32(2), byte_di("ab")});
    const textasset::Record r = textasset::leggi(corto);
    EXPECT_EQ(r.contenuto, byte_di("ab"));
    EXPECT_TRUE(r.coda.empty());
    // Riempimento non zero: si salta senza guardarlo.
    const Byte sporco = concatena({le32(1), {'n', 7, 7, 7}, le32(0), {1}});
    const textasset::Record s = textasset::leggi(sporco);
    EXPECT_EQ(s.nome, "n");
    EXPECT_EQ(s.coda, Byte{1});
}

std::string messaggio_di(const Byte& dati, std::string_view contesto = {}) {
    return prova::messaggio<ErroreFormato>([&] { textasset::leggi(dati, contesto); });
}

TEST(Leggi, LunghezzeFuoriMisura) {
    const std::pair<Byte, std::string> casi[] = {
        {le32(-1), "lunghezza di stringa fuori misura a 0: -1"},
        {concatena({le32(5), byte_di("abcd")}), "lunghezza di stringa fuori misura a 0: 5"},
        {concatena({le32(std::numeric_limits<std::int32_t>::min())}),
         "lunghezza di stringa fuori misura a 0: -2147483648"},
        {concatena({le32(2), {'a', 'b', 0, 0}, le32(-5)}),
         "lunghezza di stringa fuori misura a 8: -5"},
        {concatena({le32(2), {'a', 'b', 0, 0}, le32(9), byte_di("12345678")}),
         "lunghezza di stringa fuori misura a 8: 9"},
        {{}, "record TextAsset troncato: la lunghezza a 0 non sta nei 0 byte del record"},
        {{1, 0, 0}, "record TextAsset troncato: la lunghezza a 0 non sta nei 3 byte del record"},
        {concatena({le32(0), {1, 0}}),
         "record TextAsset troncato: la lunghezza a 4 non sta nei 6 byte del record"},
        // Il riempimento del nome va oltre la fine: manca il secondo campo.
        {concatena({le32(1), {'a'}}),
         "record TextAsset troncato: la lunghezza a 8 non sta nei 5 byte del record"},
    };
    for (const auto& [dati, messaggio] : casi) EXPECT_EQ(messaggio_di(dati), messaggio);
    EXPECT_EQ(messaggio_di(le32(-1), "sharedassets0.assets, oggetto 12"),
              "sharedassets0.assets, oggetto 12: lunghezza di stringa fuori misura a 0: -1");
}

}  // namespace
