/*
 * Checks the archive in both directions: what componi writes must come back from leggi unchanged,
 * and damaged or hand-built archives must be refused. VOCI is the shared sample; a_mano builds the
 * archives that componi would reject. The last two tests go on to real files and to the archive
 * embedded in the test executable, which needs the build step to have put it there.
 */
#include "piattaforma/pacco/pacco.h"

#include <gtest/gtest.h>

#include "piattaforma/pacco/incorporato.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"

namespace {

namespace fs = std::filesystem;
using binario::byte_di;

// Each entry covers a different case: a plain name, a subfolder, a path with spaces whose data
// holds a zero byte, and an entry with no data.
const std::vector<pacco::Voce> VOCI{{"gui.json", byte_di("{\"nome\": \"MARVOLEN\"}")},
                                    {"ui/index.html", byte_di("<!doctype html>")},
                                    {"screen e video/header.jpg", Byte{0xff, 0xd8, 0x00, 0xff}},
                                    {"vuoto", {}}};

TEST(Pacco, CiòCheSiComponeSiRilegge) {
    const Byte p = pacco::componi(VOCI);
    const auto letti = pacco::leggi(p);
    ASSERT_EQ(letti.size(), VOCI.size());
    for (std::size_t i = 0; i < VOCI.size(); ++i) {
        EXPECT_EQ(letti[i].nome, VOCI[i].nome);
        EXPECT_EQ(letti[i].dati, VOCI[i].dati);
    }
}

TEST(Pacco, OgniTroncamentoEUnErroreDiFormato) {
    const Byte p = pacco::componi(VOCI);
    // Tries every proper prefix, from zero bytes to one short of the whole. Even a cut exactly
    // between two entries must fail, because the count still promises four.
    for (std::size_t n = 0; n < p.size(); ++n)
        EXPECT_THROW(pacco::leggi(VistaByte(p.data(), n)), ErroreFormato) << n;
}

// Un pacco di una voce con il nome e la misura dichiarata scelti dalla prova.
Byte a_mano(std::string_view nome, std::uint64_t misura, std::size_t veri,
            std::uint32_t conteggio = 1) {
    // Written field by field, since componi would refuse these names and counts. misura is what
    // the entry declares and veri how many zero bytes really follow, so the two can disagree.
    binario::Scrittore s(64);
    s.byte(byte_di("MVLPACCO"));
    s.u32_le(1);
    s.u32_le(conteggio);
    s.u16_le(static_cast<std::uint16_t>(nome.size()));
    s.byte(byte_di(nome));
    s.u64_le(misura);
    s.zeri(veri);
    return std::move(s).prendi();
}

TEST(Pacco, RifiutaICampiFuoriRegola) {
    Byte versione = pacco::componi(VOCI);
    // Offset 8 is the low byte of the version, right after the eight signature bytes.
    versione[8] = 2;
    Byte firma = pacco::componi(VOCI);
    firma[0] = 'X';
    Byte coda = pacco::componi(VOCI);
    coda.push_back(0);
    const std::vector<std::pair<std::string, Byte>> casi{
        {"versione", versione},
        {"firma", firma},
        {"byte in più", coda},
        {"nessuna voce", a_mano("a", 0, 0, 0)},
        {"troppe voci", a_mano("a", 0, 0, pacco::MASSIMO_VOCI + 1)},
        {"misura oltre la fine", a_mano("a", 10, 4)},
        {"misura enorme", a_mano("a", ~std::uint64_t{0}, 4)},
        {"risale", a_mano("../fuori", 0, 0)},
        {"assoluto", a_mano("/etc/passwd", 0, 0)},
        {"unità", a_mano("C:x", 0, 0)},
        {"barra rovescia", a_mano("ui\\..\\..\\x", 0, 0)},
        {"parte vuota", a_mano("ui//x", 0, 0)},
        {"controllo", a_mano(std::string("a\nb"), 0, 0)},
    };
    for (const auto& [caso, dati] : casi) EXPECT_THROW(pacco::leggi(dati), ErroreFormato) << caso;
    // Due voci con lo stesso nome.
    Byte doppio = pacco::componi({{"a", {}}, {"b", {}}});
    // The last entry is "b" with no data, so the archive ends with its one-byte name and an
    // eight-byte length. The size is 16 + 11 + 11 = 38, and 38 - 8 - 1 = 29 is the offset of that
    // name.
    doppio[doppio.size() - 8 - 1] = 'a';
    EXPECT_THROW(pacco::leggi(doppio), ErroreFormato);
    EXPECT_THROW(pacco::componi({{"a", {}}, {"a", {}}}), ErroreValore);
    EXPECT_THROW(pacco::componi({{"x/../y", {}}}), ErroreValore);
}

TEST(Pacco, SiScompattaNellaCartellaConLeSottocartelle) {
    const fs::path c = sistema::cartella_temporanea("marvolen-pacco-");
    pacco::scompatta(pacco::componi(VOCI), c);
    for (const auto& v : VOCI)
        EXPECT_EQ(sistema::leggi_file(c / sistema::percorso_da_utf8(v.nome)), v.dati);
    // Un file che c'è già non si sovrascrive.
    EXPECT_THROW(pacco::scompatta(pacco::componi(VOCI), c), std::system_error);
    sistema::rimuovi_albero(c, {});
}

TEST(Pacco, IlPaccoIncorporatoNellEseguibileSiLegge) {
    // La build mette in questa prova un pacco di due file (CMakeLists.txt del modulo).
    const auto voci = pacco::leggi(pacco::pacco_incorporato());
    // Reading also proves that the embedded view has the exact length, as leggi refuses both
    // missing and extra bytes. The second name brings in a subfolder, a space and an accented
    // letter.
    ASSERT_EQ(voci.size(), 2u);
    EXPECT_EQ(voci[0].nome, "uno.txt");
    EXPECT_EQ(binario::testo_di(voci[0].dati), "primo file\n");
    EXPECT_EQ(voci[1].nome, "sotto/due è.txt");
    EXPECT_EQ(binario::testo_di(voci[1].dati), "secondo");
}

}  // namespace
