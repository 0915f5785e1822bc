#include "piattaforma/impronta/impronta.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"

namespace {

namespace fs = std::filesystem;

using binario::byte_di;

// I vettori di prova pubblicati con lo standard SHA-256 (FIPS 180-2).
TEST(Impronta, VettoriDelloStandard) {
    struct Caso {
        std::string testo;
        std::string atteso;
    };
    const Caso casi[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& caso : casi) {
        EXPECT_EQ(impronta::sha256(byte_di(caso.testo)), caso.atteso) << caso.testo;
        impronta::Sha256 a_pezzi;
        for (char c : caso.testo) a_pezzi.aggiungi(byte_di(std::string_view(&c, 1)));
        EXPECT_EQ(a_pezzi.fine(), caso.atteso) << caso.testo;
    }
}

TEST(Impronta, UnMilioneDiAAPezziDisugualiEPoiDiNuovoDaCapo) {
    const Byte mille(1000, 'a');
    impronta::Sha256 calcolo;
    std::size_t dati = 0;
    // Pezzi di misure diverse, che non cadono sui confini dei blocchi da 64 byte.
    for (std::size_t passo = 1; dati < 1000000; passo = passo % 997 + 13) {
        const std::size_t n = std::min({passo, mille.size(), 1000000 - dati});
        calcolo.aggiungi(VistaByte(mille.data(), n));
        dati += n;
    }
    EXPECT_EQ(calcolo.fine(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Dopo fine() il calcolo ricomincia vuoto.
    calcolo.aggiungi(byte_di("abc"));
    EXPECT_EQ(calcolo.fine(), impronta::sha256(byte_di("abc")));
    EXPECT_EQ(calcolo.fine(), impronta::sha256({}));
}

TEST(Impronta, FileOltreUnPezzoEFileVuoto) {
    const fs::path dir = sistema::cartella_temporanea("marvolen-impronta-");
    Byte dati(sistema::PEZZO_LETTURA + 4097);
    for (std::size_t i = 0; i < dati.size(); ++i)
        dati[i] = static_cast<std::uint8_t>(i * 7 + i / 509);
    const fs::path grande = dir / sistema::percorso_da_utf8("città.assets");
    sistema::scrivi_file_atomico(grande, dati);
    sistema::scrivi_file_atomico(dir / "vuoto", {});
    EXPECT_EQ(impronta::sha256_file(grande), impronta::sha256(dati));
    EXPECT_EQ(impronta::sha256_file(dir / "vuoto"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    for (const fs::path& p : {dir / "manca.assets", dir}) {
        try {
            impronta::sha256_file(p);
            ADD_FAILURE() << "doveva fallire: " << p;
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find(sistema::percorso_utf8(p)), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(sistema::rimuovi_albero(dir, {}), std::nullopt);
}

TEST(Impronta, CortaSonoIPrimiDodiciCaratteri) {
    const std::string lunga = impronta::sha256(byte_di("abc"));
    ASSERT_EQ(lunga.size(), impronta::LUNGHEZZA);
    EXPECT_EQ(impronta::corta(lunga), "ba7816bf8f01");
    EXPECT_EQ(impronta::corta("abc"), "abc");
}

}  // namespace
