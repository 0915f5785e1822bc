// Il servente della pagina nel browser su POSIX: gli aiuti delle prove comuni (le
// interfacce della macchina, la memoria da /proc) e il browser avviato, che non tiene
// nessun socket del servente.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "piattaforma/finestra/desktop.h"
#include "piattaforma/finestra/prove/servente_prova.h"

namespace finestra::prova {

std::vector<std::string> indirizzi_ipv4_della_macchina() {
    std::vector<std::string> r;
    ifaddrs* lista = nullptr;
    if (::getifaddrs(&lista) != 0) return r;
    for (ifaddrs* i = lista; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char testo[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, testo,
                    sizeof testo);
        r.emplace_back(testo);
    }
    ::freeifaddrs(lista);
    return r;
}

// VmRSS di /proc/self/status.
long memoria_kib() {
    std::ifstream f("/proc/self/status");
    for (std::string riga; std::getline(f, riga);)
        if (riga.rfind("VmRSS:", 0) == 0) return std::stol(riga.substr(6));
    return -1;
}

namespace {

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

}  // namespace
}  // namespace finestra::prova
