#include "piattaforma/sistema/chiave_percorso.h"

#include "piattaforma/sistema/percorso.h"

namespace sistema {

std::string chiave_percorso(const std::filesystem::path& percorso) {
    std::error_code ec;
    std::filesystem::path assoluto = std::filesystem::absolute(percorso, ec);
    if (ec) assoluto = percorso;
    std::string s = percorso_utf8(assoluto.lexically_normal());
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace sistema
