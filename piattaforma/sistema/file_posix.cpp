#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "piattaforma/sistema/casuale.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/file_piattaforma.h"
#include "piattaforma/sistema/percorso.h"

namespace sistema {
namespace {

namespace fs = std::filesystem;

// Un descrittore che si chiude da solo.
class Descrittore {
  public:
    explicit Descrittore(int fd) : fd_(fd) {}
    ~Descrittore() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descrittore(Descrittore&& altro) noexcept : fd_(altro.fd_) { altro.fd_ = -1; }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    Descrittore& operator=(Descrittore&&) = delete;

    int fd() const { return fd_; }
    // Chiude e riporta l'esito: su alcuni file system l'errore di scrittura arriva qui.
    int chiudi() {
        int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

  private:
    int fd_;
};

int apri(const fs::path& p, int flag, mode_t modo = 0) {
    int fd;
    do {
        fd = ::open(p.c_str(), flag | O_CLOEXEC, modo);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Descrittore apri_in_lettura(const fs::path& p, struct stat& st) {
    Descrittore d(apri(p, O_RDONLY));
    if (d.fd() < 0) lancia(ultimo_errore(), "non riesco ad aprire", p);
    if (::fstat(d.fd(), &st) != 0) lancia(ultimo_errore(), "non riesco a leggere", p);
    if (S_ISDIR(st.st_mode))
        lancia(std::error_code(EISDIR, std::system_category()), "non riesco a leggere", p);
    return d;
}

// Legge fino a riempire `n` byte o alla fine del file; quanti ne ha letti.
std::size_t leggi_pieno(int fd, std::uint8_t* dove, std::size_t n, const fs::path& p) {
    std::size_t fatti = 0;
    while (fatti < n) {
        ssize_t r = ::read(fd, dove + fatti, n - fatti);
        if (r < 0) {
            if (errno == EINTR) continue;
            lancia(ultimo_errore(), "non riesco a leggere", p);
        }
        if (r == 0) break;
        fatti += static_cast<std::size_t>(r);
    }
    return fatti;
}

void scrivi_tutto(int fd, VistaByte dati, const fs::path& p) {
    std::size_t fatti = 0;
    while (fatti < dati.size()) {
        ssize_t r = ::write(fd, dati.data() + fatti, dati.size() - fatti);
        if (r < 0) {
            if (errno == EINTR) continue;
            lancia(ultimo_errore(), "non riesco a scrivere", p);
        }
        fatti += static_cast<std::size_t>(r);
    }
}

// Copia tutto `in` (dall'inizio) in `out` (vuoto) con copy_file_range: i byte passano
// da una pagina del sistema all'altra senza la nostra memoria, e dove il file system lo
// sa fare i blocchi si condividono. Falso, senza aver copiato niente, quando il sistema
// non la offre per questa coppia di file (un kernel vecchio, due volumi, un file system
// che non la vuole, o che per un file non vuoto dice subito di aver finito): allora
// copia il chiamante.
bool copia_nel_sistema(int in, int out, off_t misura, const fs::path& origine,
                       const fs::path& nome) {
    off_t copiati = 0;
    for (;;) {
        const ssize_t r = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (r > 0) {
            copiati += r;
            continue;
        }
        if (r == 0) {
            if (copiati == 0 && misura > 0) return false;
            return true;
        }
        if (errno == EINTR) continue;
        if (copiati == 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                             errno == EOPNOTSUPP || errno == EBADF || errno == EPERM))
            return false;
        const std::error_code e = ultimo_errore();
        // Il guasto è della lettura o della scrittura: lo dice il nome del file di prima.
        lancia(e, "non riesco a copiare " + percorso_utf8(origine) + " in", nome);
    }
}

// Crea un file nuovo accanto a `destinazione`, in modo esclusivo; il suo percorso
// finisce in `nome`.
Descrittore crea_accanto(const fs::path& destinazione, mode_t modo, fs::path& nome) {
    for (int i = 0; i < dettaglio::TENTATIVI_NOME; ++i) {
        nome = dettaglio::accanto(destinazione);
        int fd = apri(nome, O_WRONLY | O_CREAT | O_EXCL, modo);
        if (fd >= 0) return Descrittore(fd);
        if (errno != EEXIST) lancia(ultimo_errore(), "non riesco a creare", nome);
    }
    lancia(std::error_code(EEXIST, std::system_category()), "non trovo un nome libero accanto a",
           destinazione);
}

// Chiude il file accanto, lo rinomina sopra la destinazione e, con `durevole`, rende
// durevoli il contenuto e la rinomina; il file accanto è tolto se qualcosa va storto.
void svuota_e_sostituisci(Descrittore& d, const fs::path& nome, const fs::path& destinazione,
                          bool durevole = true) {
    try {
        if (durevole && ::fsync(d.fd()) != 0)
            lancia(ultimo_errore(), "non riesco a scrivere", nome);
        if (d.chiudi() != 0) lancia(ultimo_errore(), "non riesco a scrivere", nome);
        rinomina_sostituendo(nome, destinazione);
    } catch (...) {
        ::unlink(nome.c_str());
        throw;
    }
    if (!durevole) return;
    // La voce nuova della cartella va sul disco anche lei; se non si può, pazienza:
    // il file è già al suo posto.
    fs::path cartella = destinazione.parent_path();
    Descrittore c(apri(cartella.empty() ? fs::path(".") : cartella, O_RDONLY | O_DIRECTORY));
    if (c.fd() >= 0) ::fsync(c.fd());
}

}  // namespace

namespace dettaglio {

std::error_code collega(const fs::path& origine, const fs::path& destinazione) noexcept {
    if (::link(origine.c_str(), destinazione.c_str()) == 0) return {};
    return ultimo_errore();
}

bool esiste_voce(const fs::path& percorso) noexcept {
    struct stat st;
    return ::lstat(percorso.c_str(), &st) == 0;
}

}  // namespace dettaglio

namespace {

void scrivi_accanto_e_sostituisci(const fs::path& percorso, VistaByte dati, bool durevole) {
    fs::path nome;
    Descrittore d = crea_accanto(percorso, 0666, nome);
    try {
        scrivi_tutto(d.fd(), dati, nome);
    } catch (...) {
        ::unlink(nome.c_str());
        throw;
    }
    svuota_e_sostituisci(d, nome, percorso, durevole);
}

}  // namespace

void scrivi_file_atomico(const fs::path& percorso, VistaByte dati) {
    scrivi_accanto_e_sostituisci(percorso, dati, true);
}

void scrivi_file_di_lavoro(const fs::path& percorso, VistaByte dati) {
    scrivi_accanto_e_sostituisci(percorso, dati, false);
}

void scrivi_file_nuovo(const fs::path& percorso, VistaByte dati) {
    Descrittore d(apri(percorso, O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (d.fd() < 0) lancia(ultimo_errore(), "non riesco a creare", percorso);
    try {
        scrivi_tutto(d.fd(), dati, percorso);
        if (d.chiudi() != 0) lancia(ultimo_errore(), "non riesco a scrivere", percorso);
    } catch (...) {
        ::unlink(percorso.c_str());
        throw;
    }
}

void copia_con_metadati(const fs::path& origine, const fs::path& destinazione) {
    struct stat st;
    Descrittore in = apri_in_lettura(origine, st);
    if (!S_ISREG(st.st_mode))
        lancia(std::error_code(EINVAL, std::system_category()),
               "non copio perché non è un file regolare", origine);
    fs::path nome;
    Descrittore out = crea_accanto(destinazione, 0600, nome);
    try {
        if (!copia_nel_sistema(in.fd(), out.fd(), st.st_size, origine, nome)) {
            Byte buffer(PEZZO_LETTURA);
            while (std::size_t n = leggi_pieno(in.fd(), buffer.data(), buffer.size(), origine))
                scrivi_tutto(out.fd(), VistaByte(buffer.data(), n), nome);
        }
        if (::fchmod(out.fd(), st.st_mode & 07777) != 0)
            lancia(ultimo_errore(), "non riesco a dare i permessi a", nome);
        const struct timespec date[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out.fd(), date) != 0)
            lancia(ultimo_errore(), "non riesco a dare le date a", nome);
    } catch (...) {
        ::unlink(nome.c_str());
        throw;
    }
    svuota_e_sostituisci(out, nome, destinazione);
}

void rinomina_sostituendo(const fs::path& da, const fs::path& a) {
    if (::rename(da.c_str(), a.c_str()) != 0)
        lancia(ultimo_errore(), "non riesco a rinominare " + percorso_utf8(da) + " in", a);
}

bool rimuovi_file(const fs::path& percorso) {
    if (::unlink(percorso.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    lancia(ultimo_errore(), "non riesco a togliere", percorso);
}

bool stesso_file(const fs::path& a, const fs::path& b) {
    struct stat sa, sb;
    for (auto [p, s] : {std::pair{&a, &sa}, std::pair{&b, &sb}}) {
        if (::stat(p->c_str(), s) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return false;
            lancia(ultimo_errore(), "non riesco a esaminare", *p);
        }
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::uint64_t numero_collegamenti(const fs::path& percorso) {
    struct stat st;
    if (::stat(percorso.c_str(), &st) != 0)
        lancia(ultimo_errore(), "non riesco a esaminare", percorso);
    return static_cast<std::uint64_t>(st.st_nlink);
}

void controlla_sostituibile(const fs::path&) {}

void controlla_scrittura(const fs::path& percorso) {
    const int fd = apri(percorso, O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    const std::error_code e = ultimo_errore();
    if (errno == ENOENT) return;
    if (errno == EACCES || errno == EPERM) {
        // I permessi del file non contano per una rinomina sopra di lui: conta la cartella.
        const fs::path cartella =
            percorso.parent_path().empty() ? fs::path(".") : percorso.parent_path();
        struct stat sc, sf;
        if (::faccessat(AT_FDCWD, cartella.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
            ::stat(cartella.c_str(), &sc) == 0 && ::lstat(percorso.c_str(), &sf) == 0) {
            const uid_t io = ::geteuid();
            if (!(sc.st_mode & S_ISVTX) || io == 0 || sf.st_uid == io || sc.st_uid == io) return;
        }
    }
    lancia(e, "non posso scrivere", percorso);
}

namespace {

std::string nome_utente(uid_t uid) {
    struct passwd voce;
    struct passwd* trovata = nullptr;
    char spazio[4096];
    if (::getpwuid_r(uid, &voce, spazio, sizeof spazio, &trovata) == 0 && trovata != nullptr &&
        trovata->pw_name != nullptr)
        return trovata->pw_name;
    return "l'utente numero " + std::to_string(uid);
}

}  // namespace

std::string descrivi_permessi(const fs::path& percorso) {
    try {
        struct stat st;
        if (::stat(percorso.c_str(), &st) != 0) return {};
        std::string bit = "rwxrwxrwx";
        for (int i = 0; i < 9; ++i)
            if (!(st.st_mode & (0400 >> i))) bit[static_cast<std::size_t>(i)] = '-';
        return "appartiene a " + nome_utente(st.st_uid) + ", con i permessi " + bit +
               ", e tu sei " + nome_utente(::geteuid());
    } catch (...) {
        return {};
    }
}

bool in_sola_lettura(const fs::path& percorso) {
    struct stat st;
    if (::stat(percorso.c_str(), &st) != 0)
        lancia(ultimo_errore(), "non riesco a esaminare", percorso);
    return (st.st_mode & S_IWUSR) == 0;
}

void rendi_scrivibile(const fs::path& percorso) {
    struct stat st;
    if (::stat(percorso.c_str(), &st) != 0)
        lancia(ultimo_errore(), "non riesco a esaminare", percorso);
    // Solo il permesso del proprietario: aprire il file a tutti (0666) non serve a chi
    // scrive e lascerebbe i file del gioco scrivibili da ogni utente della macchina.
    const mode_t modo = S_ISDIR(st.st_mode) ? ((st.st_mode & 07777) | S_IRWXU)
                                            : ((st.st_mode & 07777) | S_IRUSR | S_IWUSR);
    if (::chmod(percorso.c_str(), modo) != 0)
        lancia(ultimo_errore(), "non riesco a rendere scrivibile", percorso);
}

}  // namespace sistema
