#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/cartelle_piattaforma.h"
#include "piattaforma/sistema/errore_sistema.h"

namespace sistema {

namespace fs = std::filesystem;

fs::path cartella_temporanea(std::string_view prefisso) {
    if (prefisso.find('/') != std::string_view::npos ||
        prefisso.find('\0') != std::string_view::npos)
        throw std::invalid_argument("cartella_temporanea: il prefisso non è un nome semplice");
    const fs::path base = fs::temp_directory_path();
    std::string modello = (base / std::string(prefisso)).native() + "XXXXXX";
    if (::mkdtemp(modello.data()) == nullptr)
        lancia(ultimo_errore(), "non riesco a creare una cartella temporanea in", base);
    return fs::path(modello);
}

namespace dettaglio {

TipoVoce tipo_voce(const fs::path& percorso) noexcept {
    struct stat st;
    if (::lstat(percorso.c_str(), &st) != 0) return TipoVoce::assente;
    return S_ISDIR(st.st_mode) ? TipoVoce::cartella : TipoVoce::altro;
}

std::optional<std::string> togli_voce(const fs::path& percorso, TipoVoce tipo) {
    auto togli = [&] {
        return (tipo == TipoVoce::cartella ? ::rmdir(percorso.c_str())
                                           : ::unlink(percorso.c_str())) == 0 ||
               errno == ENOENT;
    };
    if (togli()) return std::nullopt;
    std::error_code codice = ultimo_errore();
    if (codice.value() == EACCES || codice.value() == EPERM) {
        // Su POSIX conta il permesso di scrittura della cartella che contiene la voce.
        const fs::path madre = percorso.parent_path();
        struct stat st;
        if (!madre.empty() && ::stat(madre.c_str(), &st) == 0 &&
            ::chmod(madre.c_str(), (st.st_mode & 07777) | S_IRWXU) == 0) {
            if (togli()) return std::nullopt;
            codice = ultimo_errore();
        }
    }
    return "non riesco a togliere " + percorso.native() + ": " + testo_errore(codice);
}

void apri_cartella(const fs::path& cartella) noexcept {
    struct stat st;
    if (::stat(cartella.c_str(), &st) == 0)
        ::chmod(cartella.c_str(), (st.st_mode & 07777) | S_IRWXU);
}

}  // namespace dettaglio
}  // namespace sistema
