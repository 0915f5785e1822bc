#include "installer/versione.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace installer {
namespace {

constexpr std::size_t CIFRE_MASSIME = 9;

std::optional<std::vector<std::int64_t>> parti(const nlohmann::ordered_json& v) {
    const auto t = testo_versione(v);
    if (!t || !(v.is_string() || v.is_number())) return std::nullopt;
    std::vector<std::int64_t> r;
    std::int64_t corrente = 0;
    std::size_t cifre = 0;
    for (const char c : *t) {
        if (c >= '0' && c <= '9') {
            if (++cifre > CIFRE_MASSIME) return std::nullopt;
            corrente = corrente * 10 + (c - '0');
        } else if (c == '.' && cifre > 0) {
            r.push_back(corrente);
            corrente = 0;
            cifre = 0;
        } else {
            return std::nullopt;
        }
    }
    if (cifre == 0) return std::nullopt;
    r.push_back(corrente);
    return r;
}

}  // namespace

std::optional<std::string> testo_versione(const nlohmann::ordered_json& v) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s.empty()) return std::nullopt;
        return s;
    }
    if (v.is_number()) return v.dump();
    return std::nullopt;
}

std::optional<int> confronta_versioni(const nlohmann::ordered_json& a,
                                      const nlohmann::ordered_json& b) {
    const auto pa = parti(a);
    const auto pb = parti(b);
    if (!pa || !pb) return std::nullopt;
    const std::size_t n = std::max(pa->size(), pb->size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t x = i < pa->size() ? (*pa)[i] : 0;
        const std::int64_t y = i < pb->size() ? (*pb)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace installer
