// La decisione del servente della pagina nel browser, senza socket: intestazioni scritte
// a mano, una tabella di casi.
#include "piattaforma/finestra/politica_servente.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace finestra {
namespace {

namespace http = boost::beast::http;

RegoleServente regole() {
    RegoleServente r;
    r.host_atteso = "127.0.0.1:4321";
    r.origine_attesa = "http://127.0.0.1:4321";
    r.nome_cookie = "marvolen_4321";
    r.sessione = std::string(64, 's');
    r.segreto_pagina = std::string(64, 'p');
    r.gettone = std::string(64, 'k');
    return r;
}

struct Caso {
    const char* nome;
    http::verb metodo;
    std::string bersaglio;
    std::vector<std::pair<std::string, std::string>> campi;
    Destinazione dove;
    unsigned stato;
};

IntestazioniRichiesta richiesta(const Caso& c) {
    IntestazioniRichiesta r;
    r.method(c.metodo);
    r.target(c.bersaglio);
    r.version(11);
    for (const auto& [nome, valore] : c.campi) r.insert(nome, valore);
    return r;
}

TEST(PoliticaServente, OgniRichiestaHaLaSuaDecisione) {
    const std::string k = std::string(64, 'k');
    const std::pair<std::string, std::string> host{"Host", "127.0.0.1:4321"};
    const std::pair<std::string, std::string> cookie{"Cookie",
                                                     "a=b; marvolen_4321=" + std::string(64, 's')};
    const std::pair<std::string, std::string> segreto{"X-Marvolen-Segreto", std::string(64, 'p')};
    const std::pair<std::string, std::string> origine{"Origin", "http://127.0.0.1:4321"};
    const std::pair<std::string, std::string> json{"Content-Type", "application/json"};
    using D = Destinazione;
    const auto G = http::verb::get;
    const auto P = http::verb::post;
    const Caso casi[] = {
        {"ingresso", G, "/?k=" + k, {host}, D::ingresso, 200},
        {"gettone sbagliato", G, "/?k=" + std::string(64, 'x'), {host}, D::rifiuto, 403},
        {"gettone corto", G, "/?k=" + k.substr(1), {host}, D::rifiuto, 403},
        {"ingresso con POST", P, "/?k=" + k, {host}, D::rifiuto, 403},
        {"pagina con il cookie", G, "/", {host, cookie}, D::pagina, 200},
        {"pagina senza cookie", G, "/", {host}, D::rifiuto, 403},
        {"cookie d'altra porta",
         G,
         "/",
         {host, {"Cookie", "marvolen_4322=" + std::string(64, 's')}},
         D::rifiuto,
         403},
        {"host sbagliato", G, "/", {{"Host", "localhost:4321"}, cookie}, D::rifiuto, 400},
        {"due host", G, "/", {host, host, cookie}, D::rifiuto, 400},
        {"nessun host", G, "/", {cookie}, D::rifiuto, 400},
        {"origine d'altra porta",
         G,
         "/",
         {host, cookie, {"Origin", "http://127.0.0.1:4322"}},
         D::rifiuto,
         403},
        {"altro cammino", G, "/index.html", {host, cookie}, D::rifiuto, 404},
        {"pagina in PUT", http::verb::put, "/", {host, cookie}, D::rifiuto, 405},
        {"eventi", G, "/eventi", {host, cookie, segreto}, D::eventi, 200},
        {"eventi con il solo cookie", G, "/eventi", {host, cookie}, D::rifiuto, 403},
        {"eventi con il segreto senza cookie", G, "/eventi", {host, segreto}, D::rifiuto, 403},
        {"eventi da un altro sito",
         G,
         "/eventi",
         {host, cookie, segreto, {"Sec-Fetch-Site", "same-site"}},
         D::rifiuto,
         403},
        {"ponte", P, "/ponte", {host, cookie, segreto, origine, json}, D::ponte, 200},
        {"ponte con parametri",
         P,
         "/ponte",
         {host, cookie, segreto, origine, {"Content-Type", "application/json; charset=utf-8"}},
         D::ponte,
         200},
        {"ponte con il solo cookie", P, "/ponte", {host, cookie, origine, json}, D::rifiuto, 403},
        {"ponte con un segreto sbagliato",
         P,
         "/ponte",
         {host, cookie, {"X-Marvolen-Segreto", std::string(64, 'q')}, origine, json},
         D::rifiuto,
         403},
        {"ponte senza Origin", P, "/ponte", {host, cookie, segreto, json}, D::rifiuto, 403},
        {"ponte application/jsonfoo",
         P,
         "/ponte",
         {host, cookie, segreto, origine, {"Content-Type", "application/jsonfoo"}},
         D::rifiuto,
         415},
        {"ponte text/plain",
         P,
         "/ponte",
         {host, cookie, segreto, origine, {"Content-Type", "text/plain"}},
         D::rifiuto,
         415},
        {"ponte con un corpo troppo grande",
         P,
         "/ponte",
         {host, cookie, segreto, origine, json, {"Content-Length", "65537"}},
         D::rifiuto,
         413},
        {"ponte con un corpo al limite",
         P,
         "/ponte",
         {host, cookie, segreto, origine, json, {"Content-Length", "65536"}},
         D::ponte,
         200},
        {"ponte in GET", G, "/ponte", {host, cookie, segreto, origine, json}, D::rifiuto, 405},
    };
    for (const Caso& c : casi) {
        const Decisione d = decidi_richiesta(richiesta(c), regole());
        EXPECT_EQ(d.dove, c.dove) << c.nome;
        EXPECT_EQ(d.stato_http, c.stato) << c.nome;
        if (d.dove == Destinazione::rifiuto) {
            EXPECT_FALSE(d.motivo.empty()) << c.nome;
        }
    }
}

TEST(PoliticaServente, IlGettoneValeUnaVoltaSola) {
    RegoleServente r = regole();
    r.gettone_usato = true;
    const Caso c{
        "", http::verb::get, "/?k=" + r.gettone, {{"Host", r.host_atteso}}, Destinazione::rifiuto,
        403};
    const Decisione d = decidi_richiesta(richiesta(c), r);
    EXPECT_EQ(d.dove, Destinazione::rifiuto);
    EXPECT_NE(d.motivo.find("già stato usato"), std::string::npos);
}

TEST(PoliticaServente, IlSegretoEntraNellaTestaDellaPagina) {
    const std::string s(64, 'a');
    const std::string meta = "<meta name=\"marvolen-segreto\" content=\"" + s + "\">";
    EXPECT_EQ(pagina_con_segreto("<!DOCTYPE html>\n<html><HEAD><title>x</title>", s),
              "<!DOCTYPE html>\n<html><HEAD>" + meta + "<title>x</title>");
    EXPECT_EQ(pagina_con_segreto("<!doctype html><title>x</title>", s),
              "<!doctype html>" + meta + "<title>x</title>");
    EXPECT_EQ(pagina_con_segreto("<p>x</p>", s), meta + "<p>x</p>");
}

}  // namespace
}  // namespace finestra
