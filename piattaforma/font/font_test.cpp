#include "piattaforma/font/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "piattaforma/sistema/file.h"

namespace {

const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

Byte dejavu() {
    if (!std::filesystem::exists(DEJAVU)) return {};
    return sistema::leggi_file(DEJAVU);
}

TEST(Font, DejavuMappaEDisegnaConLaMappaPreferita) {
    Byte b = dejavu();
    if (b.empty()) GTEST_SKIP() << "manca " << DEJAVU;
    font::Font f(b);
    ASSERT_TRUE(f.leggibile());
    ASSERT_TRUE(f.sottotabella());
    // La sottotabella scelta è la prima dell'ordine che il file ha.
    EXPECT_NE(std::find(font::ORDINE_MAPPE.begin(), font::ORDINE_MAPPE.end(), *f.sottotabella()),
              font::ORDINE_MAPPE.end());

    struct Caso {
        char32_t c;
        bool mappato;
        bool inchiostro;
    };
    for (auto [c, mappato, inchiostro] :
         {Caso{U'A', true, true}, Caso{U'è', true, true}, Caso{U'€', true, true},
          Caso{U' ', true, false}, Caso{U'\uE000', false, true}}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c));
        EXPECT_EQ(f.mappa(c), mappato);
        auto img = f.disegna(c);
        ASSERT_EQ(img.pixel.size(), std::size_t{160 * 140});
        // Il carattere fuori mappa si disegna come il glifo dei mancanti: inchiostro
        // anche lui, e per questo chi controlla guarda prima la mappa.
        EXPECT_EQ(img.somma() > 0, inchiostro);
    }
}

TEST(Font, IlDisegnoStaNellaCornice) {
    Byte b = dejavu();
    if (b.empty()) GTEST_SKIP() << "manca " << DEJAVU;
    font::Font f(b);
    auto img = f.disegna(U'H');
    // La H comincia poco dopo la penna e sta sotto la linea dell'ascendente.
    int x_min = 160, y_min = 140;
    for (int y = 0; y < img.altezza; ++y)
        for (int x = 0; x < img.larghezza; ++x)
            if (img.pixel[static_cast<std::size_t>(y * img.larghezza + x)]) {
                x_min = std::min(x_min, x);
                y_min = std::min(y_min, y);
            }
    EXPECT_GE(x_min, 20);
    EXPECT_LT(x_min, 30);
    EXPECT_GE(y_min, 20);
    EXPECT_LT(y_min, 40);
    EXPECT_EQ(*std::max_element(img.pixel.begin(), img.pixel.end()), 255);
}

TEST(Font, UnFileIllegibileNonMappaENonDisegna) {
    Byte b = dejavu();
    std::vector<Byte> casi = {Byte{}, Byte(5000, 0x41), Byte{0, 1, 0, 0, 0, 9}};
    if (!b.empty()) {
        casi.emplace_back(b.begin(), b.begin() + 1000);  // tronco: tabelle fuori dal file
        Byte rovinato = b;
        for (std::size_t i = 12; i < 400 && i < rovinato.size(); ++i)
            rovinato[i] = 0xFF;  // indice delle tabelle rovinato
        casi.push_back(rovinato);
    }
    for (std::size_t i = 0; i < casi.size(); ++i) {
        SCOPED_TRACE(i);
        font::Font f(casi[i]);
        for (char32_t c : {U'A', U'\uE000', U' '}) {
            // Un file che FreeType non apre non mappa e non disegna; uno che apre ma
            // è rovinato dentro risponde quel che può, senza mai cadere.
            bool mappato = f.mappa(c);
            auto somma = f.disegna(c).somma();
            if (!f.leggibile()) {
                EXPECT_FALSE(mappato);
                EXPECT_EQ(somma, 0u);
            }
        }
    }
}

}  // namespace
