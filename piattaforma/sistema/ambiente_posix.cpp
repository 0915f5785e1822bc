#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/errore_sistema.h"

namespace sistema {

namespace fs = std::filesystem;

std::optional<std::string> variabile_ambiente(std::string_view nome) {
    const char* valore = std::getenv(std::string(nome).c_str());
    if (valore == nullptr) return std::nullopt;
    return std::string(valore);
}

void imposta_variabile_ambiente(std::string_view nome, const std::optional<std::string>& valore) {
    const std::string n(nome);
    const int r = valore ? ::setenv(n.c_str(), valore->c_str(), 1) : ::unsetenv(n.c_str());
    if (r != 0) lancia(ultimo_errore(), "non riesco a impostare la variabile d'ambiente", n);
}

fs::path cartella_utente() {
    if (auto home = variabile_ambiente("HOME"); home && !home->empty()) return fs::path(*home);
    std::vector<char> buffer(16384);
    struct passwd voce {};
    struct passwd* trovata = nullptr;
    const int r = ::getpwuid_r(::getuid(), &voce, buffer.data(), buffer.size(), &trovata);
    if (r == 0 && trovata != nullptr && trovata->pw_dir != nullptr && *trovata->pw_dir != '\0')
        return fs::path(trovata->pw_dir);
    lancia(std::error_code(r != 0 ? r : ENOENT, std::system_category()),
           "non trovo la cartella dell'utente:", "HOME");
}

fs::path cartella_stato_utente() {
    // La regola della XDG Base Directory: un valore relativo non vale e si ignora.
    if (auto stato = variabile_ambiente("XDG_STATE_HOME");
        stato && !stato->empty() && stato->front() == '/')
        return fs::path(*stato);
    return cartella_utente() / ".local" / "state";
}

fs::path cartella_programma() {
    std::error_code ec;
    const fs::path eseguibile = fs::read_symlink("/proc/self/exe", ec);
    if (ec) lancia(ec, "non trovo il mio eseguibile in", "/proc/self/exe");
    return eseguibile.parent_path();
}

bool sotto_wine() {
    return false;
}

}  // namespace sistema
