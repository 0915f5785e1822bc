#include "piattaforma/sistema/istanza.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/cartelle.h"

namespace sistema {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Un'altra istanza si prova da un altro filo: su Windows il mutex di un filo che già lo
// tiene si riprende.
bool preso_da_un_altro_filo(const std::string& nome, milliseconds pazienza) {
    return std::async(std::launch::async,
                      [&] { return IstanzaUnica::prendi(nome, pazienza).has_value(); })
        .get();
}

class IstanzaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = cartella_temporanea("marvolen-istanza-");
        nome_ = "marvolen-prova-istanza-" + dir_.filename().string();
        for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"})
            salvate_.emplace_back(v, variabile_ambiente(v));
        imposta_variabile_ambiente("XDG_RUNTIME_DIR", (dir_ / "run").string());
        fs::create_directories(dir_ / "run");
    }
    void TearDown() override {
        for (const auto& [v, valore] : salvate_) imposta_variabile_ambiente(v, valore);
        rimuovi_albero(dir_, {});
    }
    fs::path dir_;
    std::string nome_;
    std::vector<std::pair<std::string, std::optional<std::string>>> salvate_;
};

TEST_F(IstanzaTest, UnaSolaAllaVoltaELaSuccessivaDopoLaFine) {
    {
        auto prima = IstanzaUnica::prendi(nome_, milliseconds(0));
        ASSERT_TRUE(prima.has_value());
        EXPECT_FALSE(preso_da_un_altro_filo(nome_, milliseconds(60)))
            << "la seconda istanza aspetta la sua pazienza e rinuncia";
        EXPECT_TRUE(preso_da_un_altro_filo(nome_ + "-altro", milliseconds(0)))
            << "un altro programma ha il suo segno";
    }
    EXPECT_TRUE(preso_da_un_altro_filo(nome_, milliseconds(0))) << "la prima ha lasciato il segno";
}

TEST_F(IstanzaTest, LaPazienzaAspettaLaFineDellaPrima) {
    auto prima = IstanzaUnica::prendi(nome_, milliseconds(0));
    ASSERT_TRUE(prima.has_value());
    auto dopo = std::async(std::launch::async, [&] {
        return IstanzaUnica::prendi(nome_, milliseconds(5000)).has_value();
    });
    std::this_thread::sleep_for(milliseconds(150));
    prima.reset();
    EXPECT_TRUE(dopo.get()) << "chi è avviato mentre la prima finisce (il riavvio) la segue";
}

#ifndef _WIN32
TEST_F(IstanzaTest, SenzaCartellaDiSessioneUnaCartellaPrivataNellaCache) {
    imposta_variabile_ambiente("XDG_RUNTIME_DIR", std::nullopt);
    imposta_variabile_ambiente("XDG_CACHE_HOME", (dir_ / "cache").string());
    auto prima = IstanzaUnica::prendi(nome_, milliseconds(0));
    ASSERT_TRUE(prima.has_value());
    const fs::path nostra = dir_ / "cache" / nome_;
    EXPECT_TRUE(fs::exists(nostra / "istanza.blocco"));
    EXPECT_EQ(fs::status(nostra).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(preso_da_un_altro_filo(nome_, milliseconds(0)));
    // Un valore relativo non vale: ~/.cache.
    imposta_variabile_ambiente("XDG_CACHE_HOME", "relativa");
    imposta_variabile_ambiente("HOME", (dir_ / "casa").string());
    EXPECT_TRUE(IstanzaUnica::prendi(nome_, milliseconds(0)).has_value());
    EXPECT_TRUE(fs::is_directory(dir_ / "casa" / ".cache" / nome_));
}
#endif

}  // namespace
}  // namespace sistema
