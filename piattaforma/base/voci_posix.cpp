#include "piattaforma/base/voci.h"

namespace sistema {

namespace fs = std::filesystem;

bool esiste(const fs::path& percorso) noexcept {
    std::error_code e;
    return fs::exists(fs::symlink_status(percorso, e));
}

bool e_file(const fs::path& percorso) noexcept {
    std::error_code e;
    return fs::is_regular_file(percorso, e);
}

bool e_file_vero(const fs::path& percorso) noexcept {
    std::error_code e;
    return fs::is_regular_file(fs::symlink_status(percorso, e));
}

bool e_cartella(const fs::path& percorso) noexcept {
    std::error_code e;
    return fs::is_directory(percorso, e);
}

bool e_cartella_vera(const fs::path& percorso) noexcept {
    std::error_code e;
    return fs::is_directory(fs::symlink_status(percorso, e));
}

std::optional<std::uintmax_t> dimensione_file(const fs::path& percorso) noexcept {
    std::error_code e;
    if (!fs::is_regular_file(percorso, e)) return std::nullopt;
    const std::uintmax_t misura = fs::file_size(percorso, e);
    if (e) return std::nullopt;
    return misura;
}

std::vector<fs::path> elenca_cartella(const fs::path& cartella, std::error_code& errore) {
    std::vector<fs::path> voci;
    fs::directory_iterator it(cartella, errore), fine;
    while (!errore && it != fine) {
        voci.push_back(it->path());
        it.increment(errore);
    }
    if (errore) voci.clear();
    return voci;
}

bool crea_cartella(const fs::path& percorso, std::error_code& errore) {
    errore.clear();
    if (fs::create_directory(percorso, errore)) return true;
    // std::filesystem risponde falso senza errore anche quando al posto c'è un file.
    if (!errore && !e_cartella(percorso)) errore = std::make_error_code(std::errc::file_exists);
    return false;
}

void crea_cartelle(const fs::path& percorso, std::error_code& errore) {
    errore.clear();
    fs::create_directories(percorso, errore);
}

}  // namespace sistema
