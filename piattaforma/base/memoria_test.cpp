#include "piattaforma/base/memoria.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

namespace {

using binario::Buffer;
using binario::SOGLIA_BUFFER_GRANDE;

// Misure sotto e sopra la soglia delle pagine grandi, e una non multipla di nessuna pagina:
// ogni byte del buffer si scrive e si rilegge, anche ai bordi del tratto consigliato.
TEST(Memoria, IlBufferTieneOgniByteAOgniMisura) {
    for (std::size_t misura : {std::size_t{0}, std::size_t{1}, SOGLIA_BUFFER_GRANDE - 1,
                               SOGLIA_BUFFER_GRANDE + (std::size_t{3} << 20) + 12345}) {
        Buffer b(misura);
        ASSERT_EQ(b.size(), misura);
        EXPECT_EQ(b.empty(), misura == 0);
        for (std::size_t i = 0; i < misura; ++i) b.data()[i] = static_cast<std::uint8_t>(i * 7);
        bool uguali = true;
        for (std::size_t i = 0; i < misura; ++i)
            uguali = uguali && b.vista()[i] == static_cast<std::uint8_t>(i * 7);
        EXPECT_TRUE(uguali) << misura;
        if (misura == 0) continue;
        const std::uint8_t* dove = b.data();
        b.accorcia(misura - 1);
        EXPECT_EQ(b.size(), misura - 1);
        EXPECT_EQ(b.data(), dove);
        EXPECT_THROW(b.accorcia(misura), std::out_of_range);
    }
}

TEST(Memoria, RiservaGrandeTieneIByteCheCeranoEFaPostoInUnaVolta) {
    for (std::size_t misura : {std::size_t{100}, SOGLIA_BUFFER_GRANDE + 5}) {
        Byte b = {1, 2, 3};
        binario::riserva_grande(b, misura);
        EXPECT_EQ(b, (Byte{1, 2, 3}));
        ASSERT_GE(b.capacity(), misura);
        const std::uint8_t* dove = b.data();
        b.resize(misura, 9);
        EXPECT_EQ(b.data(), dove);  // nessuna nuova allocazione fino alla misura
        EXPECT_EQ(b[2], 3);
        EXPECT_EQ(b[misura - 1], 9);
        // Una misura già coperta non cambia niente.
        binario::riserva_grande(b, 10);
        EXPECT_EQ(b.data(), dove);
    }
}

}  // namespace
