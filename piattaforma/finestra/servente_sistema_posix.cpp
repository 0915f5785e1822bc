// Il servente della pagina nel browser su POSIX: getrandom, socket chiusi all'esecuzione
// (SOCK_CLOEXEC, accept4), poll, e Ctrl+C e SIGTERM attraverso un tubo.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "piattaforma/finestra/servente_sistema.h"
#include "piattaforma/sistema/errore_sistema.h"

namespace finestra::sistema_servente {

void riempi_casuale(unsigned char* dove, std::size_t quanti) {
    std::size_t letti = 0;
    while (letti < quanti) {
        const ssize_t n = ::getrandom(dove + letti, quanti - letti, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            sistema::lancia(std::error_code(errno, std::system_category()),
                            "non riesco a leggere la fonte casuale del sistema:", "getrandom");
        }
        letti += static_cast<std::size_t>(n);
    }
}

// Chiusa all'esecuzione fin dalla nascita: fra socket() e un fcntl() successivo un altro
// filo potrebbe avviare un programma che la eredita. Non bloccante: accept dopo poll non
// resta appeso se il browser ha già rinunciato alla connessione (il socket accettato
// nasce bloccante, come Asio se lo aspetta).
Presa apri_porta_locale() {
    auto guasto = [](int errore) {
        sistema::lancia(std::error_code(errore, std::system_category()),
                        "non riesco ad aprire una porta su", "127.0.0.1");
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) guasto(errno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        const int errore = errno;
        ::close(fd);
        guasto(errore);
    }
    return fd;
}

std::uint16_t porta_di(Presa ascolto) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (::getsockname(ascolto, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        sistema::lancia(std::error_code(errno, std::system_category()),
                        "non riesco a leggere la porta aperta su", "127.0.0.1");
    return ntohs(a.sin_port);
}

std::optional<Presa> accetta_entro(Presa ascolto, std::chrono::milliseconds attesa) {
    pollfd p{ascolto, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(attesa.count())) <= 0) return std::nullopt;
    const int nuovo = ::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC);
    if (nuovo < 0) return std::nullopt;
    return nuovo;
}

void interrompi(Presa p) {
    ::shutdown(p, SHUT_RDWR);
}

void chiudi(Presa p) {
    ::close(p);
}

namespace {

// Il gestore scrive un byte in un tubo; un filo lo legge e chiama chi ha preso Ctrl+C.
// SA_RESETHAND rimette il comportamento solito, così un secondo Ctrl+C chiude il processo.
int tubo_segnali[2] = {-1, -1};

extern "C" void su_segnale(int) {
    const char c = 's';
    const ssize_t scritti = ::write(tubo_segnali[1], &c, 1);
    (void)scritti;
}

class PresaSegnali final : public PresaCtrlC {
  public:
    explicit PresaSegnali(std::function<void()> su_interruzione) {
        // Prima il filo: se non parte, nessun gestore resta a inghiottire Ctrl+C.
        filo_ = std::thread([f = std::move(su_interruzione)] {
            char c = 0;
            while (::read(tubo_segnali[0], &c, 1) < 0 && errno == EINTR) {
            }
            if (c == 's') f();
        });
        struct sigaction a {};
        a.sa_handler = su_segnale;
        sigemptyset(&a.sa_mask);
        a.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(SIGINT, &a, &vecchio_int_);
        ::sigaction(SIGTERM, &a, &vecchio_term_);
    }
    ~PresaSegnali() override {
        ::sigaction(SIGINT, &vecchio_int_, nullptr);
        ::sigaction(SIGTERM, &vecchio_term_, nullptr);
        // Un byte che non è un segnale fa finire il filo.
        const char c = 'f';
        const ssize_t scritti = ::write(tubo_segnali[1], &c, 1);
        (void)scritti;
        if (filo_.joinable()) filo_.join();
        ::close(tubo_segnali[0]);
        ::close(tubo_segnali[1]);
        tubo_segnali[0] = tubo_segnali[1] = -1;
    }

  private:
    struct sigaction vecchio_int_ {};
    struct sigaction vecchio_term_ {};
    std::thread filo_;
};

}  // namespace

std::unique_ptr<PresaCtrlC> prendi_ctrl_c(std::function<void()> su_interruzione) {
    if (::pipe2(tubo_segnali, O_CLOEXEC) != 0) return nullptr;
    try {
        return std::make_unique<PresaSegnali>(std::move(su_interruzione));
    } catch (...) {
        ::close(tubo_segnali[0]);
        ::close(tubo_segnali[1]);
        tubo_segnali[0] = tubo_segnali[1] = -1;
        return nullptr;
    }
}

}  // namespace finestra::sistema_servente
