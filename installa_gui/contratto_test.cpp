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

// Il lato tipizzato servito attraverso la tabella in C: la situazione come JSON, e
// installa e disinstalla che mandano l'avanzamento e, per ultimo, il genere del rifiuto.
int situazione_c(const marvolen_chiamata_tipizzata* c) {
    return ponte_c::servi(c, std::function<std::optional<Fatto>(const Cartella&)>(
                                 [](const Cartella& g) -> std::optional<Fatto> {
                                     if (!g) return std::nullopt;
                                     Fatto f = Fatto::object();
                                     f["edizione"] = "originale";
                                     f["occupata"] = *g == "occupata";
                                     f["versione_pacchetto"] = "1.2";
                                     return f;
                                 }));
}
int installa_t(const marvolen_chiamata_tipizzata* c) {
    return ponte_c::servi(c,
                          std::function<Risposta(const Cartella&, Avvisi&, const Fatti&)>(
                              [](const Cartella& g, Avvisi& a, const Fatti& fatti) -> Risposta {
                                  a.push_back("avviso tipizzato");
                                  for (int i = 0; i <= 2; ++i)
                                      fatti({{"fase", "scrittura"}, {"fatti", i}, {"totale", 2}});
                                  if (g == "rompi") throw std::length_error("troppo lungo");
                                  fatti({{"rifiuto", g ? "inglese_cambiato" : "nessuno"}});
                                  return g ? Risposta("rifiuto " + *g) : Risposta();
                              }));
}
int disinstalla_t(const marvolen_chiamata_tipizzata* c) {
    return ponte_c::servi(c, std::function<Risposta(const Cartella&, const Fatti&)>(
                                 [](const Cartella&, const Fatti& fatti) -> Risposta {
                                     fatti({{"rifiuto", "occupato"}});
                                     return Risposta("occupata");
                                 }));
}

TEST(Contratto, IlLatoTipizzatoPortaSituazioneAvanzamentoEGenere) {
    const marvolen_tipizzate tipizzate{MARVOLEN_TIPIZZATE_VERSIONE, sizeof(marvolen_tipizzate),
                                       situazione_c, installa_t, disinstalla_t};
    const marvolen_adattatore_c tabella{MARVOLEN_ADATTATORE_VERSIONE,
                                        sizeof(marvolen_adattatore_c),
                                        nullptr,
                                        nullptr,
                                        installa_c,
                                        disinstalla_c,
                                        nullptr,
                                        &tipizzate};
    const Adattatore a = ponte_c::importa(&tabella);
    ASSERT_TRUE(a.tipizzato());
    EXPECT_EQ(a.situazione(std::nullopt), std::nullopt);
    const auto sit = a.situazione(std::string("occupata"));
    ASSERT_TRUE(sit);
    EXPECT_EQ(sit->dump(),
              R"({"edizione":"originale","occupata":true,"versione_pacchetto":"1.2"})");

    std::vector<Fatto> visti;
    const Fatti raccogli = [&](const Fatto& f) { visti.push_back(f); };
    Avvisi avvisi;
    EXPECT_EQ(a.installa_tipizzata(std::string("città"), avvisi, raccogli), "rifiuto città");
    EXPECT_EQ(avvisi, Avvisi{"avviso tipizzato"});
    ASSERT_EQ(visti.size(), 4u);
    EXPECT_EQ(visti[0].dump(), R"({"fase":"scrittura","fatti":0,"totale":2})");
    EXPECT_EQ(visti[2].dump(), R"({"fase":"scrittura","fatti":2,"totale":2})");
    EXPECT_EQ(visti[3].dump(), R"({"rifiuto":"inglese_cambiato"})");
    // Un guasto rinasce com'è, dopo i fatti mandati prima; senza chi li raccoglie, niente.
    visti.clear();
    EXPECT_THROW(a.installa_tipizzata(std::string("rompi"), avvisi, raccogli), GuastoAdattatore);
    EXPECT_EQ(visti.size(), 3u);
    EXPECT_EQ(a.installa_tipizzata(std::nullopt, avvisi, Fatti()), std::nullopt);
    visti.clear();
    EXPECT_EQ(a.disinstalla_tipizzata(std::string("x"), raccogli), "occupata");
    ASSERT_EQ(visti.size(), 1u);
    EXPECT_EQ(visti[0]["rifiuto"], "occupato");

    // Le operazioni di base restano quelle della tabella.
    EXPECT_EQ(a.installa(std::string("y"), avvisi), "rifiuto y");

    // Senza il lato tipizzato la tabella vale ancora, e l'Adattatore non è tipizzato: una
    // tabella più corta (di prima del lato), un puntatore nullo, un lato di un'altra
    // versione o più corto del suo.
    marvolen_adattatore_c corta = tabella;
    corta.dimensione = static_cast<std::uint32_t>(offsetof(marvolen_adattatore_c, tipizzate));
    marvolen_adattatore_c senza = tabella;
    senza.tipizzate = nullptr;
    marvolen_tipizzate altra = tipizzate;
    altra.versione = MARVOLEN_TIPIZZATE_VERSIONE + 1;
    marvolen_adattatore_c di_altra = tabella;
    di_altra.tipizzate = &altra;
    marvolen_tipizzate monca = tipizzate;
    monca.dimensione = static_cast<std::uint32_t>(offsetof(marvolen_tipizzate, disinstalla));
    marvolen_adattatore_c con_monca = tabella;
    con_monca.tipizzate = &monca;
    for (const marvolen_adattatore_c* t : {&corta, &senza, &di_altra, &con_monca}) {
        const Adattatore b = ponte_c::importa(t);
        EXPECT_FALSE(b.tipizzato());
        EXPECT_FALSE(b.situazione);
        EXPECT_EQ(b.installa(std::string("z"), avvisi), "rifiuto z");
    }

    // Una chiamata tipizzata più corta della sua parte di base si ferma senza toccare niente.
    marvolen_chiamata_tipizzata breve{};
    breve.dimensione = 4;
    EXPECT_EQ(installa_t(&breve), MARVOLEN_INTERROTTA);
    EXPECT_EQ(installa_t(nullptr), MARVOLEN_INTERROTTA);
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
