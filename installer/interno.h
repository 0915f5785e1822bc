// Piccoli aiuti che i file del motore condividono; non fanno parte della sua interfaccia.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "installer/lavoro.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/voci.h"

namespace installer::interno {

// Vero se `p` è un file regolare; un percorso che non si può esaminare non lo è.
inline bool e_file(const std::filesystem::path& p) {
    return sistema::e_file(p);
}

// Vero se `p` è una cartella (senza seguire un collegamento simbolico).
inline bool e_cartella(const std::filesystem::path& p) {
    return sistema::e_cartella_vera(p);
}

// Il file `nome` seguito da `suffisso` nella cartella dei dati `data`.
inline std::filesystem::path accanto(const std::filesystem::path& data, std::string_view nome,
                                     std::string_view suffisso = {}) {
    return data / sistema::percorso_da_utf8(std::string(nome) + std::string(suffisso));
}

// Il narratore dato, o quello che stampa sull'uscita quando non ce n'è uno.
inline Racconta o_stampa(const Racconta& racconta) {
    if (racconta) return racconta;
    return [](const std::string& riga) { sistema::stampa(riga); };
}

}  // namespace installer::interno
