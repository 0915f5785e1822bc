#include "piattaforma/finestra/desktop.h"
#include "piattaforma/finestra/finestra.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <sstream>
#include <thread>

#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/errore_sistema.h"

extern char** environ;

namespace finestra {
namespace {

// Il più che si legge dall'uscita di un dialogo: un percorso, non un romanzo.
constexpr std::size_t MASSIMO_USCITA = 64 * 1024;

std::vector<char*> argv_di(std::vector<std::string>& argomenti) {
    std::vector<char*> argv;
    for (auto& a : argomenti) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Le azioni di ogni figlio: chiudere nel figlio ogni descrittore oltre i flussi standard,
// qualunque cosa il processo abbia aperto senza O_CLOEXEC.
class AzioniFiglio {
  public:
    AzioniFiglio() {
        posix_spawn_file_actions_init(&a_);
        posix_spawn_file_actions_addclosefrom_np(&a_, STDERR_FILENO + 1);
    }
    ~AzioniFiglio() { posix_spawn_file_actions_destroy(&a_); }
    AzioniFiglio(const AzioniFiglio&) = delete;
    AzioniFiglio& operator=(const AzioniFiglio&) = delete;
    posix_spawn_file_actions_t* get() { return &a_; }

  private:
    posix_spawn_file_actions_t a_;
};

// Il primo di `nomi` nelle cartelle assolute di PATH, o nulla.
std::optional<std::string> cerca_nel_path(std::initializer_list<const char*> nomi) {
    const auto percorsi = sistema::variabile_ambiente("PATH");
    if (!percorsi) return std::nullopt;
    for (const char* nome : nomi) {
        std::istringstream cartelle(*percorsi);
        for (std::string cartella; std::getline(cartelle, cartella, ':');) {
            if (cartella.empty() || cartella.front() != '/') continue;
            const std::string candidato = cartella + "/" + nome;
            if (::access(candidato.c_str(), X_OK) == 0) return candidato;
        }
    }
    return std::nullopt;
}

// Un figlio che non si aspetta qui: un filo a parte lo raccoglie quando finisce.
void raccogli_dopo(pid_t figlio) {
    try {
        std::thread([figlio] {
            int stato = 0;
            while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
    }
}

}  // namespace

std::vector<std::vector<std::string>> comandi_browser(
    const std::optional<std::string>& variabile_browser, const std::string& indirizzo) {
    std::vector<std::vector<std::string>> comandi;
    if (variabile_browser) {
        std::size_t inizio = 0;
        while (inizio <= variabile_browser->size()) {
            const auto fine = variabile_browser->find(':', inizio);
            const std::string voce = variabile_browser->substr(
                inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
            std::istringstream parole(voce);
            std::vector<std::string> comando;
            bool sostituito = false;
            for (std::string p; parole >> p;) {
                for (auto at = p.find("%s"); at != std::string::npos;
                     at = p.find("%s", at + indirizzo.size())) {
                    p.replace(at, 2, indirizzo);
                    sostituito = true;
                }
                comando.push_back(p);
            }
            if (!comando.empty()) {
                if (!sostituito) comando.push_back(indirizzo);
                comandi.push_back(std::move(comando));
            }
            if (fine == std::string::npos) break;
            inizio = fine + 1;
        }
    }
    comandi.push_back({"xdg-open", indirizzo});
    return comandi;
}

std::optional<std::string> apri_nel_browser_utente(const std::string& indirizzo) {
    try {
        for (auto comando : comandi_browser(sistema::variabile_ambiente("BROWSER"), indirizzo)) {
            auto argv = argv_di(comando);
            pid_t figlio = 0;
            AzioniFiglio azioni;
            if (::posix_spawnp(&figlio, argv[0], azioni.get(), nullptr, argv.data(), environ) != 0)
                continue;
            raccogli_dopo(figlio);
            return comando.front();
        }
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<std::string> apri_file_nel_browser(const std::filesystem::path& file) {
    return apri_nel_browser_utente(indirizzo_file(file));
}

bool dialogo_cartella_presente() {
    return programma_dialogo_cartella().has_value();
}

std::optional<std::string> programma_dialogo_cartella() {
    return cerca_nel_path({"kdialog", "zenity"});
}

std::vector<std::string> scegli_cartella_desktop(const std::string& titolo) {
    const auto programma = programma_dialogo_cartella();
    if (!programma)
        sistema::lancia(
            std::error_code(ENOENT, std::system_category()),
            "non c'è un dialogo del desktop per scegliere una cartella:", "kdialog, zenity");
    std::string casa = "/";
    try {
        casa = sistema::cartella_utente().string();
    } catch (...) {
    }
    std::vector<std::string> comando;
    if (programma->ends_with("/kdialog"))
        comando = {*programma, "--title", titolo, "--getexistingdirectory", casa};
    else
        comando = {*programma, "--file-selection", "--directory", "--title=" + titolo,
                   "--filename=" + casa + "/"};

    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0)
        sistema::lancia(std::error_code(errno, std::system_category()),
                        "non riesco ad aprire il dialogo:", *programma);
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_adddup2(&a, tubo[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&a, STDERR_FILENO + 1);
    auto argv = argv_di(comando);
    pid_t figlio = 0;
    const int r = ::posix_spawn(&figlio, argv[0], &a, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&a);
    ::close(tubo[1]);
    if (r != 0) {
        ::close(tubo[0]);
        sistema::lancia(std::error_code(r, std::system_category()),
                        "non riesco ad aprire il dialogo:", *programma);
    }
    std::string uscita;
    char blocco[4096];
    for (;;) {
        const ssize_t n = ::read(tubo[0], blocco, sizeof blocco);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (uscita.size() < MASSIMO_USCITA) uscita.append(blocco, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
    int stato = 0;
    while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
    }
    // Annullato (stato 1) o chiuso: nessuna scelta.
    if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0 || uscita.size() >= MASSIMO_USCITA) return {};
    while (!uscita.empty() && (uscita.back() == '\n' || uscita.back() == '\r')) uscita.pop_back();
    if (uscita.empty() || uscita.front() != '/') return {};
    return {uscita};
}

// ---------------------------------------------------------------------------

CartellaPrivata::CartellaPrivata() {
    std::filesystem::path base;
    if (const auto r = sistema::variabile_ambiente("XDG_RUNTIME_DIR"); r && !r->empty()) {
        struct stat st {};
        if (r->front() == '/' && ::stat(r->c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid())
            base = *r;
    }
    // Una $TMPDIR che non c'è (anche la ragione di un avvio fallito da mostrare) lascia /tmp.
    std::error_code guasto;
    if (base.empty()) base = std::filesystem::temp_directory_path(guasto);
    if (guasto || base.empty()) base = "/tmp";
    std::string modello = (base / "marvolen-ita-XXXXXX").string();
    // mkdtemp crea la cartella con i permessi 0700.
    if (!::mkdtemp(modello.data()))
        sistema::lancia(std::error_code(errno, std::system_category()),
                        "non riesco a creare una cartella privata in", base.string());
    percorso_ = modello;
}

CartellaPrivata::~CartellaPrivata() {
    std::error_code ignora;
    std::filesystem::remove_all(percorso_, ignora);
}

std::filesystem::path scrivi_file_privato(const std::filesystem::path& cartella,
                                          const std::string& nome, const std::string& contenuto) {
    const auto percorso = cartella / nome;
    const int fd =
        ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        sistema::lancia(std::error_code(errno, std::system_category()), "non riesco a scrivere",
                        percorso.string());
    std::size_t fatti = 0;
    while (fatti < contenuto.size()) {
        const ssize_t n = ::write(fd, contenuto.data() + fatti, contenuto.size() - fatti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int errore = errno;
            ::close(fd);
            sistema::lancia(std::error_code(errore, std::system_category()),
                            "non riesco a scrivere", percorso.string());
        }
        fatti += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        sistema::lancia(std::error_code(errno, std::system_category()), "non riesco a scrivere",
                        percorso.string());
    return percorso;
}

std::string indirizzo_file(const std::filesystem::path& percorso) {
    static constexpr char CIFRE[] = "0123456789ABCDEF";
    std::string r = "file://";
    for (unsigned char c : percorso.string()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            r.push_back(static_cast<char>(c));
        } else {
            r.push_back('%');
            r.push_back(CIFRE[c >> 4]);
            r.push_back(CIFRE[c & 0xf]);
        }
    }
    return r;
}

std::optional<std::string> programma_avviso() {
    return cerca_nel_path({"kdialog", "zenity", "xmessage"});
}

std::vector<std::string> comando_avviso(const std::string& programma, const std::string& titolo,
                                        const std::filesystem::path& file) {
    if (programma.ends_with("/kdialog"))
        return {programma, "--title", titolo, "--textbox", file.string(), "640", "320"};
    if (programma.ends_with("/zenity"))
        return {programma,     "--text-info", "--title=" + titolo, "--filename=" + file.string(),
                "--width=640", "--height=320"};
    return {programma, "-center", "-title", titolo, "-file", file.string()};
}

bool mostra_avviso_desktop(const std::string& titolo, const std::string& testo,
                           const std::filesystem::path& cartella, bool aspetta) {
    try {
        const auto programma = programma_avviso();
        if (!programma) return false;
        static std::atomic<int> numero{0};
        const auto file =
            scrivi_file_privato(cartella, "avviso-" + std::to_string(++numero) + ".txt", testo);
        auto comando = comando_avviso(*programma, titolo, file);
        auto argv = argv_di(comando);
        AzioniFiglio azioni;
        pid_t figlio = 0;
        if (::posix_spawn(&figlio, argv[0], azioni.get(), nullptr, argv.data(), environ) != 0)
            return false;
        if (!aspetta) {
            raccogli_dopo(figlio);
            return true;
        }
        int stato = 0;
        while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool terminale_presente() {
    return ::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) || ::isatty(STDERR_FILENO);
}

bool schermo_presente() {
    const auto x = sistema::variabile_ambiente("DISPLAY");
    const auto w = sistema::variabile_ambiente("WAYLAND_DISPLAY");
    return (x && !x->empty()) || (w && !w->empty());
}

void mostra_errore_avvio(const std::string& testo, const std::string& titolo) {
    try {
        if (terminale_presente() || !schermo_presente()) return;
        CartellaPrivata cartella;
        mostra_avviso_desktop(titolo, testo, cartella.percorso(), true);
    } catch (...) {
    }
}

bool porta_davanti_istanza_aperta(const std::string& testo, const std::string& titolo,
                                  const std::string&) {
    mostra_errore_avvio(testo, titolo);
    return false;
}

}  // namespace finestra
