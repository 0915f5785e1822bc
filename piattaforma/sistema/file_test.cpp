#include "piattaforma/sistema/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_supporto.h"

namespace {

namespace fs = std::filesystem;
using sistema::Collegamento;

using binario::byte_di;

// Byte non banali, diversi a ogni posizione entro il periodo.
Byte schema(std::size_t n) {
    Byte b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xff);
    return b;
}

using sistema::prova::nomi_in;

class File : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = sistema::cartella_temporanea("marvolen-file-"); }
    void TearDown() override {
        auto resto = sistema::rimuovi_albero(dir_, {});
        EXPECT_FALSE(resto) << *resto;
    }
    fs::path dir_;
};

// Le due scritture tutto-o-niente: quella svuotata sul disco e quella dei file di lavoro
// hanno lo stesso comportamento visibile.
const std::pair<const char*, void (*)(const fs::path&, VistaByte)> SCRITTURE[] = {
    {"atomica", sistema::scrivi_file_atomico},
    {"di_lavoro", sistema::scrivi_file_di_lavoro},
};

TEST_F(File, ScritturaAtomicaERiletturaDiOgniDimensione) {
    for (const auto& [quale, scrivi] : SCRITTURE) {
        // Vuoto, un byte, un file che riempie esattamente i pezzi della lettura, uno più lungo.
        for (std::size_t n :
             {std::size_t{0}, std::size_t{1}, std::size_t{256} << 10, sistema::PEZZO_LETTURA + 7}) {
            const Byte dati = schema(n);
            scrivi(dir_ / "f.bin", dati);
            EXPECT_EQ(sistema::leggi_file(dir_ / "f.bin"), dati) << quale << " " << n;
        }
        // La sostituzione non lascia file accanto.
        EXPECT_EQ(nomi_in(dir_), std::vector<std::string>{"f.bin"}) << quale;
    }
}

TEST_F(File, LaScritturaAtomicaNonScriveDentroUnCollegamento) {
    for (const auto& [quale, scrivi] : SCRITTURE) {
        // Un collegamento fisico a un file "del gioco": riscriverlo non deve toccare
        // l'altro nome.
        sistema::scrivi_file_atomico(dir_ / "gioco.assets", byte_di("originale"));
        ASSERT_EQ(sistema::collega_o_copia(dir_ / "gioco.assets", dir_ / "lavoro.assets"),
                  Collegamento::collegato);
        scrivi(dir_ / "lavoro.assets", byte_di("nuovo"));
        EXPECT_EQ(sistema::leggi_file(dir_ / "gioco.assets"), byte_di("originale")) << quale;
        EXPECT_EQ(sistema::leggi_file(dir_ / "lavoro.assets"), byte_di("nuovo")) << quale;
        EXPECT_EQ(sistema::numero_collegamenti(dir_ / "gioco.assets"), 1u) << quale;
        fs::remove(dir_ / "lavoro.assets");
    }
}

TEST_F(File, UnaScritturaCheFallisceNonLasciaNulla) {
    const fs::path dentro_mancante = dir_ / "manca" / "f.bin";
    try {
        sistema::scrivi_file_di_lavoro(dentro_mancante, byte_di("x"));
        FAIL() << "doveva fallire";
    } catch (const sistema::ErroreSistema& e) {
        EXPECT_TRUE(e.code());
    }
    try {
        sistema::scrivi_file_atomico(dentro_mancante, byte_di("x"));
        FAIL() << "doveva fallire";
    } catch (const sistema::ErroreSistema& e) {
        EXPECT_NE(std::string(e.what()).find(sistema::percorso_utf8(dir_ / "manca")),
                  std::string::npos)
            << e.what();
        EXPECT_TRUE(e.code());
    }
    EXPECT_EQ(nomi_in(dir_), std::vector<std::string>{});
}

TEST_F(File, UnFileNuovoSiScriveUnaVoltaSolaEMaiSopraUnAltro) {
    const Byte dati = schema(sistema::PEZZO_LETTURA + 3);
    sistema::scrivi_file_nuovo(dir_ / "lavoro.assets", dati);
    EXPECT_EQ(sistema::leggi_file(dir_ / "lavoro.assets"), dati);
    // Un file che c'è già (anche un collegamento a un file del gioco) resta com'era.
    EXPECT_THROW(sistema::scrivi_file_nuovo(dir_ / "lavoro.assets", byte_di("x")),
                 sistema::ErroreSistema);
    EXPECT_EQ(sistema::leggi_file(dir_ / "lavoro.assets"), dati);
    EXPECT_THROW(sistema::scrivi_file_nuovo(dir_ / "manca" / "f.bin", byte_di("x")),
                 sistema::ErroreSistema);
    EXPECT_EQ(nomi_in(dir_), std::vector<std::string>{"lavoro.assets"});
}

TEST_F(File, LeggereUnFileMancanteOUnaCartellaDaErroreConIlPercorso) {
    fs::create_directory(dir_ / "cartella");
    for (const fs::path& p : {dir_ / "manca.bin", dir_ / "cartella"}) {
        try {
            sistema::leggi_file(p);
            ADD_FAILURE() << "doveva fallire: " << p;
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find(sistema::percorso_utf8(p)), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(File, LetturaAPezziDiMisuraFissa) {
    const Byte dati = schema(2 * sistema::PEZZO_LETTURA + sistema::PEZZO_LETTURA / 2);
    sistema::scrivi_file_atomico(dir_ / "grande.bin", dati);
    std::vector<std::size_t> misure;
    Byte riletti;
    sistema::leggi_a_pezzi(dir_ / "grande.bin", sistema::PEZZO_LETTURA, [&](VistaByte pezzo) {
        misure.push_back(pezzo.size());
        riletti.insert(riletti.end(), pezzo.begin(), pezzo.end());
    });
    EXPECT_EQ(misure, (std::vector<std::size_t>{sistema::PEZZO_LETTURA, sistema::PEZZO_LETTURA,
                                                sistema::PEZZO_LETTURA / 2}));
    EXPECT_EQ(riletti, dati);
    sistema::scrivi_file_atomico(dir_ / "vuoto.bin", {});
    int chiamate = 0;
    sistema::leggi_a_pezzi(dir_ / "vuoto.bin", 16, [&](VistaByte) { ++chiamate; });
    EXPECT_EQ(chiamate, 0);
    EXPECT_THROW(sistema::leggi_a_pezzi(dir_ / "vuoto.bin", 0, [](VistaByte) {}),
                 std::invalid_argument);
}

TEST_F(File, RinominaSostituisceAncheUnFileInSolaLettura) {
    sistema::scrivi_file_atomico(dir_ / "level0", byte_di("inglese"));
    fs::permissions(dir_ / "level0", fs::perms::owner_read);
    ASSERT_TRUE(sistema::in_sola_lettura(dir_ / "level0"));
    sistema::scrivi_file_atomico(dir_ / "level0.it.tmp", byte_di("italiano"));
    sistema::rinomina_sostituendo(dir_ / "level0.it.tmp", dir_ / "level0");
    EXPECT_EQ(sistema::leggi_file(dir_ / "level0"), byte_di("italiano"));
    EXPECT_EQ(nomi_in(dir_), std::vector<std::string>{"level0"});
    EXPECT_THROW(sistema::rinomina_sostituendo(dir_ / "manca", dir_ / "level0"),
                 sistema::ErroreSistema);
}

// Chi legge il file per un attimo (un antivirus, la finestra che guarda lo stato del gioco)
// non fa fallire la sostituzione: su Windows una rinomina sopra un file aperto da altri
// fallisce finché quello resta aperto, e la sostituzione lo aspetta.
TEST_F(File, LaSostituzioneAspettaChiLeggeIlFilePerUnAttimo) {
    sistema::scrivi_file_atomico(dir_ / "level0", byte_di("inglese"));
    sistema::scrivi_file_atomico(dir_ / "level0.it.tmp", byte_di("italiano"));
    std::promise<void> aperto;
    std::thread lettore([&] {
        sistema::FileInLettura f(dir_ / "level0");
        aperto.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    });
    aperto.get_future().wait();
    EXPECT_NO_THROW(sistema::rinomina_sostituendo(dir_ / "level0.it.tmp", dir_ / "level0"));
    lettore.join();
    EXPECT_EQ(sistema::leggi_file(dir_ / "level0"), byte_di("italiano"));
    EXPECT_EQ(nomi_in(dir_), std::vector<std::string>{"level0"});
}

TEST_F(File, CollegamentoSulloStessoVolume) {
    sistema::scrivi_file_atomico(dir_ / "a", byte_di("contenuto"));
    sistema::scrivi_file_atomico(dir_ / "b", byte_di("vecchio, da togliere"));
    EXPECT_EQ(sistema::collega_o_copia(dir_ / "a", dir_ / "b"), Collegamento::collegato);
    EXPECT_EQ(sistema::numero_collegamenti(dir_ / "a"), 2u);
    EXPECT_EQ(sistema::numero_collegamenti(dir_ / "b"), 2u);
    EXPECT_TRUE(sistema::stesso_file(dir_ / "a", dir_ / "b"));
    EXPECT_EQ(sistema::leggi_file(dir_ / "b"), byte_di("contenuto"));
    // Già collegati, o lo stesso percorso: nulla cambia e l'origine resta.
    EXPECT_EQ(sistema::collega_o_copia(dir_ / "a", dir_ / "b"), Collegamento::collegato);
    EXPECT_EQ(sistema::collega_o_copia(dir_ / "a", dir_ / "a"), Collegamento::collegato);
    EXPECT_EQ(sistema::leggi_file(dir_ / "a"), byte_di("contenuto"));
    EXPECT_EQ(sistema::numero_collegamenti(dir_ / "a"), 2u);
    // Un'origine che manca: falliscono collegamento e copia, e l'errore la nomina.
    try {
        sistema::collega_o_copia(dir_ / "manca", dir_ / "c");
        FAIL() << "doveva fallire";
    } catch (const sistema::ErroreSistema& e) {
        EXPECT_NE(std::string(e.what()).find("manca"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir_ / "c"));
}

TEST_F(File, SuUnAltroVolumeSiCopiaConIMetadati) {
    auto altro = sistema::prova::cartella_su_altro_volume(dir_);
    if (!altro) GTEST_SKIP() << "nessuna cartella su un altro volume";
    sistema::scrivi_file_atomico(dir_ / "resources.assets.resS", schema(3000));
    const auto data = fs::last_write_time(dir_ / "resources.assets.resS") - std::chrono::hours(50);
    fs::last_write_time(dir_ / "resources.assets.resS", data);
    const fs::path destinazione =
        *altro / sistema::percorso_da_utf8(sistema::percorso_utf8(dir_.filename()) + "-copia");
    const auto esito = sistema::collega_o_copia(dir_ / "resources.assets.resS", destinazione);
    const Byte copiati = sistema::leggi_file(destinazione);
    const auto data_copia = fs::last_write_time(destinazione);
    const bool stesso = sistema::stesso_file(dir_ / "resources.assets.resS", destinazione);
    sistema::rimuovi_file(destinazione);
    EXPECT_EQ(esito, Collegamento::copiato);
    EXPECT_EQ(copiati, schema(3000));
    EXPECT_EQ(data_copia, data);
    EXPECT_FALSE(stesso);
    EXPECT_EQ(sistema::numero_collegamenti(dir_ / "resources.assets.resS"), 1u);
}

TEST_F(File, CopiaConMetadatiSenzaScrivereNellaDestinazione) {
    sistema::scrivi_file_atomico(dir_ / "level0", byte_di("inglese"));
    const auto data = fs::last_write_time(dir_ / "level0") - std::chrono::hours(24 * 400);
    fs::last_write_time(dir_ / "level0", data);
    fs::permissions(dir_ / "level0", fs::perms::owner_read);
    // La destinazione è un collegamento a un altro file: quello non deve cambiare.
    sistema::scrivi_file_atomico(dir_ / "altro", byte_di("da non toccare"));
    ASSERT_EQ(sistema::collega_o_copia(dir_ / "altro", dir_ / "level0.en.bak"),
              Collegamento::collegato);
    sistema::copia_con_metadati(dir_ / "level0", dir_ / "level0.en.bak");
    EXPECT_EQ(sistema::leggi_file(dir_ / "level0.en.bak"), byte_di("inglese"));
    EXPECT_EQ(sistema::leggi_file(dir_ / "altro"), byte_di("da non toccare"));
    EXPECT_EQ(fs::last_write_time(dir_ / "level0.en.bak"), data);
    EXPECT_TRUE(sistema::in_sola_lettura(dir_ / "level0.en.bak"));
    // Di nuovo, ora sopra una destinazione in sola lettura.
    sistema::copia_con_metadati(dir_ / "level0", dir_ / "level0.en.bak");
    EXPECT_EQ(sistema::leggi_file(dir_ / "level0.en.bak"), byte_di("inglese"));
    EXPECT_EQ(nomi_in(dir_), (std::vector<std::string>{"altro", "level0", "level0.en.bak"}));
    EXPECT_THROW(sistema::copia_con_metadati(dir_, dir_ / "copia"), sistema::ErroreSistema);
}

TEST_F(File, LaCopiaPortaOgniByteAOgniMisura) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, 3 * sistema::PEZZO_LETTURA + 7}) {
        sistema::scrivi_file_atomico(dir_ / "resources.assets", schema(n));
        sistema::copia_con_metadati(dir_ / "resources.assets", dir_ / "resources.assets.en.bak");
        EXPECT_EQ(sistema::leggi_file(dir_ / "resources.assets.en.bak"), schema(n)) << n;
    }
}

TEST_F(File, StessoFileDistingueCollegamentiEContenutiUguali) {
    sistema::scrivi_file_atomico(dir_ / "a", byte_di("uguale"));
    sistema::scrivi_file_atomico(dir_ / "b", byte_di("uguale"));
    EXPECT_TRUE(sistema::stesso_file(dir_ / "a", dir_ / "a"));
    EXPECT_TRUE(sistema::stesso_file(dir_ / "a", dir_ / "." / "a"));
    EXPECT_FALSE(sistema::stesso_file(dir_ / "a", dir_ / "b"));
    EXPECT_FALSE(sistema::stesso_file(dir_ / "a", dir_ / "manca"));
    EXPECT_FALSE(sistema::stesso_file(dir_ / "manca", dir_ / "manca"));
    EXPECT_THROW(sistema::numero_collegamenti(dir_ / "manca"), sistema::ErroreSistema);
}

TEST_F(File, SolaLetturaRimozioneERitornoScrivibile) {
    sistema::scrivi_file_atomico(dir_ / "f", byte_di("x"));
    EXPECT_FALSE(sistema::in_sola_lettura(dir_ / "f"));
    fs::permissions(dir_ / "f", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(sistema::in_sola_lettura(dir_ / "f"));
    sistema::rendi_scrivibile(dir_ / "f");
    EXPECT_FALSE(sistema::in_sola_lettura(dir_ / "f"));
    fs::permissions(dir_ / "f", fs::perms::owner_read);
    EXPECT_TRUE(sistema::rimuovi_file(dir_ / "f"));
    EXPECT_FALSE(sistema::rimuovi_file(dir_ / "f"));
    EXPECT_THROW(sistema::in_sola_lettura(dir_ / "f"), sistema::ErroreSistema);
}

TEST_F(File, NomiNonAsciiInOgniOperazione) {
    const fs::path citta = dir_ / sistema::percorso_da_utf8("città");
    fs::create_directory(citta);
    const fs::path e = citta / sistema::percorso_da_utf8("è.txt");
    sistema::scrivi_file_atomico(e, byte_di("perché"));
    EXPECT_EQ(nomi_in(citta), std::vector<std::string>{"è.txt"});
    EXPECT_EQ(sistema::leggi_file(sistema::percorso_da_utf8(sistema::percorso_utf8(e))),
              byte_di("perché"));
    const fs::path o = citta / sistema::percorso_da_utf8("ò «copia».txt");
    EXPECT_EQ(sistema::collega_o_copia(e, o), Collegamento::collegato);
    EXPECT_EQ(sistema::numero_collegamenti(o), 2u);
    EXPECT_TRUE(sistema::stesso_file(e, o));
    sistema::copia_con_metadati(e, citta / sistema::percorso_da_utf8("ù.bak"));
    sistema::rinomina_sostituendo(citta / sistema::percorso_da_utf8("ù.bak"), o);
    EXPECT_EQ(nomi_in(citta), (std::vector<std::string>{"è.txt", "ò «copia».txt"}));
    try {
        sistema::leggi_file(citta / sistema::percorso_da_utf8("manca-ä.txt"));
        FAIL() << "doveva fallire";
    } catch (const sistema::ErroreSistema& errore) {
        EXPECT_NE(std::string(errore.what()).find("città"), std::string::npos) << errore.what();
        EXPECT_NE(std::string(errore.what()).find("manca-ä.txt"), std::string::npos)
            << errore.what();
    }
}

}  // namespace
