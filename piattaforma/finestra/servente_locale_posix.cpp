// Il servente della pagina nel browser: la porta, i segreti, Ctrl+C e la fine. Le
// connessioni sono in servente_connessioni_posix.cpp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

#include "piattaforma/finestra/servente_locale_interno.h"
#include "piattaforma/sistema/errore_sistema.h"

namespace finestra {
namespace {

// ---------------------------------------------------------------------------
// Ctrl+C: il gestore scrive un byte in un tubo; un filo lo legge e ferma il servente.
// SA_RESETHAND rimette il comportamento solito, così un secondo Ctrl+C chiude il processo.

int tubo_segnali[2] = {-1, -1};

// A signal handler may call write but may not lock a mutex or notify a condition variable, so it
// sends one byte and leaves the rest to the thread started in the constructor.
extern "C" void su_segnale(int) {
    const char c = 's';
    const ssize_t scritti = ::write(tubo_segnali[1], &c, 1);
    (void)scritti;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string segreto_esadecimale(std::size_t byte) {
    std::string grezzo(byte, '\0');
    std::size_t letti = 0;
    // getrandom may return fewer bytes than asked, or be interrupted by a signal. If 20 of 32
    // arrive, the next call asks for 12 at offset 20; EINTR retries without moving letti. Zero
    // bytes asked gives an empty string.
    while (letti < byte) {
        const ssize_t n = ::getrandom(grezzo.data() + letti, byte - letti, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            sistema::lancia(std::error_code(errno, std::system_category()),
                            "non riesco a leggere la fonte casuale del sistema:", "getrandom");
        }
        letti += static_cast<std::size_t>(n);
    }
    static constexpr char CIFRE[] = "0123456789abcdef";
    std::string r;
    r.reserve(byte * 2);
    // Both digits are written even for small values, 0x0b giving "0b", so the result is exactly
    // twice as long as the input.
    for (unsigned char b : grezzo) {
        r.push_back(CIFRE[b >> 4]);
        r.push_back(CIFRE[b & 0xf]);
    }
    return r;
}

namespace {

// La porta in ascolto su 127.0.0.1, chiusa all'esecuzione fin dalla nascita: fra socket()
// e un fcntl() successivo un altro filo potrebbe avviare un programma che la eredita.
std::unique_ptr<tcp::acceptor> apri_porta(net::io_context& contesto) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The steps after each check rely on this not returning: it reports the failure by throwing.
    auto guasto = [](int errore) {
        sistema::lancia(std::error_code(errore, std::system_category()),
                        "non riesco ad aprire una porta su", "127.0.0.1");
    };
    if (fd < 0) guasto(errno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port; the constructor reads the chosen one back with
    // local_endpoint.
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        // Saved before close, which may overwrite errno and hide the real cause.
        const int errore = errno;
        ::close(fd);
        guasto(errore);
    }
    auto accettore = std::make_unique<tcp::acceptor>(contesto);
    boost::system::error_code ec;
    // On success the acceptor owns fd and will close it; on failure fd still belongs to this
    // function, which closes it by hand.
    accettore->assign(tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        guasto(ec.value());
    }
    return accettore;
}

}  // namespace

std::string indirizzo_senza_gettone(std::uint16_t porta) {
    return "http://127.0.0.1:" + std::to_string(porta) + "/";
}

ServenteLocale::ServenteLocale(OpzioniServente opzioni) : s_(std::make_shared<Stato>()) {
    s_->opzioni = std::move(opzioni);
    auto& r = s_->regole;
    r.gettone = segreto_esadecimale(32);
    r.sessione = segreto_esadecimale(32);
    r.segreto_pagina = segreto_esadecimale(32);
    s_->accettore = apri_porta(s_->contesto_accettore);
    s_->porta = s_->accettore->local_endpoint().port();
    r.host_atteso = "127.0.0.1:" + std::to_string(s_->porta);
    r.origine_attesa = "http://" + r.host_atteso;
    r.nome_cookie = "marvolen_" + std::to_string(s_->porta);
    s_->avvio = Orologio::now();

    // If the pipe cannot be made the server still starts, and Ctrl+C keeps its usual effect. The
    // pipe must exist before the handlers are installed, since su_segnale writes to it; O_CLOEXEC
    // keeps it out of launched programs.
    if (s_->opzioni.ferma_con_ctrl_c && ::pipe2(tubo_segnali, O_CLOEXEC) == 0) {
        struct sigaction a {};
        a.sa_handler = su_segnale;
        sigemptyset(&a.sa_mask);
        // SA_RESTART lets many system calls interrupted by the signal resume instead of failing
        // with EINTR in whichever thread received it.
        a.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(SIGINT, &a, &s_->vecchio_int);
        ::sigaction(SIGTERM, &a, &s_->vecchio_term);
        // Tells the destructor that there are old handlers to restore, a pipe to close and a
        // thread to join.
        s_->segnali_presi = true;
        // Waits for a single byte and then ends: 's' from the handler marks the server as
        // interrupted, 'f' from the destructor just lets the thread finish. If the read fails for
        // another reason, c stays 0 and nothing is marked.
        s_->filo_segnali = std::thread([s = s_] {
            char c = 0;
            while (::read(tubo_segnali[0], &c, 1) < 0 && errno == EINTR) {
            }
            if (c == 's') {
                {
                    std::lock_guard<std::mutex> l(s->serratura);
                    s->interrotto = true;
                }
                s->segnale.notify_all();
            }
        });
    }
    s_->filo_accettore = std::thread([s = s_] { accetta_connessioni(s); });
}

// The order matters: chiuso is set and open sockets are shut down under one lock, then the
// accepting thread is joined so no new connection appears, and only then are the remaining ones
// awaited.
ServenteLocale::~ServenteLocale() {
    {
        std::lock_guard<std::mutex> l(s_->serratura);
        s_->chiuso = true;
        // Le letture e le scritture in corso finiscono subito con un errore.
        for (int fd : s_->descrittori) ::shutdown(fd, SHUT_RDWR);
    }
    s_->segnale.notify_all();
    if (s_->filo_accettore.joinable()) s_->filo_accettore.join();
    {
        std::unique_lock<std::mutex> l(s_->serratura);
        // The wait is bounded, so a connection busy with a long call can delay destruction by
        // about 3 seconds at most here.
        s_->segnale.wait_for(l, std::chrono::seconds(3), [&] { return s_->connessioni == 0; });
    }
    // The old handlers come back before the pipe is closed, so a later signal does not make
    // su_segnale write to a closed or reused descriptor.
    if (s_->segnali_presi) {
        ::sigaction(SIGINT, &s_->vecchio_int, nullptr);
        ::sigaction(SIGTERM, &s_->vecchio_term, nullptr);
        // Wakes the reader if no signal ever came. If it has already read 's' and ended, this byte
        // stays unread and the join returns at once.
        const char c = 'f';
        const ssize_t scritti = ::write(tubo_segnali[1], &c, 1);
        (void)scritti;
        if (s_->filo_segnali.joinable()) s_->filo_segnali.join();
        ::close(tubo_segnali[0]);
        ::close(tubo_segnali[1]);
        tubo_segnali[0] = tubo_segnali[1] = -1;
    }
    // The overload taking an error code does not throw, as a destructor must not.
    boost::system::error_code ignora;
    s_->accettore->close(ignora);
}

std::uint16_t ServenteLocale::porta() const {
    return s_->porta;
}

std::string ServenteLocale::indirizzo() const {
    return indirizzo_senza_gettone(s_->porta) + "?k=" + s_->regole.gettone;
}

void ServenteLocale::aggiungi_riga(const std::string& riga,
                                   const std::optional<std::string>& classe) {
    try {
        // The ordered type keeps "riga" before "classe", and a missing class becomes null:
        // {"riga":"uno","classe":null}.
        nlohmann::ordered_json j = {
            {"riga", riga},
            {"classe", classe ? nlohmann::ordered_json(*classe) : nlohmann::ordered_json()}};
        std::string testo = j.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
        {
            std::lock_guard<std::mutex> l(s_->serratura);
            s_->righe.push_back({s_->prossima_riga++, std::move(testo)});
            while (s_->righe.size() > RIGHE_TENUTE) s_->righe.pop_front();
        }
        s_->segnale.notify_all();
    } catch (...) {
    }
}

Fine ServenteLocale::aspetta_fine() {
    std::unique_lock<std::mutex> l(s_->serratura);
    for (;;) {
        // Checked first, so a stop wins even when a page deadline has also passed.
        if (s_->interrotto) return Fine::interrotto;
        const auto adesso = Orologio::now();
        // An absence shorter than assenza_massima does not end the wait: with the default 8 s, a
        // stream that reopens after 3 s, as on a reload, makes flussi nonzero again.
        if (s_->pagina_venuta && s_->flussi == 0 &&
            adesso - s_->addio >= s_->opzioni.assenza_massima)
            return Fine::pagina_chiusa;
        if (!s_->pagina_venuta && adesso - s_->avvio >= s_->opzioni.attesa_prima_pagina)
            return Fine::pagina_mai_venuta;
        s_->segnale.wait_for(l, std::chrono::milliseconds(200));
    }
}

bool ServenteLocale::aspetta_pagina(std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> l(s_->serratura);
    // The condition is tested again at each wake, so log lines, which notify the same variable, do
    // not end the wait early.
    s_->segnale.wait_for(l, limite, [&] { return s_->regole.gettone_usato || s_->interrotto; });
    return s_->regole.gettone_usato;
}

bool ServenteLocale::fermato() const {
    std::lock_guard<std::mutex> l(s_->serratura);
    return s_->interrotto;
}

void ServenteLocale::ferma() {
    {
        // Set under the lock, so a waiter cannot test the flag, miss this change and then sleep
        // through the notification.
        std::lock_guard<std::mutex> l(s_->serratura);
        s_->interrotto = true;
    }
    s_->segnale.notify_all();
}

}  // namespace finestra
