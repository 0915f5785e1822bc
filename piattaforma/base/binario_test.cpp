#include "piattaforma/base/binario.h"

#include <gtest/gtest.h>

namespace {

using binario::Cursore;

TEST(Cursore, LeggeNeiDueOrdiniDeiByte) {
    Byte d = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    Cursore le(d);
    EXPECT_EQ(le.u32_le(), 0x04030201u);
    EXPECT_EQ(le.u16_le(), 0x0605u);
    Cursore be(d);
    EXPECT_EQ(be.u64_be(), 0x0102030405060708ull);
    EXPECT_TRUE(be.alla_fine());
}

TEST(Cursore, UnaLetturaCheFinisceEsattamenteAllaFineRiesce) {
    Byte d = {1, 2, 3, 4};
    Cursore c(d);
    c.salta(1);
    auto v = c.byte(3);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_TRUE(c.alla_fine());
    EXPECT_EQ(c.byte(0).size(), 0u);
}

TEST(Cursore, UnaLetturaOltreLaFineFallisceSenzaMuoversi) {
    Byte d = {1, 2, 3};
    Cursore c(d, "prova.bin");
    c.salta(1);
    try {
        c.u32_le();
        FAIL();
    } catch (const ErroreFormato& e) {
        EXPECT_STREQ(e.what(), "prova.bin: dati troncati: servono 4 byte, ne restano 2 (a 1)");
    }
    EXPECT_EQ(c.posizione(), 1u);
    // Una lunghezza enorme non deve traboccare nel controllo.
    EXPECT_THROW(c.byte(SIZE_MAX), ErroreFormato);
    EXPECT_THROW(c.vai(4), ErroreFormato);
}

TEST(Cursore, AllineaRispettoAllOrigine) {
    Byte d(16, 0);
    Cursore c(d);
    c.vai(5);
    c.allinea(4, 2);  // relativo a 2: da 3 a 4, cioè posizione 6
    EXPECT_EQ(c.posizione(), 6u);
    c.allinea(4, 2);
    EXPECT_EQ(c.posizione(), 6u);
    c.vai(15);
    c.allinea(8);  // termina esattamente alla fine
    EXPECT_TRUE(c.alla_fine());
    c.vai(15);
    EXPECT_THROW(c.allinea(32), ErroreFormato);
}

TEST(Cursore, StringaTerminataDaNulConLimite) {
    Byte d = {'a', 'b', 0, 'c', 'd', 'e', 'f'};
    Cursore c(d);
    EXPECT_EQ(c.stringa_c(10), "ab");
    EXPECT_THROW(c.stringa_c(10), ErroreFormato);  // nessun terminatore
    Cursore c2(d);
    EXPECT_THROW(c2.stringa_c(1), ErroreFormato);  // oltre il limite
}

TEST(Limiti, UnConteggioNegativoOTroppoGrandeERifiutato) {
    Byte d(4, 0);
    Cursore c(d, "f");
    EXPECT_NO_THROW(binario::controlla_limite(c, 0, 10, 10, "oggetti"));
    EXPECT_THROW(binario::controlla_limite(c, 0, -1, 10, "oggetti"), ErroreFormato);
    try {
        binario::controlla_limite(c, 12, 11, 10, "numero di oggetti");
        FAIL();
    } catch (const ErroreFormato& e) {
        EXPECT_STREQ(e.what(), "f: numero di oggetti fuori misura a 12: 11 (al massimo 10)");
    }
}

TEST(Scrittore, ScriveEAllineaERileggibile) {
    binario::Scrittore s;
    s.u8(7);
    s.allinea(4);
    s.i32_le(-2);
    s.u64_be(0x1122334455667788ull);
    s.stringa_c("xy");
    Byte d = std::move(s).prendi();
    ASSERT_EQ(d.size(), 4u + 4 + 8 + 3);
    Cursore c(d);
    EXPECT_EQ(c.u8(), 7);
    c.allinea(4);
    EXPECT_EQ(c.i32_le(), -2);
    EXPECT_EQ(c.u64_be(), 0x1122334455667788ull);
    EXPECT_EQ(c.stringa_c(8), "xy");
    binario::metti_u32_be(d, 0, 0xAABBCCDD);
    EXPECT_EQ(d[0], 0xAA);
    EXPECT_THROW(binario::metti_u64_le(d, d.size() - 7, 1), ErroreFormato);
}

TEST(Arrotonda, MultipliEBordi) {
    EXPECT_EQ(binario::arrotonda(0, 8), 0u);
    EXPECT_EQ(binario::arrotonda(1, 8), 8u);
    EXPECT_EQ(binario::arrotonda(16, 8), 16u);
    EXPECT_EQ(binario::arrotonda(5, 1), 5u);
    EXPECT_THROW(binario::arrotonda(SIZE_MAX, 8), ErroreFormato);
}

}  // namespace
