#include "installa_gui/contratto.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "installa_gui/ponte_c.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/uscita.h"

namespace installa_gui {
namespace {

TEST(Contratto, TipoEResocontoDiUnGuasto) {
    EXPECT_EQ(tipo_guasto(ErroreValore("x")), "ErroreValore");
    EXPECT_EQ(tipo_guasto(GuastoAdattatore("sistema::ErroreSistema", "m", "r")),
              "sistema::ErroreSistema");
    std::exception_ptr annidato;
    try {
        try {
            throw std::out_of_range("indice 9");
        } catch (...) {
            std::throw_with_nested(ErroreValore("lettura fallita"));
        }
    } catch (...) {
        annidato = std::current_exception();
    }
    EXPECT_EQ(resoconto_guasto(annidato),
              "ErroreValore: lettura fallita\ncausato da std::out_of_range: indice 9");
    EXPECT_EQ(resoconto_guasto(std::make_exception_ptr(42)), "interruzione senza descrizione");
    EXPECT_EQ(resoconto_guasto(std::make_exception_ptr(GuastoAdattatore("t", "m", "tutto"))),
              "tutto");
}

// Un adattatore "remoto" servito attraverso la tabella in C dentro lo stesso processo.
// (Il racconto sull'uscita attraversa il confine solo fra due copie della libreria di
// sistema: lo prova l'adattatore caricato da una libreria dinamica, nelle prove della
// finestra.)
Risposta installa_remoto(const Cartella& g, Avvisi& a) {
    a.push_back("prima del guasto");
    sistema::stampa("racconto");
    if (g == "rompi") throw std::length_error("troppo lungo");
    if (g == "ferma") throw 3.5;
    return g ? Risposta("rifiuto " + *g) : Risposta();
}

int installa_c(const marvolen_chiamata* c) {
    return ponte_c::servi(c, std::function<Risposta(const Cartella&, Avvisi&)>(installa_remoto));
}
int disinstalla_c(const marvolen_chiamata* c) {
    return ponte_c::servi(
        c, std::function<Risposta(const Cartella&)>([](const Cartella&) { return Risposta(); }));
}

TEST(Contratto, IlConfineInCPortaRisposteAvvisiUsciteEGuasti) {
    const marvolen_adattatore_c tabella{MARVOLEN_ADATTATORE_VERSIONE,
                                        sizeof(marvolen_adattatore_c),
                                        nullptr,
                                        nullptr,
                                        installa_c,
                                        disinstalla_c,
                                        installa_c,
                                        nullptr};
    const Adattatore a = ponte_c::importa(&tabella);
    EXPECT_FALSE(a.trova_gioco);
    EXPECT_FALSE(a.controlla_gioco);
    Avvisi di_diritti;
    EXPECT_EQ(a.controlla_diritti(std::string("città"), di_diritti), "rifiuto città");

    // Una tabella di prima di controlla_diritti, più corta, vale ancora senza di lei.
    marvolen_adattatore_c prima = tabella;
    prima.dimensione =
        static_cast<std::uint32_t>(offsetof(marvolen_adattatore_c, controlla_diritti));
    EXPECT_FALSE(ponte_c::importa(&prima).controlla_diritti);

    Avvisi avvisi{"vecchio"};
    EXPECT_EQ(a.installa(std::string("città"), avvisi), "rifiuto città");
    EXPECT_EQ(a.installa(std::nullopt, avvisi), std::nullopt);
    try {
        a.installa(std::string("rompi"), avvisi);
        ADD_FAILURE();
    } catch (const GuastoAdattatore& g) {
        EXPECT_EQ(g.tipo(), "std::length_error");
        EXPECT_STREQ(g.what(), "troppo lungo");
        EXPECT_EQ(g.resoconto(), "std::length_error: troppo lungo");
    }
    EXPECT_THROW(a.installa(std::string("ferma"), avvisi), InterruzioneAdattatore);
    EXPECT_EQ(avvisi.size(), 5u);  // anche quelli aggiunti prima di un guasto
    EXPECT_EQ(a.disinstalla(std::string("x")), std::nullopt);
}

TEST(Contratto, UnaTabellaInservibileERifiutata) {
    EXPECT_THROW(ponte_c::importa(nullptr), ErroreValore);
    const marvolen_adattatore_c vecchia{MARVOLEN_ADATTATORE_VERSIONE + 1,
                                        sizeof(marvolen_adattatore_c),
                                        nullptr,
                                        nullptr,
                                        installa_c,
                                        disinstalla_c,
                                        nullptr,
                                        nullptr};
    EXPECT_THROW(ponte_c::importa(&vecchia), ErroreValore);
    const marvolen_adattatore_c corta{MARVOLEN_ADATTATORE_VERSIONE,
                                      8,
                                      nullptr,
                                      nullptr,
                                      installa_c,
                                      disinstalla_c,
                                      nullptr,
                                      nullptr};
    EXPECT_THROW(ponte_c::importa(&corta), ErroreValore);
    const marvolen_adattatore_c monca{MARVOLEN_ADATTATORE_VERSIONE,
                                      sizeof(marvolen_adattatore_c),
                                      nullptr,
                                      nullptr,
                                      installa_c,
                                      nullptr,
                                      nullptr,
                                      nullptr};
    EXPECT_THROW(ponte_c::importa(&monca), ErroreValore);
}

}  // namespace
}  // namespace installa_gui
