#include <fcntl.h>
#include <unistd.h>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/scrivibile.h"

namespace sistema {

void controlla_scrittura_cartella(const std::filesystem::path& cartella) {
    if (::faccessat(AT_FDCWD, cartella.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        lancia(ultimo_errore(), "non posso scrivere nella cartella", cartella);
}

}  // namespace sistema
