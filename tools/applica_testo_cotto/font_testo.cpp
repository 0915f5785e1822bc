// Il controllo dei font: quali caratteri di una resa il font di un componente, con
// tutti i suoi ripieghi, non sa disegnare.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "piattaforma/font/font.h"
#include "piattaforma/testo/testo.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"

namespace applica_testo_cotto {

namespace {

using json = nlohmann::ordered_json;

// Il path_id di un riferimento (0 se manca o non è un intero).
std::int64_t pid_di(const json& riferimento) {
    if (!riferimento.is_object()) return 0;
    auto it = riferimento.find("m_PathID");
    if (it == riferimento.end() || !it->is_number_integer()) return 0;
    return it->get<std::int64_t>();
}

// Un elenco di riferimenti di `campi`, o nessuno.
const json* elenco(const json& campi, const char* nome) {
    if (!campi.is_object()) return nullptr;
    auto it = campi.find(nome);
    if (it == campi.end() || !it->is_array()) return nullptr;
    return &*it;
}

// La cache delle mappe dei file di font, per contenuto: un font aperto per ogni file
// diverso, tenuto per tutto il processo. La chiave veloce è misura e impronta di un
// campione; l'uguaglianza si conferma su tutti i byte, così la mappa di un file non
// serve mai per un altro.
//
// Fili: un lucchetto solo, CacheMappe::lucchetto, custodisce l'elenco e anche i font
// che vi stanno (un font::Font non regge due fili insieme); si tiene per tutta la
// domanda, dalla ricerca al disegno, e nessun riferimento a un font esce da lì.
struct VoceMappa {
    Byte dati;
    std::unique_ptr<font::Font> font;
};

struct CacheMappe {
    std::mutex lucchetto;
    std::unordered_multimap<std::uint64_t, VoceMappa> voci;
};

std::uint64_t impronta_veloce(VistaByte d) {
    std::uint64_t h = 1469598103934665603ull ^ d.size();
    auto mescola = [&h](std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    const std::size_t passo = std::max<std::size_t>(1, d.size() / 4096);
    for (std::size_t i = 0; i < d.size(); i += passo) mescola(d[i]);
    return h;
}

CacheMappe& _CMAP() {
    static CacheMappe cache;
    return cache;
}

// Il font aperto dei byte `dati`, dalla cache o aperto ora e messo nella cache.
// REQUIRES: il chiamante tiene _CMAP().lucchetto e non usa il font dopo averlo lasciato.
const font::Font& font_di(CacheMappe& cache, VistaByte dati) {
    const std::uint64_t h = impronta_veloce(dati);
    auto [da, a] = cache.voci.equal_range(h);
    for (auto it = da; it != a; ++it) {
        const Byte& d = it->second.dati;
        if (d.size() == dati.size() &&
            (d.empty() || std::memcmp(d.data(), dati.data(), d.size()) == 0))
            return *it->second.font;
    }
    VoceMappa v{Byte(dati.begin(), dati.end()), std::make_unique<font::Font>(dati)};
    return *cache.voci.emplace(h, std::move(v))->second.font;
}

}  // namespace

std::set<std::int64_t> _catena_font(std::int64_t pid, const CampiFont& font,
                                    const json& impostazioni, std::set<std::int64_t>* visti) {
    std::set<std::int64_t> propri;
    std::set<std::int64_t>& v = visti ? *visti : propri;
    // In profondità, con una pila esplicita per non dipendere dalla profondità dei
    // ripieghi; l'ordine di visita resta quello ricorsivo.
    std::vector<std::int64_t> pila{pid};
    while (!pila.empty()) {
        std::int64_t p = pila.back();
        pila.pop_back();
        if (v.count(p)) continue;
        auto it = font.find(p);
        if (it == font.end()) continue;
        v.insert(p);
        std::vector<std::int64_t> prossimi;
        for (const char* nome : {"m_FallbackFontAssetTable", "fallbackFontAssets"})
            if (const json* e = elenco(it->second, nome))
                for (const auto& r : *e) prossimi.push_back(pid_di(r));
        if (const json* e = elenco(impostazioni, "m_fallbackFontAssets"))
            for (const auto& r : *e) prossimi.push_back(pid_di(r));
        pila.insert(pila.end(), prossimi.rbegin(), prossimi.rend());
    }
    return visti ? *visti : propri;
}

std::vector<char32_t> caratteri_mancanti(std::int64_t pid_font, std::string_view testo,
                                         const CampiFont& font, const json& impostazioni,
                                         const DatiFont& ttf, CacheGlifi& cache) {
    const auto catena = _catena_font(pid_font, font, impostazioni);
    std::set<char32_t> statici;
    std::vector<std::int64_t> sorgenti;
    for (std::int64_t p : catena) {
        const json& campi = font.at(p);
        if (const json* tabella = elenco(campi, "m_CharacterTable"))
            for (const auto& voce : *tabella) {
                std::int64_t u = 0;
                if (voce.is_object()) {
                    auto it = voce.find("m_Unicode");
                    if (it != voce.end() && it->is_number_integer()) u = it->get<std::int64_t>();
                }
                if (u >= 0 && u <= 0x10FFFF) statici.insert(static_cast<char32_t>(u));
            }
        auto modo = campi.find("m_AtlasPopulationMode");
        if (modo != campi.end() && modo->is_number_integer() && modo->get<std::int64_t>() == 1) {
            auto sorgente = campi.find("m_SourceFontFile");
            std::int64_t s = sorgente == campi.end() ? 0 : pid_di(*sorgente);
            if (ttf.count(s)) sorgenti.push_back(s);
        }
    }
    const std::u32string caratteri = testo::decodifica_tollerante(testo);
    const std::set<char32_t> distinti(caratteri.begin(), caratteri.end());
    std::vector<char32_t> mancanti;
    for (char32_t c : distinti) {
        if (c == U'\n' || c == U'\t' || c == U'\r' || statici.count(c)) continue;
        bool disegnabile = false;
        for (std::int64_t s : sorgenti) {
            auto [it, nuovo] = cache.try_emplace({s, c}, false);
            if (nuovo) it->second = disegna(ttf.at(s), c);
            if (it->second) {
                disegnabile = true;
                break;
            }
        }
        if (!disegnabile) mancanti.push_back(c);
    }
    return mancanti;
}

bool disegna(VistaByte ttf_dati, char32_t carattere) {
    CacheMappe& cache = _CMAP();
    std::lock_guard<std::mutex> tenuto(cache.lucchetto);
    const font::Font& f = font_di(cache, ttf_dati);
    if (!f.mappa(carattere)) return false;
    return f.disegna(carattere).somma() > 0;
}

}  // namespace applica_testo_cotto
