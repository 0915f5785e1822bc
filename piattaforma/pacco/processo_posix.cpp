#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "piattaforma/pacco/scompattamento.h"
#include "piattaforma/sistema/errore_sistema.h"

namespace pacco {

namespace fs = std::filesystem;

namespace {

// L'istante d'avvio del processo `pid` in tic dall'accensione (campo 22 di
// /proc/<pid>/stat), o nulla se il processo non c'è.
std::optional<std::uint64_t> istante_avvio(std::uint64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    std::stringstream testo;
    testo << in.rdbuf();
    const std::string s = testo.str();
    // Il nome del comando fra parentesi può contenere spazi e parentesi: si conta
    // dall'ultima parentesi chiusa, dopo la quale viene il campo 3.
    const std::size_t chiusa = s.rfind(')');
    if (chiusa == std::string::npos) return std::nullopt;
    std::istringstream campi(s.substr(chiusa + 1));
    std::string campo;
    for (int n = 3; n <= 22; ++n) {
        if (!(campi >> campo)) return std::nullopt;
        if (n == 22) return std::strtoull(campo.c_str(), nullptr, 10);
    }
    return std::nullopt;
}

}  // namespace

IdentitaProcesso questo_processo() {
    const auto pid = static_cast<std::uint64_t>(::getpid());
    const auto inizio = istante_avvio(pid);
    if (!inizio)
        sistema::lancia(std::make_error_code(std::errc::no_such_file_or_directory),
                        "non riesco a leggere l'istante d'avvio del processo da",
                        fs::path("/proc/self/stat"));
    return {pid, *inizio};
}

bool processo_finito(const IdentitaProcesso& p) noexcept {
    try {
        if (p.pid == 0 || p.pid > static_cast<std::uint64_t>(INT32_MAX)) return true;
        if (::kill(static_cast<pid_t>(p.pid), 0) != 0 && errno == ESRCH) return true;
        const auto inizio = istante_avvio(p.pid);
        // Sparito fra le due domande, o un altro processo con lo stesso numero.
        if (!inizio) return ::kill(static_cast<pid_t>(p.pid), 0) != 0 && errno == ESRCH;
        return *inizio != p.inizio;
    } catch (...) {
        return false;
    }
}

fs::path cartella_temporanea_utente() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return fs::path(tmpdir);
    return fs::path("/tmp");
}

namespace dettaglio {

bool crea_cartella_privata(const fs::path& percorso) {
    if (::mkdir(percorso.c_str(), 0700) == 0) return true;
    const std::error_code codice = sistema::ultimo_errore();
    if (codice.value() == EEXIST) {
        // Esiste già: un nome preso (allora si riprova con un altro) oppure la cartella
        // temporanea stessa che non è una cartella.
        struct stat st;
        if (::stat(percorso.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    }
    sistema::lancia(codice, "non riesco a creare", percorso);
}

}  // namespace dettaglio
}  // namespace pacco
