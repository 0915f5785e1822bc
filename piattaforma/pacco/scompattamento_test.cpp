#include "piattaforma/pacco/scompattamento.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/prova_supporto.h"

namespace {

namespace fs = std::filesystem;
using pacco::IdentitaProcesso;

constexpr std::string_view PREFISSO = "prova-scompattamento-";

using sistema::prova::nomi_in;

class Scompattamento : public ::testing::Test {
  protected:
    void SetUp() override { base_ = sistema::cartella_temporanea("marvolen-scompattamento-"); }
    void TearDown() override { sistema::rimuovi_albero(base_, {}); }
    fs::path cartella(const std::string& nome) {
        fs::create_directories(base_ / nome / "ui");
        sistema::scrivi_file_nuovo(base_ / nome / "ui" / "index.html", binario::byte_di("x"));
        return base_ / nome;
    }
    fs::path base_;
};

TEST_F(Scompattamento, IlNomeDiceIlProcessoCheLoHaCreato) {
    const IdentitaProcesso p{4242, 987654321};
    const std::string nome = pacco::nome_cartella(PREFISSO, p, "0a1b2c3d");
    EXPECT_EQ(nome, "prova-scompattamento-4242-987654321-0a1b2c3d");
    const auto letto = pacco::processo_del_nome(PREFISSO, nome);
    ASSERT_TRUE(letto);
    EXPECT_EQ(letto->pid, 4242u);
    EXPECT_EQ(letto->inizio, 987654321u);
    for (const char* estraneo :
         {"prova-scompattamento-", "prova-scompattamento-12-34", "altro-1-2-0a1b2c3d",
          "prova-scompattamento-12-34-0A1B2C3D", "prova-scompattamento--34-0a1b2c3d",
          "prova-scompattamento-1x-34-0a1b2c3d", "prova-scompattamento-12-34-0a1b2c3d9"})
        EXPECT_FALSE(pacco::processo_del_nome(PREFISSO, estraneo)) << estraneo;
}

TEST_F(Scompattamento, QuestoProcessoEVivoUnoRiusatoOSparitoNo) {
    const IdentitaProcesso io = pacco::questo_processo();
    EXPECT_FALSE(pacco::processo_finito(io));
    EXPECT_TRUE(pacco::processo_finito({io.pid, io.inizio + 1}));  // il numero riusato
    EXPECT_TRUE(pacco::processo_finito({0x7ffffff0u, 1}));         // nessun processo così
}

TEST_F(Scompattamento, SiTolgonoSoloGliAvanziDeiProcessiFiniti) {
    const IdentitaProcesso io = pacco::questo_processo();
    const std::string vivo = pacco::nome_cartella(PREFISSO, io, "00000001");
    const std::string riusato = pacco::nome_cartella(PREFISSO, {io.pid, io.inizio + 1}, "00000002");
    const std::string sparito = pacco::nome_cartella(PREFISSO, {0x7ffffff0u, 1}, "00000003");
    cartella(vivo);
    cartella(riusato);
    cartella(sparito);
    cartella("prova-scompattamento-mia");  // non segue la forma: non è nostra
    cartella(pacco::nome_cartella("altro-", {0x7ffffff0u, 1}, "00000004"));  // altro prefisso
    // Un file con il nome di un avanzo non è una cartella: resta.
    const std::string file = pacco::nome_cartella(PREFISSO, {0x7ffffff0u, 1}, "00000005");
    sistema::scrivi_file_nuovo(base_ / file, binario::byte_di("x"));

    const auto tolti = pacco::togli_avanzi(base_, PREFISSO);
    EXPECT_EQ(tolti.size(), 2u);
    std::vector<std::string> attesi{vivo, "prova-scompattamento-mia", file,
                                    pacco::nome_cartella("altro-", {0x7ffffff0u, 1}, "00000004")};
    std::sort(attesi.begin(), attesi.end());
    EXPECT_EQ(nomi_in(base_), attesi);
    EXPECT_TRUE(pacco::togli_avanzi(base_ / "manca", PREFISSO).empty());
}

TEST_F(Scompattamento, LaCartellaNuovaTogliGliAvanziEVaViaAllaFine) {
    cartella(pacco::nome_cartella(PREFISSO, {0x7ffffff0u, 1}, "00000003"));
    fs::path p;
    {
        pacco::CartellaScompattamento c(PREFISSO, base_);
        p = c.percorso();
        EXPECT_EQ(nomi_in(base_), std::vector<std::string>{sistema::percorso_utf8(p.filename())});
        const auto chi = pacco::processo_del_nome(PREFISSO, sistema::percorso_utf8(p.filename()));
        ASSERT_TRUE(chi);
        EXPECT_EQ(chi->pid, pacco::questo_processo().pid);
#ifndef _WIN32
        // Solo il proprietario entra: altri utenti della macchina non leggono né cambiano i dati.
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
        fs::create_directories(p / "screen e video");
        sistema::scrivi_file_nuovo(p / "screen e video" / "header.jpg", binario::byte_di("x"));
        // Una seconda copia del programma che parte ora non tocca la cartella viva.
        pacco::CartellaScompattamento altra(PREFISSO, base_);
        EXPECT_TRUE(fs::exists(p / "screen e video" / "header.jpg"));
        EXPECT_EQ(altra.togli(), std::nullopt);
    }
    EXPECT_FALSE(fs::exists(p));
    EXPECT_TRUE(nomi_in(base_).empty());
}

TEST_F(Scompattamento, UnaCartellaTemporaneaInusabileEUnGuastoDelSistema) {
    sistema::scrivi_file_nuovo(base_ / "file", binario::byte_di("x"));
    for (const fs::path& b : {base_ / "manca", base_ / "file"})
        EXPECT_THROW(pacco::CartellaScompattamento(PREFISSO, b), sistema::ErroreSistema) << b;
}

}  // namespace
