// La decisione della regola del runtime WebView2 (runtime_webview2.h): senza sistema,
// uguale su ogni piattaforma.
#include "piattaforma/finestra/runtime_webview2.h"

#include <charconv>

namespace finestra::webview2 {

namespace {

#if defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* ARCHITETTURA = "arm64";
#elif defined(__x86_64__) || defined(_M_X64)
constexpr const char* ARCHITETTURA = "x64";
#else
constexpr const char* ARCHITETTURA = "x86";
#endif

struct Candidato {
    Runtime runtime;
    Versione versione;
};

// Il miglior candidato fra le dichiarazioni di una fonte: versione valida, non più vecchia
// del minimo, libreria presente; la più alta, a pari versione la prima.
std::optional<Candidato> migliore(
    const std::vector<Dichiarazione>& dichiarazioni, Fonte fonte,
    const std::function<bool(const std::filesystem::path&)>& presente) {
    std::optional<Candidato> scelto;
    for (const Dichiarazione& d : dichiarazioni) {
        if (d.fonte != fonte || d.cartella.empty()) continue;
        const auto versione = leggi_versione(d.versione);
        if (!versione || *versione < VERSIONE_MINIMA) continue;
        if (scelto && !(*versione > scelto->versione)) continue;
        std::filesystem::path libreria = libreria_in(d.cartella);
        if (!presente(libreria)) continue;
        scelto = Candidato{Runtime{d.versione, d.origine, std::move(libreria)}, *versione};
    }
    return scelto;
}

}  // namespace

std::optional<Versione> leggi_versione(std::string_view testo) {
    Versione v{};
    std::size_t inizio = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t fine = i + 1 < v.size() ? testo.find('.', inizio) : testo.size();
        if (fine == std::string_view::npos) return std::nullopt;
        const std::string_view parte = testo.substr(inizio, fine - inizio);
        if (parte.empty() || parte.size() > 9) return std::nullopt;
        for (char c : parte)
            if (c < '0' || c > '9') return std::nullopt;
        std::from_chars(parte.data(), parte.data() + parte.size(), v[i]);
        inizio = fine + 1;
    }
    return v;
}

std::filesystem::path libreria_in(const std::filesystem::path& cartella) {
    return cartella / "EBWebView" / ARCHITETTURA / "EmbeddedBrowserWebView.dll";
}

std::optional<Runtime> scegli_runtime(
    const std::vector<Dichiarazione>& dichiarazioni,
    const std::function<bool(const std::filesystem::path&)>& libreria_presente) {
    for (const Dichiarazione& d : dichiarazioni)
        if (d.fonte == Fonte::sostituto && !d.cartella.empty())
            return Runtime{d.versione, d.origine, libreria_in(d.cartella)};
    for (Fonte fonte : {Fonte::registro, Fonte::cartella_nota})
        if (auto c = migliore(dichiarazioni, fonte, libreria_presente)) return c->runtime;
    return std::nullopt;
}

}  // namespace finestra::webview2
