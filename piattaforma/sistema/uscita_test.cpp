#include "piattaforma/sistema/uscita.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/prova_supporto.h"

namespace {

using sistema::DeviaUscita;

struct Raccolta {
    std::vector<std::string> scritture;
    DeviaUscita::Destinazione destinazione() {
        return [this](std::string_view t) { scritture.emplace_back(t); };
    }
};

TEST(Uscita, LaDeviazioneRiceveOgniScritturaInteraEPoiRipristina) {
    Raccolta fuori;
    DeviaUscita esterna(fuori.destinazione());
    {
        Raccolta dentro;
        DeviaUscita via(dentro.destinazione());
        sistema::stampa("città è");
        sistema::scrivi("senza a capo");
        sistema::scrivi("");
        sistema::stampa("");
        EXPECT_EQ(dentro.scritture, (std::vector<std::string>{"città è\n", "senza a capo", "\n"}));
    }
    sistema::stampa("dopo");
    EXPECT_EQ(fuori.scritture, std::vector<std::string>{"dopo\n"});
}

TEST(Uscita, LeDeviazioniAnnidateSiRipristinanoAncheFuoriOrdine) {
    Raccolta fondo, a, b;
    DeviaUscita base(fondo.destinazione());
    auto prima = std::make_unique<DeviaUscita>(a.destinazione());
    auto seconda = std::make_unique<DeviaUscita>(b.destinazione());
    sistema::stampa("1");
    prima.reset();  // non è in cima: la cima resta la seconda
    sistema::stampa("2");
    seconda.reset();
    sistema::stampa("3");
    EXPECT_EQ(a.scritture, std::vector<std::string>{});
    EXPECT_EQ(b.scritture, (std::vector<std::string>{"1\n", "2\n"}));
    EXPECT_EQ(fondo.scritture, std::vector<std::string>{"3\n"});
}

TEST(Uscita, UnFlussoPuoEssereLaDestinazione) {
    std::ostringstream flusso;
    {
        DeviaUscita via(flusso);
        sistema::stampa("riga uno");
        sistema::scrivi("due");
    }
    EXPECT_EQ(flusso.str(), "riga uno\ndue");
}

TEST(Uscita, UnGuastoDellaDestinazioneVieneIngoiato) {
    Raccolta fondo;
    DeviaUscita base(fondo.destinazione());
    int chiamate = 0;
    {
        DeviaUscita via([&](std::string_view) {
            ++chiamate;
            throw std::runtime_error("destinazione rotta");
        });
        EXPECT_NO_THROW(sistema::stampa("una"));
        EXPECT_NO_THROW(sistema::scrivi("due"));
    }
    // Un flusso il cui buffer rifiuta ogni scrittura e che lancia appena fallisce.
    struct BufferRotto : std::streambuf {
        int_type overflow(int_type) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    } buffer;
    std::ostream rotto(&buffer);
    rotto.exceptions(std::ios::badbit | std::ios::failbit);
    {
        DeviaUscita via(rotto);
        EXPECT_NO_THROW(sistema::stampa("tre"));
    }
    sistema::stampa("quattro");
    EXPECT_EQ(chiamate, 2);
    EXPECT_EQ(fondo.scritture, std::vector<std::string>{"quattro\n"});
}

TEST(Uscita, UnaDestinazioneCheStampaNonRicadeSuSeStessa) {
    std::vector<std::string> ricevute;
    DeviaUscita via([&](std::string_view t) {
        ricevute.emplace_back(t);
        // Va all'uscita vera, non di nuovo qui: niente ricorsione né stallo.
        sistema::stampa("eco dalla destinazione");
    });
    sistema::stampa("originale");
    EXPECT_EQ(ricevute, std::vector<std::string>{"originale\n"});
}

TEST(Uscita, DeviareEStampareDaPiuFiliNonSpezzaLeRighe) {
    constexpr int RIGHE = 2000;
    std::vector<std::string> tutte;
    DeviaUscita base([&](std::string_view t) { tutte.emplace_back(t); });
    std::atomic<bool> finito{false};
    std::thread scrittore([&] {
        for (int i = 0; i < RIGHE; ++i) sistema::stampa("riga-" + std::to_string(i) + "-fine");
        finito = true;
    });
    // Mentre l'altro filo stampa, le deviazioni vanno e vengono.
    while (!finito) {
        DeviaUscita breve([&](std::string_view t) { tutte.emplace_back(t); });
        std::this_thread::yield();
    }
    scrittore.join();
    ASSERT_EQ(tutte.size(), static_cast<std::size_t>(RIGHE));
    std::set<std::string> viste(tutte.begin(), tutte.end());
    EXPECT_EQ(viste.size(), tutte.size());
    for (int i = 0; i < RIGHE; ++i)
        EXPECT_TRUE(viste.count("riga-" + std::to_string(i) + "-fine\n")) << i;
}

// Il programma scrittore_prova stampa su un tubo e su un file: i byte UTF-8 arrivano
// invariati (anche i byte non validi), la riga deviata non esce, stampa_originale sì.
TEST(Uscita, SuTuboEFileIByteUtf8PassanoInvariati) {
    const auto programma = sistema::cartella_programma() / SCRITTORE_PROVA;
    const auto cartella = sistema::cartella_temporanea("marvolen-uscita-");
    const auto esito = sistema::prova::esegui(programma, cartella / "errore.txt");
    sistema::rimuovi_albero(cartella, {});
    EXPECT_EQ(esito.stato, 0);
    EXPECT_EQ(esito.uscita,
              "città: «è» — ✓ 😀\n"
              "senza a capo|\xff\xfe\n"
              "originale: ò\n"
              "fine\n");
    EXPECT_EQ(esito.errore, "errore: è «x»\n");
}

}  // namespace
