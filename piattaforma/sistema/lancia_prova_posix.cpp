#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "piattaforma/sistema/lancia_prova.h"

namespace sistema::prova {

namespace fs = std::filesystem;

Esito esegui_con(const fs::path& programma, const std::vector<std::string>& argomenti,
                 const fs::path& file_errore) {
    Esito esito;
    std::vector<std::string> copie{programma.string()};
    copie.insert(copie.end(), argomenti.begin(), argomenti.end());
    std::vector<char*> argv;
    for (auto& a : copie) argv.push_back(a.data());
    argv.push_back(nullptr);
    int tubo[2];
    if (::pipe(tubo) != 0) return esito;
    const pid_t figlio = ::fork();
    if (figlio == 0) {
        ::dup2(tubo[1], 1);
        ::close(tubo[0]);
        ::close(tubo[1]);
        int fd = ::open(file_errore.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::dup2(fd, 2);
        ::execv(programma.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(tubo[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(tubo[0], buffer, sizeof buffer)) > 0) esito.uscita.append(buffer, n);
    ::close(tubo[0]);
    int stato = 0;
    if (figlio > 0 && ::waitpid(figlio, &stato, 0) == figlio && WIFEXITED(stato))
        esito.stato = WEXITSTATUS(stato);
    std::ifstream f(file_errore, std::ios::binary);
    esito.errore.assign(std::istreambuf_iterator<char>(f), {});
    return esito;
}

}  // namespace sistema::prova
