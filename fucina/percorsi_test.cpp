// La catena intera da cartelle con nomi non ASCII: la fucina forgia il gioco dentro una
// cartella come quelle degli utenti (lettere accentate, spazi, ideogrammi), poi lo si
// apre con il generatore collegato e ci girano i tre passi dalle loro righe di comando.
// Su Windows tutto passa dalle chiamate W in UTF-16: nessun nome diventa "?" anche dove
// la code page non è UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fucina/fucina.h"
#include "piattaforma/prova/uscita.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/percorso.h"
#include "tools/applica_catalogo/applica_catalogo.h"
#include "tools/applica_precotte/applica_precotte.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"
#include "tools/ispeziona/ispeziona.h"

namespace {

namespace fs = std::filesystem;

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

INSTANTIATE_TEST_SUITE_P(Cartelle, Percorsi,
                         ::testing::Values("Users/Nicolò/Giochi/MARVOLEN è qui",
                                           "ユーザー/游戏 目录/MARVOLEN"));

}  // namespace
