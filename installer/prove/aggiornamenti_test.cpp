// Il negozio aggiorna (o rimette a posto) il gioco dopo l'installazione: nessuna sequenza di
// Installa, Reinstalla e Togli la traduzione rimette file più vecchi; lo stato smette di dire
// che la traduzione c'è. E i casi di disco che la disinstallazione deve riconoscere: una
// copia di sicurezza troncata, un marcatore illeggibile, i temporanei di un'esecuzione
// finita accanto a quelli di una viva e a quelli dell'utente.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/cartella_dati.h"
#include "installer/diagnosi.h"
#include "installer/disinstalla.h"
#include "installer/installa.h"
#include "installer/pacchetto.h"
#include "installer/prove/pacchetto_vero.h"
#include "installer/provenienza.h"
#include "piattaforma/sistema/file.h"

namespace installer::prova {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using Impronte = std::map<std::string, std::optional<std::string>>;

const std::string GIA_INGLESE =
    "Il gioco e' gia' in inglese: dopo l'installazione il negozio lo ha aggiornato o rimesso a "
    "posto, quindi non c'e' niente da rimettere. Ho tolto il registro d'installazione e 3 copie "
    "di sicurezza, che non servono piu'.";
const std::string GIA_ORIGINALI =
    "I file del gioco sono gia' gli originali inglesi: non c'e' niente da rimettere. Ho tolto 3 "
    "copie di sicurezza e il registro d'installazione rimasti.";

// Il negozio mette i contenitori della sua versione: quelli della copia `nuova` (tutti o
// solo quelli nominati).
void aggiorna(const Banco& b, const fucina::prova::CopiaProva& nuova,
              const std::vector<std::string>& quali = {"sharedassets0.assets", "level0",
                                                       "resources.assets"}) {
    for (const auto& n : quali) sistema::copia_con_metadati(nuova.dati() / n, b.dati() / n);
}

bool nessuna_traccia(const fs::path& dati) {
    return !fs::exists(dati / std::string(MARCATORE)) &&
           impronte_file(dati, std::string(SUFFISSO)) ==
               Impronte{{"level0", std::nullopt},
                        {"resources.assets", std::nullopt},
                        {"sharedassets0.assets", std::nullopt}} &&
           avanzi(dati).empty();
}

Quadro quadro(const Banco& b) {
    return classifica(b.dati(), diagnosi(b.dati(), b.pacchetto), b.pacchetto);
}

// Aggiornamento completo a un'altra versione inglese (un altro seme della fucina): la
// disinstallazione non rimette la versione vecchia, l'installazione rifiuta (l'inglese è
// cambiato) e toglie marcatore e copie; nessun passo dopo rimette file vecchi.
TEST(Aggiornamenti, AggiornamentoCompletoNonTornaMaiIndietro) {
    const auto nuova = fucina::prova::CopiaProva::nuova(fucina::Edizione::steam, "piccola", 7);
    const Impronte aggiornati = impronte_file(nuova.dati());
    for (const bool prima_installa : {false, true}) {
        SCOPED_TRACE(prima_installa ? "Installa dopo l'aggiornamento" : "Togli la traduzione");
        Banco b;
        ASSERT_EQ(b.installa(), std::nullopt);
        aggiorna(b, nuova);
        ASSERT_NE(aggiornati, b.originali);
        EXPECT_EQ(quadro(b).situazione, Situazione::inglese);
        if (prima_installa) {
            EXPECT_THAT(b.installa().value_or(""),
                        StartsWith("il testo inglese di questa copia non e' quello da cui abbiamo "
                                   "tradotto:"));
            EXPECT_TRUE(nessuna_traccia(b.dati()));
            EXPECT_EQ(b.installa().value_or("").substr(0, 30), "il testo inglese di questa cop");
            EXPECT_EQ(b.disinstalla(), "la traduzione non risulta installata qui.");
        } else {
            ASSERT_EQ(b.disinstalla(), std::nullopt);
            EXPECT_THAT(b.righe, ElementsAre(GIA_INGLESE));
            EXPECT_TRUE(nessuna_traccia(b.dati()));
            EXPECT_THAT(b.installa().value_or(""), StartsWith("il testo inglese di questa copia"));
        }
        EXPECT_EQ(impronte_file(b.dati()), aggiornati);
        EXPECT_TRUE(nessuna_traccia(b.dati()));
    }
}

// Un'interruzione a metà della disinstallazione, poi un aggiornamento del negozio prima della
// prossima esecuzione: il giornale non rimette la versione vecchia.
TEST(Aggiornamenti, GiornaleRimastoPrimaDiUnAggiornamento) {
    const auto nuova = fucina::prova::CopiaProva::nuova(fucina::Edizione::steam, "piccola", 7);
    for (const bool tutto : {true, false}) {
        SCOPED_TRACE(tutto ? "aggiornamento completo" : "aggiornamento a meta'");
        Banco b;
        ASSERT_EQ(b.installa(), std::nullopt);
        // Il giornale che la disinstallazione scrive prima di rimettere le copie, e il
        // primo contenitore già rimesso.
        ordered_json g = {{"giornale", 1}, {"operazione", "disinstalla"}};
        for (const auto& [n, h] : impronte_file(b.dati())) g["prima"][n] = *h;
        for (const auto& [n, h] : b.originali) g["dopo"][n] = *h;
        g["originali"] = g["dopo"];
        sistema::scrivi_file_atomico(b.dati() / "_it_giornale.json", binario::byte_di(g.dump()));
        sistema::copia_con_metadati(b.dati() / "sharedassets0.assets.en.bak",
                                    b.dati() / "sharedassets0.assets");
        if (tutto)
            aggiorna(b, nuova);
        else
            aggiorna(b, nuova, {"level0"});
        const Impronte prima = impronte_file(b.dati());
        const auto r = b.disinstalla();
        EXPECT_EQ(impronte_file(b.dati()), prima);
        if (tutto) {
            EXPECT_EQ(r, std::nullopt);
            EXPECT_EQ(b.righe.back(), GIA_INGLESE);
            EXPECT_TRUE(nessuna_traccia(b.dati()));
        } else {
            EXPECT_THAT(r.value_or(""), HasSubstr("aggiornato solo in parte (level0)"));
            EXPECT_TRUE(fs::exists(b.dati() / "_it_giornale.json"));
        }
    }
}

// Un aggiornamento a metà: né la disinstallazione né l'installazione toccano qualcosa, e
// il testo dice quali file e che cosa fare. Dopo la verifica dei file del negozio (tutti
// e tre della sua versione) la disinstallazione finisce.
TEST(Aggiornamenti, AggiornamentoAMetaNonToccaNiente) {
    const auto nuova = fucina::prova::CopiaProva::nuova(fucina::Edizione::steam, "piccola", 7);
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    aggiorna(b, nuova, {"level0"});
    const Impronte prima = impronte_file(b.dati());
    const Impronte copie = impronte_file(b.dati(), std::string(SUFFISSO));
    const std::string atteso =
        "il gioco e' stato aggiornato solo in parte: sharedassets0.assets e resources.assets "
        "portano ancora la traduzione, level0 no. Non tocco niente, per non mescolare due versioni "
        "del "
        "gioco. Fai verificare i file del gioco al negozio (Steam: Proprieta' > File installati "
        "> Verifica l'integrita' dei file; Epic: Gestisci > Verifica), poi riprova.";
    EXPECT_EQ(b.disinstalla(), atteso);
    EXPECT_EQ(b.installa(), atteso);
    EXPECT_EQ(impronte_file(b.dati()), prima);
    EXPECT_EQ(impronte_file(b.dati(), std::string(SUFFISSO)), copie);
    EXPECT_TRUE(fs::exists(b.dati() / std::string(MARCATORE)));
    EXPECT_THAT(avanzi(b.dati()), IsEmpty());

    // La verifica dei file del negozio rimette la sua versione intera.
    aggiorna(b, nuova);
    ASSERT_EQ(b.disinstalla(), std::nullopt);
    EXPECT_THAT(b.righe, ElementsAre(GIA_INGLESE));
    EXPECT_EQ(impronte_file(b.dati()), impronte_file(nuova.dati()));
    EXPECT_TRUE(nessuna_traccia(b.dati()));
}

// La verifica dei file del negozio senza aggiornamento: tornano gli stessi originali.
// La disinstallazione lo riconosce e pulisce; l'installazione ricostruisce da capo.
TEST(Aggiornamenti, VerificaDeiFileDelNegozio) {
    const auto intatta = fucina::prova::CopiaProva::nuova(fucina::Edizione::steam, "piccola");
    {
        Banco b;
        ASSERT_EQ(b.installa(), std::nullopt);
        aggiorna(b, intatta);
        ASSERT_EQ(b.disinstalla(), std::nullopt);
        EXPECT_THAT(b.righe, ElementsAre(GIA_ORIGINALI));
        EXPECT_EQ(b.stato("steam"), "originali");
        EXPECT_TRUE(nessuna_traccia(b.dati()));
    }
    {
        Banco b;
        ASSERT_EQ(b.installa(), std::nullopt);
        aggiorna(b, intatta);
        ASSERT_EQ(b.installa(), std::nullopt);
        EXPECT_EQ(b.stato("steam"), "tradotti");
        ASSERT_EQ(b.disinstalla(), std::nullopt);
        EXPECT_EQ(b.stato("steam"), "originali");
        EXPECT_TRUE(nessuna_traccia(b.dati()));
    }
}

// Una copia di sicurezza troncata non si rimette: il gioco resta tradotto e intero.
TEST(Aggiornamenti, CopiaTroncataNonSiRimette) {
    Banco b;
    ASSERT_EQ(b.installa(), std::nullopt);
    const fs::path copia = b.dati() / "level0.en.bak";
    fs::resize_file(copia, fs::file_size(copia) / 2);
    const Impronte prima = impronte_file(b.dati());
    EXPECT_THAT(b.disinstalla().value_or(""),
                StartsWith("la copia di sicurezza level0.en.bak non e' quella dell'originale"));
    EXPECT_EQ(impronte_file(b.dati()), prima);
    EXPECT_EQ(b.stato("steam"), "tradotti con copie di sicurezza sbagliate");
    EXPECT_THAT(avanzi(b.dati()), IsEmpty());
}

// Un marcatore illeggibile: con i file della traduzione conosciuta si disinstalla; con
// file che nessuno riconosce (un aggiornamento) non si tocca niente.
TEST(Aggiornamenti, MarcatoreIllegibile) {
    {
        Banco b;
        ASSERT_EQ(b.installa(), std::nullopt);
        sistema::scrivi_file_atomico(b.dati() / std::string(MARCATORE), binario::byte_di("{rotto"));
        ASSERT_EQ(b.disinstalla(), std::nullopt);
        EXPECT_EQ(b.stato("steam"), "originali");
        EXPECT_TRUE(nessuna_traccia(b.dati()));
    }
    {
        const auto nuova = fucina::prova::CopiaProva::nuova(fucina::Edizione::steam, "piccola", 7);
        Banco b;
        ASSERT_EQ(b.installa(), std::nullopt);
        sistema::scrivi_file_atomico(b.dati() / std::string(MARCATORE), binario::byte_di("{rotto"));
        aggiorna(b, nuova);
        EXPECT_THAT(b.disinstalla().value_or(""),
                    StartsWith("il registro d'installazione non si legge e i file del gioco non "
                               "hanno impronte che conosco"));
        EXPECT_EQ(impronte_file(b.dati()), impronte_file(nuova.dati()));
        EXPECT_EQ(impronte_file(b.dati(), std::string(SUFFISSO)), b.originali);
    }
}

// I temporanei: quelli di un processo finito si tolgono; quelli di un processo vivo, quelli
// dell'utente con un nome simile e una cartella con il nostro nome restano.
TEST(Aggiornamenti, TemporaneiDiUnaEsecuzioneFinita) {
    Banco b;
    const auto segno_temporanei = [](const pacco::IdentitaProcesso& p) {
        return pacco::nome_cartella(PREFISSO_ACCANTO, p, "");
    };
    const auto io = pacco::questo_processo();
    const pacco::IdentitaProcesso morto{io.pid, io.inizio + 1};  // lo stesso numero, un altro avvio
    const std::string vivo_nome = "level0." + segno_temporanei(io) + "0123abcd.tmp";
    const std::vector<std::string> morti = {
        "level0." + segno_temporanei(morto) + "0123abcd.tmp",
        "_it_giornale.json." + segno_temporanei(morto) + "89abcdef.tmp",
        "resources.assets.en.tmp." + segno_temporanei(morto) + "00000000.tmp",
    };
    const std::vector<std::string> restano = {
        vivo_nome,
        "level0.0123abcd.tmp",                                     // senza segno
        "mio.level0." + segno_temporanei(morto) + "0123abcd.tmp",  // un altro nome
        "level0." + segno_temporanei(morto) + "4567CDEF.tmp",      // cifre maiuscole
        "level0." + segno_temporanei(morto) + "0123abc.tmp",       // sette cifre
    };
    for (const auto& n : morti) sistema::scrivi_file_atomico(b.dati() / n, binario::byte_di("x"));
    for (const auto& n : restano) sistema::scrivi_file_atomico(b.dati() / n, binario::byte_di("x"));
    const std::string cartella = "sharedassets0.assets." + segno_temporanei(morto) + "11111111.tmp";
    fs::create_directory(b.dati() / cartella);

    EXPECT_EQ(cartella_dati::interpreta(vivo_nome)->processo->pid, io.pid);
    EXPECT_EQ(cartella_dati::interpreta(restano[1]), std::nullopt);
    ASSERT_EQ(b.installa(), std::nullopt);
    EXPECT_THAT(b.righe, ::testing::Contains(
                             "Ho tolto 3 file temporanei lasciati da un'esecuzione interrotta."));
    for (const auto& n : morti) EXPECT_FALSE(fs::exists(b.dati() / n)) << n;
    for (const auto& n : restano) EXPECT_TRUE(fs::exists(b.dati() / n)) << n;
    EXPECT_TRUE(fs::is_directory(b.dati() / cartella));
}

// Un temporaneo dal nome fisso che è una cartella non l'ha fatto il motore: rifiuto in
// italiano, niente toccato; tolta la cartella, l'installazione riesce.
TEST(Aggiornamenti, CartellaColNomeDiUnTemporaneo) {
    Banco b;
    fs::create_directories(b.dati() / "level0.it.tmp" / "dentro");
    const std::string atteso =
        "nella cartella dei dati del gioco c'e' una cartella con il nome di un mio file di lavoro "
        "(level0.it.tmp): non l'ho fatta io e non la tolgo. Spostala altrove e riprova.";
    EXPECT_EQ(b.installa(), atteso);
    EXPECT_EQ(b.disinstalla(), atteso);
    EXPECT_TRUE(fs::exists(b.dati() / "level0.it.tmp" / "dentro"));
    EXPECT_EQ(b.stato("steam"), "originali");
    fs::remove_all(b.dati() / "level0.it.tmp");
    EXPECT_EQ(b.installa(), std::nullopt);
}

}  // namespace
}  // namespace installer::prova
