// La cartella del gioco scritta o incollata nella pagina nel browser, dove non c'è un
// dialogo del desktop per sceglierla.
#include <filesystem>

#include "gui_host/azioni.h"
#include "gui_host/pagina_browser.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/percorso.h"

namespace gui_host {
namespace {

// Più lungo di così non è un percorso che qualcuno ha scritto.
constexpr std::size_t MASSIMO_PERCORSO = 4096;

bool spazio(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

Json imposta_cartella_scritta(const Json& argomenti) {
    if (!argomenti.is_array() || argomenti.size() != 1 || !argomenti[0].is_string())
        throw ErroreValore("imposta_cartella vuole un solo argomento di testo");
    std::string p = argomenti[0].get<std::string>();
    while (!p.empty() && spazio(p.back())) p.pop_back();
    std::size_t inizio = 0;
    while (inizio < p.size() && spazio(p[inizio])) ++inizio;
    p.erase(0, inizio);
    // Un gestore di file che copia un percorso lo mette a volte fra virgolette.
    if (p.size() >= 2 && (p.front() == '\'' || p.front() == '"') && p.back() == p.front())
        p = p.substr(1, p.size() - 2);
    if (p.empty()) throw ErroreValore("Scrivi il percorso della cartella del gioco.");
    if (p.size() > MASSIMO_PERCORSO || p.find('\0') != std::string::npos ||
        p.find('\n') != std::string::npos)
        throw ErroreValore("Questo non sembra il percorso di una cartella.");
    if (p == "~" || p.rfind("~/", 0) == 0)
        p = sistema::percorso_utf8(sistema::cartella_utente()) + p.substr(1);
    if (!sistema::percorso_da_utf8(p).is_absolute())
        throw ErroreValore(
            "Scrivi il percorso intero della cartella, per esempio "
            "/home/deck/.local/share/Steam/steamapps/common/MARVOLEN.");
    imposta_gioco(p);
    return _stato();
}

}  // namespace gui_host
