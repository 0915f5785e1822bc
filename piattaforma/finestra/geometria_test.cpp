#include "piattaforma/finestra/geometria.h"

#include <gtest/gtest.h>

namespace {

using finestra::geometria::a_pixel;
using finestra::geometria::al_centro;
using finestra::geometria::Rettangolo;

TEST(GeometriaFinestra, DaDipAPixelPerOgniScala) {
    struct Caso {
        int dip;
        unsigned dpi;
        int pixel;
    };
    for (const Caso& c :
         {Caso{660, 96, 660}, Caso{760, 96, 760}, Caso{660, 120, 825}, Caso{660, 144, 990},
          Caso{760, 144, 1140}, Caso{660, 168, 1155}, Caso{660, 192, 1320}, Caso{1, 144, 2},
          Caso{3, 120, 4}, Caso{660, 0, 660}, Caso{0, 144, 0}, Caso{-3, 144, -5}})
        EXPECT_EQ(a_pixel(c.dip, c.dpi), c.pixel) << c.dip << " a " << c.dpi;
}

TEST(GeometriaFinestra, AlCentroDellAreaDiLavoro) {
    // Il secondo schermo sta a destra del primo, con la barra in basso.
    const Rettangolo area{1920, 0, 3840, 1040};
    EXPECT_EQ(al_centro(area, 990, 1000), (Rettangolo{2385, 20, 3375, 1020}));
    // Più alta dell'area: si accorcia, la barra del titolo resta dentro.
    EXPECT_EQ(al_centro(area, 990, 1400), (Rettangolo{2385, 0, 3375, 1040}));
    // Uno schermo a sinistra del principale ha coordinate negative.
    EXPECT_EQ(al_centro({-1280, 0, 0, 1024}, 680, 800), (Rettangolo{-980, 112, -300, 912}));
    EXPECT_EQ(al_centro({0, 0, 0, 0}, 680, 800), (Rettangolo{0, 0, 0, 0}));
}

}  // namespace
