#include "piattaforma/base/memoria.h"
#include "piattaforma/base/riserva.h"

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

// La riserva dei blocchi grandi: un blocco liberato torna alla richiesta successiva di
// misura simile; una richiesta che non trova posto rende prima tutto al sistema, così
// la memoria tenuta da parte non si somma mai a quella nuova; sotto la soglia non
// passa niente dalla riserva.
TEST(Memoria, LaRiservaRiprendeIBlocchiGrandiSenzaSommarli) {
    if (!binario::riserva_attiva()) GTEST_SKIP() << "riserva spenta con i sanitizzatori";
    binario::svuota_riserva();
    const std::size_t grande = SOGLIA_BUFFER_GRANDE + 1000;

    const std::uint8_t* primo;
    {
        Byte b(grande, 7);
        primo = b.data();
    }
    EXPECT_EQ(binario::stato_riserva().blocchi, 1u);
    EXPECT_GE(binario::stato_riserva().byte, grande);
    {
        // Un po' più piccolo: lo stesso blocco, e i byte sono quelli che si scrivono ora.
        Byte b(grande - 500, 3);
        EXPECT_EQ(b.data(), primo);
        EXPECT_EQ(binario::stato_riserva().blocchi, 0u);
        EXPECT_EQ(b[grande - 501], 3);
    }
    {
        // Tre volte più grande: nessun blocco va bene, e la riserva si svuota prima.
        Byte b(3 * grande, 1);
        EXPECT_EQ(binario::stato_riserva().blocchi, 0u);
        // Mentre un blocco è in uso, un altro grande non lo prende.
        Byte c(grande, 2);
        EXPECT_NE(c.data(), b.data());
    }
    EXPECT_EQ(binario::stato_riserva().blocchi, 2u);
    {
        // Troppo piccolo per prendere un blocco che sprecherebbe più di metà.
        Byte piccolo(grande / 3 + SOGLIA_BUFFER_GRANDE, 5);
        EXPECT_EQ(binario::stato_riserva().blocchi, 0u);
    }
    EXPECT_EQ(binario::stato_riserva().blocchi, 1u);
    { std::vector<int> minuto(100, 1); }
    binario::svuota_riserva();
    EXPECT_EQ(binario::stato_riserva().blocchi, 0u);
    EXPECT_EQ(binario::stato_riserva().byte, 0u);
}

}  // namespace
