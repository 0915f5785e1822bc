#include "installer/operazioni.h"

#include <system_error>

#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/voci.h"

namespace installer {

namespace fs = std::filesystem;

std::string_view nome_operazione(Operazione o) {
    switch (o) {
        case Operazione::scrivi: return "scrivi";
        case Operazione::rinomina: return "rinomina";
        case Operazione::copia: return "copia";
        case Operazione::collega: return "collega";
        case Operazione::togli: return "togli";
        case Operazione::impronta: return "impronta";
        case Operazione::permessi: return "permessi";
        case Operazione::cartella: return "cartella";
    }
    return "?";
}

void File::annuncia(Operazione o, const fs::path& p) const {
    if (sonda) sonda(o, p);
}

void File::scrivi_atomico(const fs::path& p, VistaByte dati) const {
    annuncia(Operazione::scrivi, p);
    sistema::scrivi_file_atomico(p, dati);
}

void File::scrivi_lavoro(const fs::path& p, VistaByte dati) const {
    annuncia(Operazione::scrivi, p);
    sistema::scrivi_file_di_lavoro(p, dati);
}

void File::rinomina(const fs::path& da, const fs::path& a) const {
    annuncia(Operazione::rinomina, a);
    sistema::rinomina_sostituendo(da, a);
}

void File::copia(const fs::path& da, const fs::path& a) const {
    annuncia(Operazione::copia, a);
    sistema::copia_con_metadati(da, a);
}

void File::collega(const fs::path& da, const fs::path& a) const {
    annuncia(Operazione::collega, a);
    sistema::collega_o_copia(da, a);
}

bool File::togli(const fs::path& p) const {
    annuncia(Operazione::togli, p);
    return sistema::rimuovi_file(p);
}

std::string File::impronta(const fs::path& p) const {
    annuncia(Operazione::impronta, p);
    return impronta::sha256_file(p);
}

void File::rendi_scrivibile(const fs::path& p) const {
    annuncia(Operazione::permessi, p);
    sistema::rendi_scrivibile(p);
}

void File::crea_cartella(const fs::path& p) const {
    annuncia(Operazione::cartella, p);
    std::error_code e;
    // Una cartella che c'è già (una vecchia rimasta) non è una cartella nuova.
    if (!sistema::crea_cartella(p, e) && !e) e = std::make_error_code(std::errc::file_exists);
    if (e) sistema::lancia(e, "non riesco a creare la cartella", p);
}

}  // namespace installer
