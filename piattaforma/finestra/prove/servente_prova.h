// Ciò che le prove del servente della pagina nel browser condividono: un socket di prova
// verso il servente (sopra Asio, lo stesso su Linux e sotto wine), il codice di stato di
// una risposta, e un servente acceso con le richieste della pagina scritte a mano. Per le
// sole prove di servente_locale_test.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "piattaforma/finestra/servente_locale.h"

namespace finestra::prova {

using namespace std::chrono_literals;

// Un socket verso 127.0.0.1:porta (o un altro indirizzo, anche IPv6), chiuso alla fine.
class Presa {
  public:
    explicit Presa(std::uint16_t porta, const char* indirizzo = "127.0.0.1");
    bool collegata() const { return collegata_; }
    void manda(const std::string& s) { manda_tutto(s); }
    // Falso quando il servente ha chiuso prima di aver letto tutto.
    bool manda_tutto(const std::string& s);
    // Legge finché il testo ricevuto contiene `atteso` (vuoto: fino alla chiusura), al più
    // per `limite`; dà tutto ciò che è arrivato finora.
    std::string leggi_fino(const std::string& atteso = "", std::chrono::milliseconds limite = 5s);

  private:
    boost::asio::io_context contesto_;
    boost::asio::ip::tcp::socket socket_{contesto_};
    bool collegata_ = false;
    bool finita_ = false;  // il servente ha chiuso, o la connessione è caduta
    std::string ricevuto_;
};

// Il codice di stato di una risposta HTTP/1.1, o 0 quando non ce n'è.
int stato_http(const std::string& risposta);

// Gli indirizzi IPv4 di questa macchina (le sue interfacce), loopback compreso.
std::vector<std::string> indirizzi_ipv4_della_macchina();

// La memoria che il processo occupa adesso (residente; su Windows l'insieme di lavoro),
// in KiB; -1 quando non si sa.
long memoria_kib();

// Un servente acceso per ogni prova, con un ponte che conta le chiamate e risponde con
// l'operazione e gli argomenti.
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

}  // namespace finestra::prova
