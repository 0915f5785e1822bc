#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "piattaforma/sistema/prova_supporto.h"

namespace sistema::prova {
namespace {

namespace fs = std::filesystem;

bool imposta_immutabile(const fs::path& file, bool si) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int attributi = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &attributi) == 0;
    if (ok) {
        attributi = si ? (attributi | FS_IMMUTABLE_FL) : (attributi & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &attributi) == 0;
    }
    ::close(fd);
    return ok;
}

class BloccoImmutabile : public Blocco {
  public:
    explicit BloccoImmutabile(fs::path file) : file_(std::move(file)) {}
    ~BloccoImmutabile() override { imposta_immutabile(file_, false); }

  private:
    fs::path file_;
};

std::string leggi_tutto(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

std::unique_ptr<Blocco> blocca_cancellazione(const fs::path& file) {
    if (imposta_immutabile(file, true)) return std::make_unique<BloccoImmutabile>(file);
    // Senza l'attributo immutabile (file system o privilegi) non c'è un blocco affidabile:
    // una cartella senza scrittura non basta, perché la rimozione la rende scrivibile.
    return nullptr;
}

namespace {

class BloccoPermessi : public Blocco {
  public:
    BloccoPermessi(fs::path file, mode_t modo) : file_(std::move(file)), modo_(modo) {}
    ~BloccoPermessi() override { ::chmod(file_.c_str(), modo_); }

  private:
    fs::path file_;
    mode_t modo_;
};

}  // namespace

std::unique_ptr<Blocco> blocca_lettura(const fs::path& file) {
    // root legge anche un file senza permessi: nessun blocco affidabile.
    if (::geteuid() == 0) return nullptr;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || ::chmod(file.c_str(), 0) != 0) return nullptr;
    return std::make_unique<BloccoPermessi>(file, st.st_mode & 07777);
}

Esito esegui(const fs::path& programma, const fs::path& file_errore) {
    Esito esito;
    int tubo[2];
    if (::pipe(tubo) != 0) return esito;
    const pid_t figlio = ::fork();
    if (figlio == 0) {
        ::dup2(tubo[1], 1);
        ::close(tubo[0]);
        ::close(tubo[1]);
        int fd = ::open(file_errore.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::dup2(fd, 2);
        ::execl(programma.c_str(), programma.c_str(), static_cast<char*>(nullptr));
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
    esito.errore = leggi_tutto(file_errore);
    return esito;
}

std::optional<fs::path> cartella_su_altro_volume(const fs::path& rispetto_a) {
    const fs::path candidata = "/dev/shm";
    struct stat a, b;
    if (::stat(rispetto_a.c_str(), &a) != 0 || ::stat(candidata.c_str(), &b) != 0)
        return std::nullopt;
    if (!S_ISDIR(b.st_mode) || a.st_dev == b.st_dev || ::access(candidata.c_str(), W_OK) != 0)
        return std::nullopt;
    return candidata;
}

}  // namespace sistema::prova
