// Il servente della pagina nel browser su Windows: gli aiuti delle prove comuni (le
// interfacce della macchina, la memoria del processo) e i programmi avviati, che non
// ereditano nessun socket del servente nemmeno quando chiedono di ereditare tutto.
// winsock2.h prima di windows.h, e windows.h prima di ciò che ne usa i tipi.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>
#include <psapi.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "piattaforma/finestra/prove/servente_prova.h"
#include "piattaforma/finestra/servente_sistema.h"

namespace finestra::prova {

std::vector<std::string> indirizzi_ipv4_della_macchina() {
    std::vector<std::string> r;
    ULONG dimensione = 64 * 1024;
    std::vector<unsigned char> memoria(dimensione);
    auto* lista = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(memoria.data());
    if (::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                               lista, &dimensione) != ERROR_SUCCESS)
        return r;
    for (auto* a = lista; a; a = a->Next)
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            char testo[INET_ADDRSTRLEN] = {};
            const auto* ip = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            if (::inet_ntop(AF_INET, &ip->sin_addr, testo, sizeof testo)) r.emplace_back(testo);
        }
    return r;
}

// L'insieme di lavoro del processo.
long memoria_kib() {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &c, sizeof c)) return -1;
    return static_cast<long>(c.WorkingSetSize / 1024);
}

namespace {

// Un programma avviato come farebbe un lanciatore distratto: bInheritHandles TRUE, così
// riceve ogni maniglia ereditabile del processo. È cmd.exe che aspetta comandi da un tubo;
// chiuso il tubo, finisce.
class FiglioCheEredita {
  public:
    FiglioCheEredita() {
        SECURITY_ATTRIBUTES ereditabile{sizeof ereditabile, nullptr, TRUE};
        HANDLE lettura = nullptr;
        if (!::CreatePipe(&lettura, &scrittura_, &ereditabile, 0)) return;
        ::SetHandleInformation(scrittura_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = lettura;
        si.hStdOutput = si.hStdError = nullptr;
        std::wstring riga = L"cmd.exe /q";
        avviato_ = ::CreateProcessW(nullptr, riga.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                    nullptr, nullptr, &si, &pi_) != 0;
        ::CloseHandle(lettura);
    }
    ~FiglioCheEredita() {
        if (scrittura_) ::CloseHandle(scrittura_);
        if (!avviato_) return;
        if (::WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0)
            ::TerminateProcess(pi_.hProcess, 1);
        ::CloseHandle(pi_.hThread);
        ::CloseHandle(pi_.hProcess);
    }
    bool avviato() const { return avviato_; }
    bool vivo() const { return avviato_ && ::WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

  private:
    HANDLE scrittura_ = nullptr;
    PROCESS_INFORMATION pi_{};
    bool avviato_ = false;
};

// Il programma parte mentre il servente ha la porta, il flusso di una pagina e una
// connessione muta; spento il servente, la porta non accetta più nulla. Se il figlio
// avesse ereditato la porta, resterebbe in ascolto nel figlio.
TEST_F(Servente, UnProgrammaCheEreditaTuttoNonTieneLaPortaDelServente) {
    const std::string cookie = entra();
    Presa eventi(porta_);
    ASSERT_FALSE(apri_eventi(eventi, cookie).empty());
    Presa muta(porta_);
    std::this_thread::sleep_for(100ms);
    FiglioCheEredita figlio;
    ASSERT_TRUE(figlio.avviato()) << ::GetLastError();
    s_.reset();
    ASSERT_TRUE(figlio.vivo());
    EXPECT_FALSE(Presa(porta_).collegata());
    // Il flusso della pagina e la muta sono state chiuse dal servente, non lasciate a metà.
    const auto inizio = std::chrono::steady_clock::now();
    eventi.leggi_fino("", 5s);
    muta.leggi_fino("", 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 4s);
}

// Le maniglie stesse: la porta e ogni connessione accettata non sono ereditabili.
TEST(ServenteSistema, LaPortaEIlSocketAccettatoNonSonoEreditabili) {
    namespace ss = sistema_servente;
    const ss::Presa ascolto = ss::apri_porta_locale();
    Presa cliente(ss::porta_di(ascolto));
    ASSERT_TRUE(cliente.collegata());
    const auto accettato = ss::accetta_entro(ascolto, std::chrono::seconds(5));
    ASSERT_TRUE(accettato.has_value());
    for (const ss::Presa p : {ascolto, *accettato}) {
        DWORD bandiere = 0;
        ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(p), &bandiere));
        EXPECT_EQ(bandiere & HANDLE_FLAG_INHERIT, 0u);
    }
    ss::chiudi(*accettato);
    ss::chiudi(ascolto);
}

}  // namespace
}  // namespace finestra::prova
