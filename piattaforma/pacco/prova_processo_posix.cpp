/*
 * Starts a child process with fork and execv, sends its output to a file, and kills it on request
 * or at destruction. The pid in Dati is the only state: a positive value means a child still to be
 * killed and reaped.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "piattaforma/pacco/prova_processo.h"

namespace pacco::prova {

struct Processo::Dati {
    pid_t pid = -1;
};

Processo::Processo(const std::filesystem::path& programma,
                   const std::vector<std::string>& argomenti,
                   const std::filesystem::path& file_uscita)
    : d_(std::make_unique<Dati>()) {
    std::vector<std::string> copie{programma.string()};
    copie.insert(copie.end(), argomenti.begin(), argomenti.end());
    // The pointers refer to the strings in copie, so copie must be complete first: growing it
    // afterwards could move them.
    std::vector<char*> argv;
    for (auto& a : copie) argv.push_back(a.data());
    argv.push_back(nullptr);
    d_->pid = ::fork();
    if (d_->pid < 0) throw std::runtime_error("fork non riuscito");
    if (d_->pid == 0) {
        const int fd = ::open(file_uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(programma.c_str(), argv.data());
        ::_exit(127);
    }
}

void Processo::uccidi() {
    // The guard is essential: kill with pid -1 would signal every process it may reach, and 0 the
    // caller's own group.
    if (d_->pid <= 0) return;
    ::kill(d_->pid, SIGKILL);
    // Until it is waited for, a killed child stays as a zombie and its number still appears to
    // exist.
    int stato = 0;
    ::waitpid(d_->pid, &stato, 0);
    d_->pid = -1;
}

Processo::~Processo() {
    uccidi();
}

}  // namespace pacco::prova
