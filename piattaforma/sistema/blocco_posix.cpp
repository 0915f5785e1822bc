#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "piattaforma/sistema/blocco.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/riprova.h"

namespace sistema {

namespace fs = std::filesystem;

struct Blocco::Stato {
    fs::path percorso;
    int fd = -1;
};

namespace {

// Il file del blocco, senza seguire un collegamento simbolico (che porterebbe altrove).
int apri(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    // Un file del blocco in sola lettura (o di un altro utente, o su un disco in sola
    // lettura) si blocca anche letto.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        const int negato = errno;
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        // Il file non c'è e non si può creare: il motivo che conta è il rifiuto di prima,
        // non l'assenza.
        if (fd < 0 && errno == ENOENT) errno = negato;
    }
    if (fd < 0) lancia(ultimo_errore(), "non riesco ad aprire il file di blocco", p);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISREG(st.st_mode) ? errno : EISDIR;
        ::close(fd);
        lancia({e, std::system_category()}, "non riesco ad aprire il file di blocco", p);
    }
    return fd;
}

// Vero quando `fd` è ancora il file che sta a `p`: chi lascia il blocco toglie il file,
// e un blocco preso su un file già tolto non protegge niente.
bool ancora_li(int fd, const fs::path& p) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(p.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

std::optional<Blocco> Blocco::prendi(const fs::path& percorso, std::chrono::milliseconds pazienza) {
    return dettaglio::riprova_con_pazienza(pazienza, [&](bool) -> std::optional<Blocco> {
        for (;;) {
            const int fd = apri(percorso);
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                if (ancora_li(fd, percorso)) {
                    auto s = std::make_unique<Stato>();
                    s->percorso = percorso;
                    s->fd = fd;
                    return Blocco(std::move(s));
                }
                ::close(fd);
                continue;  // tolto da chi l'ha appena lasciato: si riapre il nuovo
            }
            const int e = errno;
            ::close(fd);
            if (e != EWOULDBLOCK && e != EINTR)
                lancia({e, std::system_category()}, "non riesco a bloccare", percorso);
            return std::nullopt;
        }
    });
}

Blocco::Blocco(std::unique_ptr<Stato> stato) : stato_(std::move(stato)) {}
Blocco::Blocco(Blocco&& altro) noexcept : stato_(std::move(altro.stato_)) {}

Blocco& Blocco::operator=(Blocco&& altro) noexcept {
    if (this != &altro) {
        Blocco vecchio(std::move(*this));  // lasciato all'uscita
        stato_ = std::move(altro.stato_);
    }
    return *this;
}

Blocco::~Blocco() {
    if (!stato_) return;
    // Prima si toglie il nome, poi si lascia il blocco: chi aspettava sul file vecchio se
    // ne accorge (ancora_li) e ne apre uno nuovo.
    if (ancora_li(stato_->fd, stato_->percorso)) ::unlink(stato_->percorso.c_str());
    ::close(stato_->fd);
}

bool tenuto(const fs::path& percorso) noexcept {
    const int fd =
        ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool si = false;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
        ::flock(fd, LOCK_UN);
    else
        si = errno == EWOULDBLOCK;
    ::close(fd);
    return si;
}

}  // namespace sistema
