#include "installer/versione.h"

#include <gtest/gtest.h>

#include <optional>

namespace installer {
namespace {

using nlohmann::ordered_json;

TEST(Versione, ConfrontaSoloNumeriEPunti) {
    struct Caso {
        ordered_json a, b;
        std::optional<int> atteso;
    };
    const Caso casi[] = {
        {"1.0", "1.2", -1},
        {"1.2", "1.0", 1},
        {"1.2", "1.2.0", 0},  // le parti mancanti valgono 0
        {"1.10", "1.9", 1},   // per numeri, non per lettere
        {"2", "1.99.99", 1},
        {1.2, "1.2", 0},  // un numero JSON vale come il suo testo
        {"1.0", 1, 0},
        {"0.1-prova", "0.1", std::nullopt},  // ogni altra forma non si confronta
        {"sviluppo", "1.0", std::nullopt},
        {"1..2", "1.2", std::nullopt},
        {".1", "1", std::nullopt},
        {"1.", "1", std::nullopt},
        {"", "1", std::nullopt},
        {nullptr, "1", std::nullopt},
        {ordered_json::object(), "1", std::nullopt},
        {"1234567890", "1", std::nullopt},  // una parte oltre 9 cifre
        {"123456789", "1", 1},
        {-1, "1", std::nullopt},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(confronta_versioni(c.a, c.b), c.atteso) << c.a.dump() << " con " << c.b.dump();
        // Il confronto è simmetrico.
        const auto rovescio = confronta_versioni(c.b, c.a);
        EXPECT_EQ(rovescio, c.atteso ? std::optional<int>(-*c.atteso) : std::nullopt)
            << c.b.dump() << " con " << c.a.dump();
    }
}

TEST(Versione, IlTestoDaMostrare) {
    EXPECT_EQ(testo_versione("1.2"), "1.2");
    EXPECT_EQ(testo_versione("sviluppo"), "sviluppo");
    EXPECT_EQ(testo_versione(1.2), "1.2");
    EXPECT_EQ(testo_versione(3), "3");
    EXPECT_EQ(testo_versione(""), std::nullopt);
    EXPECT_EQ(testo_versione(nullptr), std::nullopt);
    EXPECT_EQ(testo_versione(ordered_json::array({1, 2})), std::nullopt);
}

}  // namespace
}  // namespace installer
