// Il servente della pagina nel browser su Windows: BCryptGenRandom, socket di Winsock mai
// ereditati dai programmi avviati, WSAPoll, e Ctrl+C o la chiusura della console
// attraverso SetConsoleCtrlHandler.
// winsock2.h prima di windows.h, e windows.h prima di ciò che ne usa i tipi.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "piattaforma/finestra/servente_sistema.h"
#include "piattaforma/sistema/errore_sistema.h"

namespace finestra::sistema_servente {

void riempi_casuale(unsigned char* dove, std::size_t quanti) {
    while (quanti > 0) {
        const ULONG pezzo = static_cast<ULONG>(std::min<std::size_t>(quanti, 1u << 20));
        const NTSTATUS esito =
            ::BCryptGenRandom(nullptr, dove, pezzo, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(esito))
            sistema::lancia(
                std::error_code(static_cast<int>(::RtlNtStatusToDosError(esito)),
                                std::system_category()),
                "non riesco a leggere la fonte casuale del sistema:", "BCryptGenRandom");
        dove += pezzo;
        quanti -= pezzo;
    }
}

namespace {

[[noreturn]] void guasto_porta(int errore) {
    sistema::lancia(std::error_code(errore, std::system_category()),
                    "non riesco ad aprire una porta su", "127.0.0.1");
}

// Winsock va avviato una volta nel processo prima del primo socket.
void avvia_winsock() {
    static const int esito = [] {
        WSADATA dati{};
        return ::WSAStartup(MAKEWORD(2, 2), &dati);
    }();
    if (esito != 0) guasto_porta(esito);
}

bool non_ereditabile(SOCKET s) {
    return ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0) != 0;
}

bool non_bloccante(SOCKET s, bool si) {
    u_long valore = si ? 1 : 0;
    return ::ioctlsocket(s, FIONBIO, &valore) == 0;
}

}  // namespace

// Non ereditabile fin dalla nascita (WSA_FLAG_NO_HANDLE_INHERIT): fra la creazione e un
// SetHandleInformation successivo un altro filo potrebbe avviare un programma che la
// eredita. Dove la bandierina non è conosciuta (Windows 7 senza aggiornamenti) il socket
// nasce senza e diventa non ereditabile subito dopo. SO_EXCLUSIVEADDRUSE: nessun altro
// programma può legarsi alla stessa porta e prendersi le connessioni del browser.
// Non bloccante: accept dopo WSAPoll non resta appeso se il browser ha già rinunciato.
Presa apri_porta_locale() {
    avvia_winsock();
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL)
        s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) guasto_porta(::WSAGetLastError());
    if (!non_ereditabile(s)) {
        const int errore = static_cast<int>(::GetLastError());
        ::closesocket(s);
        guasto_porta(errore);
    }
    BOOL esclusiva = TRUE;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&esclusiva),
                     sizeof esclusiva) != 0 ||
        !non_bloccante(s, true) || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(s, SOMAXCONN) != 0) {
        const int errore = ::WSAGetLastError();
        ::closesocket(s);
        guasto_porta(errore);
    }
    return s;
}

std::uint16_t porta_di(Presa ascolto) {
    sockaddr_in a{};
    int n = sizeof a;
    if (::getsockname(ascolto, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        sistema::lancia(std::error_code(::WSAGetLastError(), std::system_category()),
                        "non riesco a leggere la porta aperta su", "127.0.0.1");
    return ntohs(a.sin_port);
}

// Windows non ha un accept che dia un socket già non ereditabile: lo diventa subito dopo,
// prima che il servente lo usi; se non si può, la connessione si chiude.
std::optional<Presa> accetta_entro(Presa ascolto, std::chrono::milliseconds attesa) {
    WSAPOLLFD p{};
    p.fd = ascolto;
    p.events = POLLRDNORM;
    if (::WSAPoll(&p, 1, static_cast<INT>(attesa.count())) <= 0) return std::nullopt;
    const SOCKET nuovo = ::accept(ascolto, nullptr, nullptr);
    if (nuovo == INVALID_SOCKET) return std::nullopt;
    // Il socket accettato prende dalla porta il modo non bloccante: Asio lo vuole com'è
    // di solito.
    if (!non_ereditabile(nuovo) || !non_bloccante(nuovo, false)) {
        ::closesocket(nuovo);
        return std::nullopt;
    }
    return nuovo;
}

// shutdown manda la fine al browser; CancelIoEx fa finire con operation_aborted le
// operazioni sovrapposte che Asio ha in corso sul socket da un altro filo.
void interrompi(Presa p) {
    ::shutdown(p, SD_BOTH);
    ::CancelIoEx(reinterpret_cast<HANDLE>(p), nullptr);
}

void chiudi(Presa p) {
    ::closesocket(p);
}

// ---------------------------------------------------------------------------
// Ctrl+C, Ctrl+Break e la chiusura della console. Il gestore gira su un filo che il
// sistema crea, quindi può chiamare chi ha preso Ctrl+C direttamente.

namespace {

std::mutex serratura_ctrl;
std::condition_variable lasciata;
std::function<void()> su_ctrl_c;
bool ctrl_presa = false;
int colpi = 0;

BOOL WINAPI su_evento_console(DWORD tipo) {
    std::function<void()> chiama;
    {
        std::lock_guard<std::mutex> l(serratura_ctrl);
        // Il secondo colpo va al gestore di prima, che di solito chiude il processo.
        if (!ctrl_presa || colpi++ > 0) return FALSE;
        chiama = su_ctrl_c;
    }
    chiama();
    if (tipo == CTRL_CLOSE_EVENT || tipo == CTRL_LOGOFF_EVENT || tipo == CTRL_SHUTDOWN_EVENT) {
        // Al ritorno di questo gestore il sistema chiude il processo: si lascia al
        // programma qualche secondo per finire in ordine (lo scrive nel suo registro).
        std::unique_lock<std::mutex> l(serratura_ctrl);
        lasciata.wait_for(l, std::chrono::seconds(4), [] { return !ctrl_presa; });
    }
    return TRUE;
}

class PresaConsole final : public PresaCtrlC {
  public:
    ~PresaConsole() override {
        ::SetConsoleCtrlHandler(su_evento_console, FALSE);
        {
            std::lock_guard<std::mutex> l(serratura_ctrl);
            ctrl_presa = false;
            su_ctrl_c = nullptr;
        }
        lasciata.notify_all();
    }
};

}  // namespace

std::unique_ptr<PresaCtrlC> prendi_ctrl_c(std::function<void()> su_interruzione) {
    {
        std::lock_guard<std::mutex> l(serratura_ctrl);
        if (ctrl_presa) return nullptr;
        su_ctrl_c = std::move(su_interruzione);
        ctrl_presa = true;
        colpi = 0;
    }
    if (!::SetConsoleCtrlHandler(su_evento_console, TRUE)) {
        std::lock_guard<std::mutex> l(serratura_ctrl);
        ctrl_presa = false;
        su_ctrl_c = nullptr;
        return nullptr;
    }
    return std::make_unique<PresaConsole>();
}

}  // namespace finestra::sistema_servente
