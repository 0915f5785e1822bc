// Il servente della pagina nel browser visto da fuori, con richieste HTTP scritte a mano
// su un socket: chi non ha il segreto, chi arriva con un altro Host o da un'altra
// origine, le richieste troppo grandi o illeggibili, la seconda pagina, il registro dal
// vivo in ordine e dopo una ripresa, la fine quando la pagina manca. Le stesse prove su
// Linux e sotto wine; quelle sui programmi avviati sono in servente_locale_*_test.cpp.
#include "piattaforma/finestra/servente_locale.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "piattaforma/finestra/prove/servente_prova.h"

namespace finestra::prova {
namespace {

TEST_F(Servente, IlSegretoEUnGettoneDaUsareUnaVoltaPoiUnCookie) {
    EXPECT_EQ(gettone_.size(), 64u);  // 256 bit
    EXPECT_EQ(stato_http(get("/")), 403);
    EXPECT_EQ(stato_http(get("/?k=" + std::string(64, '0'))), 403);
    EXPECT_EQ(stato_http(get("/?k=")), 403);
    const std::string cookie = entra();
    ASSERT_FALSE(cookie.empty());
    // Il gettone non vale una seconda volta; il cookie sì, e uno sbagliato no.
    EXPECT_EQ(stato_http(get("/?k=" + gettone_)), 403);
    EXPECT_EQ(stato_http(get("/", "Cookie: " + cookie + "\r\n")), 200);
    const std::string sbagliato =
        cookie.substr(0, cookie.size() - 1) + (cookie.back() == 'a' ? "b" : "a");
    EXPECT_EQ(stato_http(get("/", "Cookie: " + sbagliato + "\r\n")), 403);

    // Senza il cookie giusto il ponte non parte.
    Presa eventi(porta_);
    const std::string pagina = apri_eventi(eventi, cookie);
    ASSERT_FALSE(pagina.empty());
    EXPECT_EQ(stato_http(post_ponte("", pagina)), 403);
    EXPECT_EQ(stato_http(post_ponte(sbagliato, pagina)), 403);
    EXPECT_EQ(stato_http(get("/eventi")), 403);
    EXPECT_EQ(chiamate_, 0);
    const std::string r = post_ponte(cookie, pagina);
    EXPECT_EQ(stato_http(r), 200);
    EXPECT_NE(r.find(R"({"ok":true,"valore":{"op":"info","args":[]}})"), std::string::npos) << r;
    EXPECT_EQ(chiamate_, 1);
}

TEST_F(Servente, HostOrigineEContestoSbagliatiSonoRifiutatiSenzaChiamareIlPonte) {
    const std::string cookie = entra();
    Presa eventi(porta_);
    const std::string pagina = apri_eventi(eventi, cookie);
    ASSERT_FALSE(pagina.empty());
    const std::string giusto = "Cookie: " + cookie + "\r\n";
    for (const std::string& host :
         {"localhost:" + std::to_string(porta_), std::string("127.0.0.1"),
          std::string("esempio.it"), "127.0.0.1:" + std::to_string(porta_ + 1), std::string("")}) {
        const std::string r = scambia("GET / HTTP/1.1\r\nHost: " + host + "\r\n" + giusto +
                                      "Connection: close\r\n\r\n");
        EXPECT_EQ(stato_http(r), 400) << host;
    }
    // Due Host, o nessuno.
    EXPECT_EQ(stato_http(scambia("GET / HTTP/1.1\r\nHost: " + host_ + "\r\nHost: esempio.it\r\n" +
                                 giusto + "Connection: close\r\n\r\n")),
              400);
    EXPECT_EQ(stato_http(scambia("GET / HTTP/1.1\r\n" + giusto + "Connection: close\r\n\r\n")),
              400);

    for (const std::string& origine :
         {std::string("http://esempio.it"), std::string("null"),
          "http://127.0.0.1:" + std::to_string(porta_ + 1),
          "http://localhost:" + std::to_string(porta_), "https://" + host_}) {
        const std::string r = post_ponte(cookie, pagina, R"({"id":1,"op":"info","args":[]})",
                                         "Origin: " + origine + "\r\n");
        EXPECT_EQ(stato_http(r), 403) << origine;
        EXPECT_EQ(stato_http(get("/", giusto + "Origin: " + origine + "\r\n")), 403) << origine;
    }
    // Il ponte vuole Origin, il tipo JSON e una richiesta della stessa origine.
    EXPECT_EQ(stato_http(scambia("POST /ponte HTTP/1.1\r\nHost: " + host_ + "\r\n" + giusto +
                                 "Content-Type: application/json\r\nX-Marvolen-Pagina: " + pagina +
                                 "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}")),
              403);
    const std::string testo =
        scambia("POST /ponte HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" + host_ + "\r\n" +
                giusto + "Content-Type: text/plain\r\nX-Marvolen-Pagina: " + pagina +
                "\r\nX-Marvolen-Segreto: " + segreto_ +
                "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(stato_http(testo), 415);
    EXPECT_EQ(stato_http(post_ponte(cookie, pagina, R"({"id":1,"op":"info","args":[]})",
                                    "Sec-Fetch-Site: cross-site\r\n")),
              403);
    EXPECT_EQ(chiamate_, 0);

    // Nessuna intestazione CORS, mai; incorniciare è vietato.
    const std::string r = get("/", giusto);
    EXPECT_EQ(r.find("Access-Control-"), std::string::npos);
    EXPECT_NE(r.find("X-Frame-Options: DENY"), std::string::npos);
    EXPECT_NE(r.find("Content-Security-Policy: frame-ancestors 'none'"), std::string::npos);
}

TEST_F(Servente, SoloLaPaginaEIlPonteNessunAltroFileNeMetodo) {
    const std::string giusto = "Cookie: " + entra() + "\r\n";
    for (const char* bersaglio :
         {"/index.html", "/../../etc/passwd", "/eventi/", "/ponte/x", "//", "/favicon.ico", "*"})
        EXPECT_EQ(stato_http(get(bersaglio, giusto)), 404) << bersaglio;
    EXPECT_EQ(stato_http(scambia("PUT / HTTP/1.1\r\nHost: " + host_ + "\r\n" + giusto +
                                 "Content-Length: 0\r\nConnection: close\r\n\r\n")),
              405);
    EXPECT_EQ(stato_http(get("/ponte", giusto + "X-Marvolen-Segreto: " + segreto_ + "\r\n")), 405);
    // Un'operazione che il ponte non ha, o un messaggio che non è una chiamata: 400.
    Presa eventi(porta_);
    const std::string pagina = apri_eventi(eventi, giusto.substr(8, giusto.size() - 10));
    EXPECT_EQ(stato_http(post_ponte(giusto.substr(8, giusto.size() - 10), pagina,
                                    R"({"id":1,"op":"cancella","args":[]})")),
              400);
    EXPECT_EQ(stato_http(post_ponte(giusto.substr(8, giusto.size() - 10), pagina, "non json")),
              400);
    EXPECT_EQ(chiamate_, 0);
}

TEST_F(Servente, RichiesteTroppoGrandiOIllegibiliHannoUn4xxEIlServenteContinua) {
    const std::string giusto = "Cookie: " + entra() + "\r\n";
    // Il ponte con tutto in regola, fino al corpo.
    const std::string ponte = "POST /ponte HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" +
                              host_ + "\r\n" + giusto + "X-Marvolen-Segreto: " + segreto_ +
                              "\r\nContent-Type: application/json\r\n";
    struct Caso {
        std::string richiesta;
        int stato;
    } casi[] = {
        {"GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Lunga: " + std::string(20000, 'a') +
             "\r\n\r\n",
         431},
        {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 431},
        {ponte + "Content-Length: 1000000\r\n\r\n" + std::string(70000, 'x'), 413},
        {ponte + "Transfer-Encoding: chunked\r\n\r\n10000\r\n" + std::string(65536, 'x') +
             "\r\n10000\r\n" + std::string(65536, 'x') + "\r\n0\r\n\r\n",
         413},
        {ponte + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Coda: " +
             std::string(20000, 'a') + "\r\n\r\n",
         431},
        {"SPAZZATURA\r\n\r\n", 400},
        {"GET / HTTP/9.9\r\nHost: " + host_ + "\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: -5\r\n\r\n", 400},
        {ponte + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(stato_http(scambia(c.richiesta)), c.stato) << c.richiesta.substr(0, 60);
        EXPECT_EQ(stato_http(get("/", giusto)), 200);
    }
    // Una connessione che non dice nulla non ferma le altre.
    Presa muta(porta_);
    EXPECT_EQ(stato_http(get("/", giusto)), 200);
}

TEST_F(Servente, NonSiRaggiungeDaAltriIndirizzi) {
    for (const std::string& indirizzo : indirizzi_ipv4_della_macchina()) {
        if (indirizzo == "127.0.0.1") continue;
        EXPECT_FALSE(Presa(porta_, indirizzo.c_str()).collegata()) << indirizzo;
    }
    // Anche 127.0.0.2, che è loopback ma non l'indirizzo del servente, e ::1.
    EXPECT_FALSE(Presa(porta_, "127.0.0.2").collegata());
    EXPECT_FALSE(Presa(porta_, "::1").collegata());
    EXPECT_TRUE(Presa(porta_).collegata());
}

TEST_F(Servente, LaSecondaPaginaPrendeIlPostoDellaPrimaChePiuNonChiama) {
    const std::string cookie = entra();
    Presa prima(porta_);
    const std::string numero_prima = apri_eventi(prima, cookie);
    ASSERT_FALSE(numero_prima.empty());
    EXPECT_EQ(stato_http(post_ponte(cookie, numero_prima)), 200);

    Presa seconda(porta_);
    const std::string numero_seconda = apri_eventi(seconda, cookie);
    ASSERT_FALSE(numero_seconda.empty());
    EXPECT_NE(numero_prima, numero_seconda);
    EXPECT_NE(prima.leggi_fino("event: sostituita").find("event: sostituita"), std::string::npos);
    const std::string r = post_ponte(cookie, numero_prima);
    EXPECT_EQ(stato_http(r), 409);
    EXPECT_EQ(chiamate_, 1);
    EXPECT_EQ(stato_http(post_ponte(cookie, numero_seconda)), 200);
    EXPECT_EQ(chiamate_, 2);
}

TEST_F(Servente, IlRegistroArrivaInOrdineAncheDopoUnaRipresaEUnaPaginaNuova) {
    const std::string cookie = entra();
    s_->aggiungi_riga("uno", std::nullopt);
    s_->aggiungi_riga("due \"è\"", std::string("err"));
    {
        Presa p(porta_);
        ASSERT_FALSE(apri_eventi(p, cookie).empty());
        std::thread([this] {
            for (int i = 3; i <= 50; ++i)
                s_->aggiungi_riga("riga " + std::to_string(i), std::nullopt);
        }).join();
        const std::string r = p.leggi_fino("\"riga 50\"");
        EXPECT_NE(r.find("id: 1\nevent: riga\ndata: {\"riga\":\"uno\",\"classe\":null}\n\n"),
                  std::string::npos);
        EXPECT_NE(r.find("id: 2\nevent: riga\ndata: {\"riga\":\"due "
                         "\\\"\\u00e8\\\"\",\"classe\":\"err\"}\n\n"),
                  std::string::npos)
            << r;
        std::size_t dove = 0;
        for (int i = 3; i <= 50; ++i) {
            const auto p_i = r.find("id: " + std::to_string(i) + "\n", dove);
            ASSERT_NE(p_i, std::string::npos) << i;
            dove = p_i;
        }
    }
    // La stessa pagina che riprende dopo la riga 48 riceve solo 49 e 50.
    {
        Presa p(porta_);
        ASSERT_FALSE(apri_eventi(p, cookie, "Last-Event-ID: 48\r\n").empty());
        const std::string r = p.leggi_fino("\"riga 50\"");
        EXPECT_EQ(r.find("id: 48\n"), std::string::npos);
        EXPECT_NE(r.find("id: 49\n"), std::string::npos);
    }
    // Una pagina nuova (ricaricata) le riceve tutte dalla prima.
    Presa p(porta_);
    ASSERT_FALSE(apri_eventi(p, cookie).empty());
    const std::string r = p.leggi_fino("\"riga 50\"");
    EXPECT_NE(r.find("id: 1\n"), std::string::npos);
}

TEST_F(Servente, FinisceQuandoLaPaginaManca_OQuandoSiFerma) {
    const std::string cookie = entra();
    {
        Presa p(porta_);
        ASSERT_FALSE(apri_eventi(p, cookie).empty());
    }
    // La chiusura si scopre al battito successivo; poi 300 ms di assenza.
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(s_->aspetta_fine(), Fine::pagina_chiusa);
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 10s);

    s_->ferma();
    EXPECT_EQ(s_->aspetta_fine(), Fine::interrotto);
}

// Chi ha preso il cookie (un browser lo manda anche a una pagina di un'altra porta di
// 127.0.0.1) e ripete una chiamata non ottiene nulla: né il segreto, né gli eventi, né il
// ponte.
TEST_F(Servente, UnaChiamataRipetutaConIlSoloCookieERifiutata) {
    const std::string cookie = entra();
    ASSERT_EQ(segreto_.size(), 64u);
    Presa eventi(porta_);
    const std::string pagina = apri_eventi(eventi, cookie);
    ASSERT_FALSE(pagina.empty());
    const std::string vero = segreto_;

    // Ricaricare "/" con il solo cookie dà la pagina, ma non il segreto.
    const std::string ricarica = get("/", "Cookie: " + cookie + "\r\n");
    EXPECT_EQ(stato_http(ricarica), 200);
    EXPECT_EQ(ricarica.find("marvolen-segreto"), std::string::npos);
    EXPECT_EQ(ricarica.find(vero), std::string::npos);
    EXPECT_EQ(ricarica.find("Set-Cookie"), std::string::npos);

    for (const std::string& segreto : {std::string(""), std::string(64, '0'), vero.substr(1)}) {
        segreto_ = segreto;
        EXPECT_EQ(stato_http(post_ponte(cookie, pagina)), 403) << segreto;
        Presa altra(porta_);
        EXPECT_TRUE(apri_eventi(altra, cookie).empty()) << segreto;
    }
    // La stessa chiamata, intestazione per intestazione, senza X-Marvolen-Segreto.
    const std::string corpo = R"({"id":1,"op":"info","args":[]})";
    EXPECT_EQ(stato_http(scambia("POST /ponte HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" +
                                 host_ + "\r\nCookie: " + cookie +
                                 "\r\nContent-Type: application/json\r\nX-Marvolen-Pagina: " +
                                 pagina + "\r\nContent-Length: " + std::to_string(corpo.size()) +
                                 "\r\nConnection: close\r\n\r\n" + corpo)),
              403);
    EXPECT_EQ(chiamate_, 0);
    segreto_ = vero;
    EXPECT_EQ(stato_http(post_ponte(cookie, pagina)), 200);
    EXPECT_EQ(chiamate_, 1);
}

TEST_F(Servente, IlTipoDelPonteEsattamenteApplicationJson) {
    const std::string cookie = entra();
    Presa eventi(porta_);
    const std::string pagina = apri_eventi(eventi, cookie);
    ASSERT_FALSE(pagina.empty());
    for (const char* tipo : {"application/jsonfoo", "application/json-seq", "text/json"}) {
        const std::string corpo = R"({"id":1,"op":"info","args":[]})";
        const std::string r =
            scambia("POST /ponte HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" + host_ +
                    "\r\nCookie: " + cookie + "\r\nContent-Type: " + tipo +
                    "\r\nX-Marvolen-Pagina: " + pagina + "\r\nX-Marvolen-Segreto: " + segreto_ +
                    "\r\nContent-Length: " + std::to_string(corpo.size()) +
                    "\r\nConnection: close\r\n\r\n" + corpo);
        EXPECT_EQ(stato_http(r), 415) << tipo;
    }
    EXPECT_EQ(chiamate_, 0);
    EXPECT_EQ(stato_http(post_ponte(cookie, pagina, R"({"id":1,"op":"info","args":[]})",
                                    "X-Altro: application/json; charset=utf-8\r\n")),
              200);
}

// Quattro connessioni mandano ciascuna un pezzo con un'estensione di 256 MiB, con e senza
// la sessione: il servente smette di leggere al tetto di ciascuna e la memoria non cresce.
TEST_F(Servente, LaMemoriaRestaLimitataSottoUnEstensioneEnorme) {
    const std::string cookie = entra();
    const long prima = memoria_kib();
    ASSERT_GT(prima, 0);
    const std::string blocco(1 << 20, 'e');
    std::vector<std::thread> attacchi;
    std::atomic<int> rifiutati{0};
    for (int i = 0; i < 4; ++i) {
        attacchi.emplace_back([&, i] {
            Presa p(porta_);
            const std::string credenziali =
                i % 2 == 0 ? "Cookie: " + cookie + "\r\nX-Marvolen-Segreto: " + segreto_ + "\r\n"
                           : std::string();
            p.manda("POST /ponte HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" + host_ +
                    "\r\n" + credenziali +
                    "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2;x=");
            for (int mib = 0; mib < 256; ++mib)
                if (!p.manda_tutto(blocco)) break;
            const int stato = stato_http(p.leggi_fino());
            if (stato == 431 || stato == 403 || stato == 0) ++rifiutati;
        });
    }
    for (auto& t : attacchi) t.join();
    EXPECT_EQ(rifiutati, 4);
    EXPECT_LT(memoria_kib() - prima, 32 * 1024) << "KiB prima: " << prima;
    EXPECT_EQ(chiamate_, 0);
}

// 40 connessioni senza sessione aperte e mute: la pagina entra, apre il flusso e chiama il
// ponte in pochi secondi, e quelle mute se ne vanno da sole.
TEST_F(Servente, LaPaginaRispondeMentreQuarantaConnessioniMuteAspettano) {
    std::vector<std::unique_ptr<Presa>> mute;
    for (int i = 0; i < 40; ++i) mute.push_back(std::make_unique<Presa>(porta_));
    const auto inizio = std::chrono::steady_clock::now();
    const std::string cookie = entra();
    Presa eventi(porta_);
    const std::string pagina = apri_eventi(eventi, cookie);
    ASSERT_FALSE(pagina.empty());
    EXPECT_EQ(stato_http(post_ponte(cookie, pagina)), 200);
    // Ben prima dei 10 s che una connessione della pagina avrebbe per parlare.
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 6s);
    // Le mute: chiuse dal servente (lette fino alla fine, senza risposta) entro pochi secondi.
    for (auto& m : mute) EXPECT_EQ(m->leggi_fino("", 8s), "");
}

TEST(ServenteAttesa, UnaPaginaCheNonVieneMaiFaFinireIlServente) {
    OpzioniServente o;
    o.html = "<!DOCTYPE html>";
    o.attesa_prima_pagina = 300ms;
    ServenteLocale s(std::move(o));
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.aspetta_pagina(100ms));
    EXPECT_EQ(s.aspetta_fine(), Fine::pagina_mai_venuta);
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 5s);
}

}  // namespace
}  // namespace finestra::prova