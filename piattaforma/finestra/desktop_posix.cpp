#include "piattaforma/finestra/desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
            if (::posix_spawnp(&figlio, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
                continue;
            raccogli_dopo(figlio);
            return comando.front();
        }
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<std::string> programma_dialogo_cartella() {
    const auto percorsi = sistema::variabile_ambiente("PATH");
    if (!percorsi) return std::nullopt;
    for (const char* nome : {"kdialog", "zenity"}) {
        std::istringstream cartelle(*percorsi);
        for (std::string cartella; std::getline(cartelle, cartella, ':');) {
            if (cartella.empty() || cartella.front() != '/') continue;
            const std::string candidato = cartella + "/" + nome;
            if (::access(candidato.c_str(), X_OK) == 0) return candidato;
        }
    }
    return std::nullopt;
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
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_adddup2(&azioni, tubo[1], STDOUT_FILENO);
    auto argv = argv_di(comando);
    pid_t figlio = 0;
    const int r = ::posix_spawn(&figlio, argv[0], &azioni, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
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

}  // namespace finestra
