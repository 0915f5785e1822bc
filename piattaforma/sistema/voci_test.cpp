// Le domande sulle voci e la forma lunga dei percorsi, anche oltre i 260 caratteri che
// Windows dà alle chiamate senza la forma "\\?\" (sotto wine come su Windows).
#include "piattaforma/sistema/voci.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/registro.h"

namespace {

namespace fs = std::filesystem;
using sistema::forma_lunga;
using sistema::percorso_da_utf8;
using sistema::percorso_utf8;

// Su Windows (e sotto wine) il registro c'è: è il modo di sapere quale forma aspettarsi
// senza un #ifdef in una prova.
const bool WINDOWS = sistema::registro_disponibile();

// Round trip from UTF-8 text through forma_lunga and back, so the cases can compare plain string
// literals on either system.
std::string lunga(const std::string& testo) {
    return percorso_utf8(forma_lunga(percorso_da_utf8(testo)));
}

TEST(FormaLunga, SuWindowsAssolutaConIlPrefissoSuPosixComE) {
    if (!WINDOWS) {
        // Without a registry the path must come back untouched: "." and ".." are not resolved and
        // a doubled leading slash is kept. The return then keeps the Windows table from running.
        for (const char* t : {"", "relativo/a", "/x/../y/./z", "//server/share"})
            EXPECT_EQ(lunga(t), t);
        return;
    }
    struct Caso {
        std::string percorso, atteso;
    };
    // Each pair pins one rule. Slashes become backslashes and a trailing one survives; "." and
    // ".." are resolved first, because Windows no longer interprets them after the prefix; a
    // network share swaps its leading "\\" for "\\?\UNC\"; a path already in long form gains no
    // second prefix, even when written with slashes; empty stays empty.
    const std::vector<Caso> casi = {
        {"C:\\Giochi\\MARVOLEN", "\\\\?\\C:\\Giochi\\MARVOLEN"},
        {"C:/Giochi/MARVOLEN/", "\\\\?\\C:\\Giochi\\MARVOLEN\\"},
        {"C:\\Giochi\\.\\Altro\\..\\MARVOLEN", "\\\\?\\C:\\Giochi\\MARVOLEN"},
        {"\\\\server\\condivisa\\Giochi", "\\\\?\\UNC\\server\\condivisa\\Giochi"},
        {"\\\\?\\C:\\gia\\lunga", "\\\\?\\C:\\gia\\lunga"},
        {"//?/C:/gia/lunga", "\\\\?\\C:\\gia\\lunga"},
        {"", ""},
    };
    for (const auto& c : casi) EXPECT_EQ(lunga(c.percorso), c.atteso) << c.percorso;
    // Un percorso relativo parte dalla cartella corrente.
    const std::string corrente = percorso_utf8(fs::current_path());
    EXPECT_EQ(lunga("a\\b"), "\\\\?\\" + percorso_utf8(fs::current_path() / "a" / "b")) << corrente;
}

// Una cartella di `lunghezza` caratteri (almeno) sotto `base`, fatta di nomi di 40.
fs::path profonda(const fs::path& base, std::size_t lunghezza) {
    fs::path p = base;
    // The size compared is in UTF-8 bytes, where "è" takes two, so a level adds 42: the separator,
    // 39 letters and those two. A target of 330 needs at most eight levels, so the names stay
    // within 'a' to 'h'. A base already long enough comes back unchanged.
    for (char c = 'a'; percorso_utf8(p).size() < lunghezza; ++c)
        p /= percorso_da_utf8(std::string(39, c) + "\xc3\xa8");  // "è": non solo ASCII
    return p;
}

TEST(Voci, RispondonoOltreI260CaratteriEDannoIlPercorsoDelGiocatore) {
    const fs::path base = sistema::cartella_temporanea("voci-");
    // The targets lie on both sides of 260. The loop in profonda stops at the first level that
    // reaches the target, so the real path can be up to 41 bytes longer than the number.
    for (std::size_t lunghezza : {230u, 265u, 330u}) {
        SCOPED_TRACE(lunghezza);
        const fs::path cartella = profonda(base / std::to_string(lunghezza), lunghezza);
        std::error_code e;
        sistema::crea_cartelle(cartella, e);
        ASSERT_FALSE(e) << e.message();
        EXPECT_TRUE(sistema::e_cartella(cartella));
        EXPECT_TRUE(sistema::e_cartella_vera(cartella));
        EXPECT_FALSE(sistema::e_file(cartella));
        // The result says whether this call made the folder, the error whether it failed: false
        // without error here, true without error for Managed, false with an error when a file
        // holds the name.
        EXPECT_FALSE(sistema::crea_cartella(cartella, e));  // c'è già: non è un guasto
        EXPECT_FALSE(e);

        const fs::path file = cartella / "resources.assets";
        const fs::path sotto = cartella / "Managed";
        sistema::scrivi_file_atomico(file, Byte(1234, 7));
        EXPECT_TRUE(sistema::crea_cartella(sotto, e));
        EXPECT_FALSE(e);
        EXPECT_TRUE(sistema::esiste(file));
        EXPECT_TRUE(sistema::e_file(file));
        EXPECT_TRUE(sistema::e_file_vero(file));
        EXPECT_FALSE(sistema::e_cartella(file));
        EXPECT_EQ(sistema::dimensione_file(file), std::optional<std::uintmax_t>(1234));
        EXPECT_EQ(sistema::dimensione_file(sotto), std::nullopt);
        EXPECT_FALSE(sistema::crea_cartella(file, e));  // un file al suo posto
        EXPECT_TRUE(e);

        auto voci = sistema::elenca_cartella(cartella, e);
        EXPECT_FALSE(e);
        // The listing order is not relied on. After sorting, "Managed" precedes "resources.assets"
        // because 'M' is smaller than 'r'.
        std::sort(voci.begin(), voci.end());
        EXPECT_EQ(voci, (std::vector<fs::path>{sotto, file}));
        for (const auto& v : voci)
            EXPECT_EQ(percorso_utf8(v).find("\\\\?\\"), std::string::npos) << percorso_utf8(v);
        EXPECT_EQ(sistema::leggi_file(file), Byte(1234, 7));
    }
    // Ciò che non c'è.
    const fs::path manca = profonda(base, 300) / "manca";
    std::error_code e;
    // The error is what tells a missing folder from an empty one, since both give an empty list.
    EXPECT_TRUE(sistema::elenca_cartella(manca, e).empty());
    EXPECT_TRUE(e);
    EXPECT_TRUE(sistema::elenca_cartella(base / "330", e).size() == 1u);
    EXPECT_FALSE(sistema::esiste(manca));
    EXPECT_FALSE(sistema::e_file(manca));
    EXPECT_FALSE(sistema::e_cartella(manca));
    EXPECT_EQ(sistema::dimensione_file(manca), std::nullopt);
    // Tutto l'albero profondo se ne va.
    EXPECT_EQ(sistema::rimuovi_albero(base, {}), std::nullopt);
    EXPECT_FALSE(sistema::esiste(base));
}

TEST(Voci, UnCollegamentoSimbolicoSiSegueSoloDoveSiDice) {
    const fs::path base = sistema::cartella_temporanea("voci-");
    const fs::path cartella = base / "vera";
    std::error_code e;
    sistema::crea_cartella(cartella, e);
    sistema::scrivi_file_atomico(cartella / "f", Byte(3, 1));
    fs::create_directory_symlink(cartella, base / "alla cartella", e);
    if (e) {
        // GTEST_SKIP leaves the test at once, so the temporary folder has to be removed before it.
        // Creating links can require a privilege on Windows, hence a skip and not a failure.
        sistema::rimuovi_albero(base, {});
        GTEST_SKIP() << "niente collegamenti simbolici qui: " << e.message();
    }
    fs::create_symlink(cartella / "f", base / "al file", e);
    ASSERT_FALSE(e) << e.message();
    // The plain questions and the size answer for the target, here 3 bytes; the "vera" and "vero"
    // forms answer for the link itself and so say no.
    EXPECT_TRUE(sistema::e_cartella(base / "alla cartella"));
    EXPECT_FALSE(sistema::e_cartella_vera(base / "alla cartella"));
    EXPECT_TRUE(sistema::e_file(base / "al file"));
    EXPECT_FALSE(sistema::e_file_vero(base / "al file"));
    EXPECT_EQ(sistema::dimensione_file(base / "al file"), std::optional<std::uintmax_t>(3));
    EXPECT_EQ(sistema::rimuovi_albero(base, {}), std::nullopt);
}

}  // namespace
