#include "piattaforma/finestra/prove/servente_prova.h"

#include <boost/asio/write.hpp>

namespace finestra::prova {

namespace net = boost::asio;

Presa::Presa(std::uint16_t porta, const char* indirizzo) {
    boost::system::error_code ec;
    const auto a = net::ip::make_address(indirizzo, ec);
    if (ec) return;
    socket_.connect({a, porta}, ec);
    collegata_ = !ec;
}

bool Presa::manda_tutto(const std::string& s) {
    boost::system::error_code ec;
    net::write(socket_, net::buffer(s), ec);
    return !ec;
}

// Ogni lettura è asincrona e gira al più per il tempo che resta: allo scadere si annulla
// e si aspetta che finisca, perché scrive in variabili di questa funzione. Dopo la fine
// della connessione non si legge più: Asio non ridice la fine a una lettura nuova.
std::string Presa::leggi_fino(const std::string& atteso, std::chrono::milliseconds limite) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!finita_ && (atteso.empty() || ricevuto_.find(atteso) == std::string::npos)) {
        const auto resto = fine - std::chrono::steady_clock::now();
        if (resto <= std::chrono::steady_clock::duration::zero()) break;
        char b[4096];
        boost::system::error_code esito = net::error::would_block;
        std::size_t letti = 0;
        socket_.async_read_some(net::buffer(b), [&](boost::system::error_code ec, std::size_t n) {
            esito = ec;
            letti = n;
        });
        contesto_.restart();
        contesto_.run_for(resto);
        if (esito == net::error::would_block) {
            boost::system::error_code ignora;
            socket_.cancel(ignora);
            contesto_.restart();
            contesto_.run();
        }
        ricevuto_.append(b, letti);
        if (esito) {
            finita_ = esito != net::error::operation_aborted;
            break;
        }
    }
    return ricevuto_;
}

int stato_http(const std::string& risposta) {
    std::smatch m;
    if (!std::regex_search(risposta, m, std::regex("^HTTP/1\\.1 (\\d{3})"))) return 0;
    return std::stoi(m[1]);
}

}  // namespace finestra::prova
