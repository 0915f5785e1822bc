#include "piattaforma/asset/esterni.h"

#include <string>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/percorso.h"

namespace asset {

bool risorsa_del_player(std::string_view percorso) {
    const std::string nome = nome_file(percorso);
    return nome == "unity default resources" || nome == "unity_builtin_extra";
}

std::filesystem::path percorso_esterno(const std::filesystem::path& cartella,
                                       std::string_view percorso) {
    const std::string nome = nome_file(percorso);
    // "." e ".." non sono nomi di file: seguirli porterebbe fuori dalla cartella.
    if (nome.empty() || nome == "." || nome == "..") return {};
    if (risorsa_del_player(percorso))
        return cartella / sistema::percorso_da_utf8(std::string(CARTELLA_RISORSE)) / sistema::percorso_da_utf8(nome);
    return cartella / sistema::percorso_da_utf8(nome);
}

}  // namespace asset
