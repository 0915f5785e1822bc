#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "piattaforma/sistema/uscita_piattaforma.h"

namespace sistema::dettaglio {
namespace {

// Attraverso stdio, così l'ordine resta quello giusto anche rispetto a chi usa printf
// o std::cout (sincronizzato con stdio).
void scrivi_su(std::FILE* flusso, std::string_view testo) noexcept {
    if (testo.empty() || flusso == nullptr) return;
    std::fwrite(testo.data(), 1, testo.size(), flusso);
    std::fflush(flusso);
    // Un guasto (tubo chiuso, disco pieno) non resta appiccicato al flusso.
    std::clearerr(flusso);
}

}  // namespace

void scrivi_uscita_vera(std::string_view testo) noexcept {
    scrivi_su(stdout, testo);
}
bool errore_presente() noexcept {
    return fcntl(STDERR_FILENO, F_GETFD) != -1;
}

void scrivi_errore_vero(std::string_view testo) noexcept {
    scrivi_su(stderr, testo);
}

void prepara_console_piattaforma() noexcept {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace sistema::dettaglio
