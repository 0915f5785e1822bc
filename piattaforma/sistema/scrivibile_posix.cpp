#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/scrivibile.h"

namespace sistema {

void controlla_scrittura_cartella(const std::filesystem::path& cartella) {
    if (::faccessat(AT_FDCWD, cartella.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        lancia(ultimo_errore(), "non posso scrivere nella cartella", cartella);
}

std::optional<std::uintmax_t> spazio_libero(const std::filesystem::path& cartella) noexcept {
    struct statvfs v {};
    if (::statvfs(cartella.c_str(), &v) != 0) return std::nullopt;
    return static_cast<std::uintmax_t>(v.f_bavail) * v.f_frsize;
}

}  // namespace sistema
