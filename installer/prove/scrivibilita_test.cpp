// La prova di scrittura sulla cartella del gioco e i rifiuti del sistema detti in italiano:
// i file di prova rimasti, la tabella dei codici, un rifiuto a metà di un'installazione e
// di una disinstallazione (il gioco resta com'era, e la volta dopo tutto va).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/cartella_dati.h"
#include "installer/disinstalla.h"
#include "installer/installa.h"
#include "installer/pacchetto.h"
#include "installer/prove/pacchetto_vero.h"
#include "installer/scrivibilita.h"
#include "piattaforma/pacco/scompattamento.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;
using sistema::Negazione;
using ::testing::HasSubstr;
using ::testing::Not;

fs::path file_in(const fs::path& cartella, const std::string& nome) {
    const fs::path p = cartella / sistema::percorso_da_utf8(nome);
    sistema::scrivi_file_nuovo(p, VistaByte());
    return p;
}

TEST(ProvaScrittura, LApertura_TogliSoloIFileDiProvaDiEsecuzioniFinite) {
    Banco b;
    const fs::path data = b.dati();
    // Un numero di processo che nessun sistema dà: l'esecuzione è certamente finita.
    const fs::path finita = file_in(data, "_it_sonda-99999999999-1-0badcafe");
    const std::string viva_nome =
        pacco::nome_cartella(PREFISSO_SONDA, pacco::questo_processo(), "12345678");
    const fs::path viva = file_in(data, viva_nome);
    const fs::path simile = file_in(data, "_it_sonda-di-un-utente");
    const fs::path cartella_finita = data / "_it_sonda-99999999999-1-deadbeef";
    fs::create_directory(cartella_finita);

    cartella_dati::togli_avanzi(data);
    bool collegamenti = false;
    EXPECT_EQ(prova_scrittura(data, {}, &collegamenti), std::nullopt);
    EXPECT_TRUE(collegamenti);
    EXPECT_FALSE(fs::exists(finita));
    EXPECT_TRUE(fs::exists(viva));
    EXPECT_TRUE(fs::exists(simile));
    EXPECT_TRUE(fs::is_directory(cartella_finita));
    // La prova stessa non lascia niente.
    int sonde = 0;
    for (const auto& v : fs::directory_iterator(data))
        if (v.path().filename().string().rfind(std::string(PREFISSO_SONDA), 0) == 0) ++sonde;
    EXPECT_EQ(sonde, 3);
}

TEST(Rifiuti, OgniCodiceHaIlSuoTipo) {
    const fs::path p = sistema::percorso_da_utf8("/giochi/MARVOLEN_Data/level0");
    struct Caso {
        std::errc codice;
        std::optional<Negazione> atteso;
        const char* parola;
    };
    for (const Caso& c : std::vector<Caso>{
             {std::errc::permission_denied, Negazione::permessi, "permesso"},
             {std::errc::operation_not_permitted, Negazione::permessi, "permesso"},
             {std::errc::read_only_file_system, Negazione::sola_lettura, "sola lettura"},
             {std::errc::text_file_busy, Negazione::in_uso, "chiudi il gioco"},
             {std::errc::no_such_file_or_directory, std::nullopt, ""},
         }) {
        const auto codice = std::make_error_code(c.codice);
        const sistema::ErroreSistema e(codice, "non riesco a scrivere x: testo del sistema", p);
        const std::filesystem::filesystem_error f("testo del sistema", p, codice);
        for (const std::exception* guasto :
             {static_cast<const std::exception*>(&e), static_cast<const std::exception*>(&f)}) {
            const auto o = ostacolo_di(*guasto);
            ASSERT_EQ(o.has_value(), c.atteso.has_value()) << codice.message();
            if (!o) continue;
            EXPECT_EQ(o->motivo, *c.atteso);
            EXPECT_EQ(o->percorso, p);
            const std::string m = messaggio_ostacolo(*o, false);
            EXPECT_THAT(m, HasSubstr("«" + sistema::percorso_utf8(p) + "»"));
            EXPECT_THAT(m, HasSubstr(c.parola));
            EXPECT_THAT(m, Not(HasSubstr("testo del sistema")));
            EXPECT_THAT(m, Not(HasSubstr("Non ho toccato niente")));
        }
    }
    EXPECT_EQ(ostacolo_di(std::runtime_error("altro")), std::nullopt);
}

// Una sonda delle operazioni che rifiuta la prima operazione `quale` su un contenitore
// con il codice dato, come farebbe il sistema.
Sonda rifiuta(Operazione quale, std::errc codice, fs::path& rifiutato) {
    return [quale, codice, &rifiutato](Operazione o, const fs::path& p) {
        if (o != quale || !rifiutato.empty()) return;
        rifiutato = p;
        sistema::lancia(std::make_error_code(codice), "non riesco a rinominare", p);
    };
}

TEST(Rifiuti, AMetaDellInstallazioneIlGiocoRestaComEraEPoiTuttoVa) {
    for (const std::errc codice : {std::errc::permission_denied, std::errc::text_file_busy}) {
        Banco b;
        Opzioni o = b.opzioni();
        fs::path rifiutato;
        o.file.sonda = rifiuta(Operazione::rinomina, codice, rifiutato);
        std::vector<std::string> righe;
        const auto r = con_rifiuti_spiegati(
            [&] {
                return installa(
                    b.copia.gioco(), &b.avvisi, [&](const std::string& s) { righe.push_back(s); },
                    o);
            },
            [&](const std::string& s) { righe.push_back(s); });
        ASSERT_TRUE(r);
        ASSERT_FALSE(rifiutato.empty());
        EXPECT_THAT(*r, HasSubstr("«" + sistema::percorso_utf8(rifiutato) + "»"));
        EXPECT_THAT(*r, Not(HasSubstr("imprevisto")));
        EXPECT_THAT(*r, Not(HasSubstr(std::make_error_code(codice).message())));
        // Il testo del sistema va al racconto, cioè a installer.log.
        EXPECT_THAT(righe, testing::Contains(HasSubstr(std::make_error_code(codice).message())));
        EXPECT_EQ(b.stato("steam"), "originali");
        EXPECT_TRUE(avanzi(b.dati()).empty());

        EXPECT_EQ(b.installa(), std::nullopt);
        EXPECT_EQ(b.stato("steam"), "tradotti");
    }
}

TEST(Rifiuti, UnaDisinstallazioneRifiutataLasciaLaTraduzioneEPoiRiesce) {
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    Opzioni o = b.opzioni();
    fs::path rifiutato;
    o.file.sonda = rifiuta(Operazione::rinomina, std::errc::permission_denied, rifiutato);
    const auto r = con_rifiuti_spiegati(
        [&] {
            return disinstalla(
                b.copia.gioco(), [](const std::string&) {}, o);
        },
        [](const std::string&) {});
    ASSERT_TRUE(r);
    EXPECT_THAT(*r, HasSubstr("«" + sistema::percorso_utf8(rifiutato) + "»"));
    EXPECT_EQ(b.stato("steam"), "tradotti");
    EXPECT_EQ(b.disinstalla(), std::nullopt);
    EXPECT_EQ(b.stato("steam"), "originali");
}

}  // namespace
}  // namespace installer::prova
