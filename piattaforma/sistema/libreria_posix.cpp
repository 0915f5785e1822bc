#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/libreria.h"
#include "piattaforma/sistema/percorso.h"

extern char** environ;

namespace sistema {
namespace {

namespace fs = std::filesystem;

// Limite ai giri di "manca una dipendenza, la carico, riprovo".
constexpr int MASSIMO_DIPENDENZE = 64;

std::mutex& serratura() {
    static auto* s = new std::mutex;
    return *s;
}

std::vector<fs::path>& cartelle() {
    static auto* c = new std::vector<fs::path>;
    return *c;
}

[[noreturn]] void guasto(std::string_view azione, const fs::path& percorso, const char* motivo) {
    throw ErroreSistema(std::make_error_code(std::errc::no_such_file_or_directory),
                        std::string(azione) + " " + percorso_utf8(percorso) + ": " +
                            (motivo ? motivo : "motivo sconosciuto"));
}

// Dal testo di dlerror per una dipendenza mancante ("libx.so.1: cannot open shared object
// file: ...") il nome della dipendenza, o vuoto.
std::string dipendenza_mancante(const std::string& errore) {
    const auto fine = errore.find(": cannot open shared object file");
    if (fine == std::string::npos) return {};
    auto inizio = errore.rfind(": ", fine == 0 ? 0 : fine - 1);
    inizio = inizio == std::string::npos ? 0 : inizio + 2;
    std::string nome = errore.substr(inizio, fine - inizio);
    if (nome.find('/') != std::string::npos) return {};
    return nome;
}

}  // namespace

void aggiungi_cartella_librerie(const fs::path& cartella) {
    std::lock_guard<std::mutex> chiave(serratura());
    auto& c = cartelle();
    if (std::find(c.begin(), c.end(), cartella) == c.end()) c.insert(c.begin(), cartella);
}

void* carica_simbolo(const fs::path& percorso, std::string_view simbolo) {
    std::lock_guard<std::mutex> chiave(serratura());
    const std::string file = percorso_utf8(percorso);
    for (int giro = 0; giro <= MASSIMO_DIPENDENZE; ++giro) {
        if (void* maniglia = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            dlerror();
            void* s = dlsym(maniglia, std::string(simbolo).c_str());
            if (s == nullptr)
                guasto("non trovo «" + std::string(simbolo) + "» in", percorso, dlerror());
            return s;
        }
        const char* e = dlerror();
        const std::string errore = e ? e : "";
        const std::string manca = dipendenza_mancante(errore);
        bool caricata = false;
        if (!manca.empty() && giro < MASSIMO_DIPENDENZE) {
            // Il caricatore riusa una libreria già caricata con lo stesso nome: la si
            // carica dalle cartelle aggiunte e si riprova.
            for (const auto& cartella : cartelle()) {
                const fs::path candidata = cartella / manca;
                std::error_code ec;
                if (!fs::is_regular_file(candidata, ec)) continue;
                if (dlopen(percorso_utf8(candidata).c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) {
                    caricata = true;
                    break;
                }
            }
        }
        if (!caricata) guasto("non riesco a caricare", percorso, errore.c_str());
    }
    guasto("non riesco a caricare", percorso, "troppe dipendenze mancanti");
}

bool apri_nel_browser(std::string_view indirizzo) {
    try {
        std::string programma = "xdg-open";
        std::string argomento(indirizzo);
        char* argv[] = {programma.data(), argomento.data(), nullptr};
        pid_t figlio = 0;
        if (posix_spawnp(&figlio, programma.c_str(), nullptr, nullptr, argv, environ) != 0)
            return false;
        // Non lo si aspetta qui; un filo a parte lo raccoglie quando finisce.
        std::thread([figlio] {
            int stato = 0;
            waitpid(figlio, &stato, 0);
        }).detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace sistema
