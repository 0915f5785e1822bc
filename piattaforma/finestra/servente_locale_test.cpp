// Il servente della pagina nel browser visto da fuori, con richieste HTTP scritte a mano
// su un socket: chi non ha il segreto, chi arriva con un altro Host o da un'altra
// origine, le richieste troppo grandi o illeggibili, la seconda pagina, il registro dal
// vivo in ordine e dopo una ripresa, la fine quando la pagina manca.
#include "piattaforma/finestra/servente_locale.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "piattaforma/finestra/desktop.h"

namespace finestra {
namespace {

using namespace std::chrono_literals;

// Un socket verso 127.0.0.1:porta (o un altro indirizzo IPv4), chiuso alla fine.
class Presa {
  public:
    explicit Presa(std::uint16_t porta, const char* indirizzo = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(porta);
        ::inet_pton(AF_INET, indirizzo, &a.sin_addr);
        collegata_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Presa() { ::close(fd_); }
    bool collegata() const { return collegata_; }
    void manda(const std::string& s) { manda_tutto(s); }
    // Falso quando il servente ha chiuso prima di aver letto tutto.
    bool manda_tutto(const std::string& s) {
        std::size_t fatti = 0;
        while (fatti < s.size()) {
            const ssize_t n = ::send(fd_, s.data() + fatti, s.size() - fatti, MSG_NOSIGNAL);
            if (n <= 0) return false;
            fatti += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Legge finché il testo ricevuto contiene `atteso` (vuoto: fino alla chiusura), al più
    // per `limite`.
    std::string leggi_fino(const std::string& atteso = "", std::chrono::milliseconds limite = 5s) {
        const auto fine = std::chrono::steady_clock::now() + limite;
        while (atteso.empty() || ricevuto_.find(atteso) == std::string::npos) {
            const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(
                fine - std::chrono::steady_clock::now());
            if (resto.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(resto.count())) <= 0) break;
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) break;
            ricevuto_.append(b, static_cast<std::size_t>(n));
        }
        return ricevuto_;
    }

  private:
    int fd_ = -1;
    bool collegata_ = false;
    std::string ricevuto_;
};

int stato_http(const std::string& risposta) {
    std::smatch m;
    if (!std::regex_search(risposta, m, std::regex("^HTTP/1\\.1 (\\d{3})"))) return 0;
    return std::stoi(m[1]);
}

class Servente : public ::testing::Test {
  protected:
    void SetUp() override {
        OpzioniServente o;
        o.html = "<!DOCTYPE html><title>pagina</title>";
        o.operazioni = {"info", "esegui"};
        o.ponte = [this](const std::string& op, const std::string& args) {
            ++chiamate_;
            return "{\"op\":\"" + op + "\",\"args\":" + args + "}";
        };
        o.assenza_massima = 300ms;
        s_ = std::make_unique<ServenteLocale>(std::move(o));
        porta_ = s_->porta();
        host_ = "127.0.0.1:" + std::to_string(porta_);
        gettone_ = s_->indirizzo().substr(s_->indirizzo().find("?k=") + 3);
    }

    std::string scambia(const std::string& richiesta) {
        Presa p(porta_);
        p.manda(richiesta);
        return p.leggi_fino();
    }
    // La prima richiesta con il gettone: dà il cookie di sessione e, nella pagina, il
    // segreto della pagina (in segreto_).
    std::string entra() {
        const std::string r = scambia("GET /?k=" + gettone_ + " HTTP/1.1\r\nHost: " + host_ +
                                      "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(stato_http(r), 200) << r;
        std::smatch ms;
        EXPECT_TRUE(std::regex_search(
            r, ms, std::regex("<meta name=\"marvolen-segreto\" content=\"([0-9a-f]{64})\">")))
            << r;
        if (ms.size() > 1) segreto_ = ms[1].str();
        std::smatch m;
        EXPECT_TRUE(std::regex_search(
            r, m,
            std::regex("Set-Cookie: (marvolen_\\d+=[0-9a-f]+); Path=/; HttpOnly; SameSite=Strict")))
            << r;
        return m.size() > 1 ? m[1].str() : std::string();
    }
    std::string get(const std::string& bersaglio, const std::string& altre = "") {
        return scambia("GET " + bersaglio + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + altre +
                       "Connection: close\r\n\r\n");
    }
    std::string post_ponte(const std::string& cookie, const std::string& pagina,
                           const std::string& corpo = R"({"id":1,"op":"info","args":[]})",
                           const std::string& altre = "") {
        return scambia("POST /ponte HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" + host_ +
                       "\r\nCookie: " + cookie +
                       "\r\nContent-Type: application/json\r\nX-Marvolen-Pagina: " + pagina +
                       "\r\nX-Marvolen-Segreto: " + segreto_ + "\r\n" + altre + "Content-Length: " +
                       std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo);
    }
    // Apre il flusso degli eventi e dà il numero della pagina.
    std::string apri_eventi(Presa& p, const std::string& cookie, const std::string& altre = "") {
        p.manda("GET /eventi HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie +
                "\r\nX-Marvolen-Segreto: " + segreto_ + "\r\n" + altre + "\r\n");
        const std::string r = p.leggi_fino("\n\n", 5s);
        std::smatch m;
        if (!std::regex_search(r, m, std::regex("event: pagina\ndata: \\{\"pagina\":(\\d+)"))) {
            const std::string altro = p.leggi_fino("}\n\n", 5s);
            if (!std::regex_search(altro, m,
                                   std::regex("event: pagina\ndata: \\{\"pagina\":(\\d+)")))
                return {};
        }
        return m[1].str();
    }

    std::unique_ptr<ServenteLocale> s_;
    std::uint16_t porta_ = 0;
    std::string host_;
    std::string gettone_;
    std::string segreto_;
    std::atomic<int> chiamate_{0};
};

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
    ifaddrs* lista = nullptr;
    ASSERT_EQ(::getifaddrs(&lista), 0);
    int provati = 0;
    for (ifaddrs* i = lista; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char testo[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, testo,
                    sizeof testo);
        if (std::string(testo) == "127.0.0.1") continue;
        EXPECT_FALSE(Presa(porta_, testo).collegata()) << testo;
        ++provati;
    }
    ::freeifaddrs(lista);
    // Anche 127.0.0.2, che è loopback ma non l'indirizzo del servente, e ::1.
    EXPECT_FALSE(Presa(porta_, "127.0.0.2").collegata());
    const int fd6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd6 >= 0) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(porta_);
        a.sin6_addr = in6addr_loopback;
        EXPECT_NE(::connect(fd6, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd6);
    }
    EXPECT_TRUE(Presa(porta_).collegata());
    (void)provati;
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

// La memoria del processo (VmRSS di /proc/self/status), in KiB.
long memoria_kib() {
    std::ifstream f("/proc/self/status");
    for (std::string riga; std::getline(f, riga);)
        if (riga.rfind("VmRSS:", 0) == 0) return std::stol(riga.substr(6));
    return -1;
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

// Nessun socket del servente passa a un programma avviato: i socket sono chiusi
// all'esecuzione, e il "browser" parte con i soli flussi standard.
TEST_F(Servente, IlBrowserNonTieneNessunSocketDelServente) {
    const std::string cookie = entra();
    Presa eventi(porta_);
    ASSERT_FALSE(apri_eventi(eventi, cookie).empty());
    Presa muta(porta_);
    std::this_thread::sleep_for(100ms);

    int socket_del_servente = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0 ||
            a.sin_family != AF_INET || ntohs(a.sin_port) != porta_)
            continue;
        ++socket_del_servente;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descrittore " << fd;
    }
    EXPECT_GE(socket_del_servente, 3);  // la porta e due connessioni

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("browser-fd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto browser = dir / "browser";
    {
        std::ofstream f(browser);
        // exec: una redirezione che la shell non deve ricordare in un descrittore suo.
        f << "#!/bin/sh\nexec > \"" << (dir / "fd.tmp").string() << "\"\nls -l /proc/$$/fd\nmv \""
          << (dir / "fd.tmp").string() << "\" \"" << (dir / "fd").string() << "\"\n";
    }
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    const char* prima = std::getenv("BROWSER");
    const std::string browser_prima = prima ? prima : "";
    ::setenv("BROWSER", browser.c_str(), 1);
    EXPECT_TRUE(apri_nel_browser_utente("http://127.0.0.1:1/").has_value());
    if (prima)
        ::setenv("BROWSER", browser_prima.c_str(), 1);
    else
        ::unsetenv("BROWSER");
    for (int i = 0; i < 100 && !std::filesystem::exists(dir / "fd"); ++i)
        std::this_thread::sleep_for(50ms);
    std::ifstream f(dir / "fd");
    std::stringstream elenco;
    elenco << f.rdbuf();
    EXPECT_FALSE(elenco.str().empty());
    EXPECT_EQ(elenco.str().find("socket:"), std::string::npos) << elenco.str();
    // Oltre ai flussi standard, solo il copione che la shell stessa apre.
    std::istringstream righe(elenco.str());
    for (std::string r; std::getline(righe, r);) {
        std::smatch m;
        if (!std::regex_search(r, m, std::regex(" (\\d+) -> (.*)$"))) continue;
        if (std::stoi(m[1]) > 2) {
            EXPECT_EQ(m[2].str(), browser.string()) << elenco.str();
        }
    }
    std::filesystem::remove_all(dir);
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
}  // namespace finestra
