#include "piattaforma/base/percorso.h"

namespace sistema {

std::string percorso_utf8(const std::filesystem::path& percorso) {
    return percorso.native();
}

std::filesystem::path percorso_da_utf8(std::string_view testo) {
    return std::filesystem::path(std::string(testo));
}

std::filesystem::path forma_lunga(const std::filesystem::path& percorso) {
    return percorso;
}

}  // namespace sistema
