// La catena intera da cartelle con nomi non ASCII: la fucina forgia il gioco dentro una
// cartella come quelle degli utenti (lettere accentate, spazi, ideogrammi), poi lo si
// apre con il generatore collegato e ci girano i tre passi dalle loro righe di comando.
// Su Windows tutto passa dalle chiamate W in UTF-16: nessun nome diventa "?" anche dove
// la code page non è UTF-8. Poi i generi dei guasti fino alle righe di comando.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fucina/fucina.h"
#include "fucina/prova_fucina.h"
#include "piattaforma/prova/uscita.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_supporto.h"
#include "tools/applica_catalogo/applica_catalogo.h"
#include "tools/applica_precotte/applica_precotte.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"
#include "tools/ispeziona/ispeziona.h"

namespace {

namespace fs = std::filesystem;
using fucina::prova::CopiaProva;

class Percorsi : public ::testing::TestWithParam<const char*> {};

TEST_P(Percorsi, LaCatenaGiraDaUnaCartellaConUnNomeNonAscii) {
    const fs::path temporanea = sistema::cartella_temporanea("percorsi-");
    const fs::path radice = temporanea / sistema::percorso_da_utf8(GetParam());
    fucina::Opzioni o;
    o.uscita = radice;
    const fucina::Resoconto r = fucina::forgia(o);
    const std::string gioco = sistema::percorso_utf8(r.gioco);
    const std::string dati = sistema::percorso_utf8(r.dati);
    const std::string catalogo = sistema::percorso_utf8(r.catalogo);
    const fs::path lavoro = radice / sistema::percorso_da_utf8("lavoro è");
    auto in_lavoro = [&](const char* nome) { return sistema::percorso_utf8(lavoro / nome); };

    auto passo = [](auto esegui, const std::vector<std::string>& argomenti) {
        const prova::Esito e = prova::lancia(esegui, argomenti);
        EXPECT_EQ(e.codice, 0) << e.uscita;
        EXPECT_NE(e.uscita.find("VERDETTO"), std::string::npos) << e.uscita;
    };
    // Aprire il gioco e generare gli alberi dei suoi script.
    passo(ispeziona::esegui,
          {sistema::percorso_utf8(r.dati / "resources.assets"), "--gioco", gioco});
    passo(applica_catalogo::esegui, {gioco, catalogo, in_lavoro("sharedassets0.assets")});
    for (const char* c : {"level0", "resources.assets"}) {
        passo(applica_precotte::esegui,
              {sistema::percorso_utf8(r.dati / c), catalogo, in_lavoro(c), gioco});
    }
    passo(applica_testo_cotto::riga_di_comando,
          {in_lavoro("resources.assets"), sistema::percorso_utf8(r.scheda),
           in_lavoro("resources.assets"), gioco, "--fratelli", dati});
    // Le uscite stanno dove i loro nomi dicono, non sotto nomi storpiati.
    for (const char* c : {"sharedassets0.assets", "level0", "resources.assets"})
        EXPECT_TRUE(fs::is_regular_file(lavoro / c)) << in_lavoro(c);
    sistema::rimuovi_albero(temporanea, {});
}

// Il genere di un guasto arriva fino alla riga di comando: un file che il sistema non lascia
// leggere (un assembly che è una cartella, un contenitore tenuto da un altro programma dove
// il sistema lo permette) è una riga "ERRORE: " con il percorso e il motivo del sistema; un
// assembly rovinato una riga "FERMO: ". Sempre codice 1, mai un'eccezione.
TEST(RigheDiComando, UnFileIlleggibileEErroreUnoRovinatoFermo) {
    struct Caso {
        std::string nome;
        std::function<std::unique_ptr<sistema::prova::Blocco>(const CopiaProva&)> guasta;
        fs::path file;  // il file che la riga deve nominare (vuoto: la riga è del cancello)
        const char* riga;
    };
    const fs::path lean = fs::path("Managed") / "LeanLocalization.dll";
    const std::vector<Caso> casi = {
        {"assembly al posto del quale c'è una cartella",
         [&](const CopiaProva& c) {
             fs::remove(c.dati() / lean);
             fs::create_directory(c.dati() / lean);
             return nullptr;
         },
         lean, "ERRORE: "},
        {"assembly rovinato",
         [&](const CopiaProva& c) {
             sistema::scrivi_file_atomico(c.dati() / lean, Byte(4096, 0x4d));
             return nullptr;
         },
         {}, "FERMO: "},
        {"contenitore tenuto da un altro programma",
         [](const CopiaProva& c) { return sistema::prova::blocca_lettura(c.contenitore("level0")); },
         "level0", "ERRORE: "},
    };
    for (const Caso& caso : casi) {
        CopiaProva c = CopiaProva::nuova();
        auto blocco = caso.guasta(c);
        if (caso.nome == "contenitore tenuto da un altro programma" && !blocco) continue;
        const prova::Esito e = prova::lancia(
            applica_precotte::esegui,
            {sistema::percorso_utf8(c.contenitore("level0")), sistema::percorso_utf8(c.catalogo()),
             sistema::percorso_utf8(c.cartella() / "uscita" / "level0"),
             sistema::percorso_utf8(c.gioco())});
        blocco.reset();
        EXPECT_EQ(e.codice, 1) << caso.nome << "\n" << e.uscita;
        const std::size_t riga = e.uscita.find(caso.riga);
        ASSERT_NE(riga, std::string::npos) << caso.nome << "\n" << e.uscita;
        EXPECT_TRUE(riga == 0 || e.uscita[riga - 1] == '\n') << e.uscita;
        if (!caso.file.empty()) {
            EXPECT_NE(e.uscita.find(sistema::percorso_utf8(c.dati() / caso.file), riga),
                      std::string::npos)
                << caso.nome << "\n" << e.uscita;
        }
        EXPECT_EQ(e.uscita.find(caso.riga[0] == 'E' ? "FERMO: " : "ERRORE: "), std::string::npos)
            << caso.nome << "\n" << e.uscita;
        EXPECT_FALSE(fs::exists(c.cartella() / "uscita" / "level0")) << caso.nome;
    }
}

INSTANTIATE_TEST_SUITE_P(Cartelle, Percorsi,
                         ::testing::Values("Users/Nicolò/Giochi/MARVOLEN è qui",
                                           "ユーザー/游戏 目录/MARVOLEN"));

}  // namespace
