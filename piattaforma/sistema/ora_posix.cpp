#include "piattaforma/sistema/ora.h"

#include <array>

namespace sistema {

std::string ora_locale(std::string_view formato, std::time_t t) {
    std::tm locale{};
    if (!(localtime_r(&t, &locale) != nullptr)) return {};
    const std::string f(formato);
    std::array<char, 257> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), f.c_str(), &locale);
    return std::string(buffer.data(), n);
}

std::string ora_locale(std::string_view formato) { return ora_locale(formato, std::time(nullptr)); }

}  // namespace sistema
