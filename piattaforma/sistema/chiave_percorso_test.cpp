#include "piattaforma/sistema/chiave_percorso.h"

#include <gtest/gtest.h>

#include "piattaforma/sistema/percorso.h"

namespace {

namespace fs = std::filesystem;

TEST(ChiavePercorso, LoStessoPercorsoScrittoInModiDiversiHaLaStessaChiave) {
    fs::path base = fs::current_path();
    std::string chiave = sistema::chiave_percorso(base / "Giochi" / "Marvolen");
    EXPECT_EQ(sistema::chiave_percorso(base / "Giochi" / "Marvolen" / ""), chiave);
    EXPECT_EQ(sistema::chiave_percorso(base / "Giochi" / "." / "x" / ".." / "Marvolen"), chiave);
    EXPECT_EQ(sistema::chiave_percorso(fs::relative(base / "Giochi" / "Marvolen")), chiave);
    EXPECT_NE(sistema::chiave_percorso(base / "Giochi" / "Altro"), chiave);
}

TEST(ChiavePercorso, MaiuscoleESeparatoriContanoComeSullaPiattaforma) {
    fs::path base = fs::current_path();
    std::string a = sistema::chiave_percorso(base / "Giochi" / "MARVOLEN");
    std::string b = sistema::chiave_percorso(
        sistema::percorso_da_utf8(sistema::percorso_utf8(base) + "/giochi/marvolen/"));
    if (fs::path::preferred_separator == '\\') {
        EXPECT_EQ(a, b);  // Windows: maiuscole e barre ripiegate
    } else {
        EXPECT_NE(a, b);  // POSIX: i nomi distinguono le maiuscole
    }
}

}  // namespace
