#include "gui_host/registro.h"

#include <fstream>
#include <memory>
#include <mutex>

#include "gui_host/finestra.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/ora.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/testo/testo.h"

namespace gui_host {
namespace {

namespace fs = std::filesystem;

// Il registro aperto (REG). Sotto la serratura dello stato.
std::unique_ptr<std::ofstream>& reg() {
    static auto* r = new std::unique_ptr<std::ofstream>;
    return *r;
}

// Un testo che non è UTF-8 valido (un nome di file qualsiasi) si scrive con "?" al posto
// di ogni byte che non si può codificare.
std::string codificabile(std::string_view s) {
    if (testo::utf8_valido(s)) return std::string(s);
    std::u32string punti = testo::decodifica_tollerante(s);
    for (auto& c : punti)
        if (c >= 0xDC80 && c <= 0xDCFF) c = U'?';
    return testo::codifica_utf8(punti);
}

// Scrive e svuota; il file è aperto in modo testo, quindi "\n" diventa il fine riga
// della piattaforma. Un guasto non resta appiccicato al flusso.
void scrivi_e_svuota(std::ofstream& f, const std::string& testo) {
    f.write(testo.data(), static_cast<std::streamsize>(testo.size()));
    f.flush();
    if (!f) f.clear();
}

std::string membro_testo(const std::shared_ptr<const Json>& cfg, const char* chiave,
                         std::string_view mancante) {
    if (cfg && cfg->is_object()) {
        const auto v = cfg->find(chiave);
        if (v != cfg->end() && v->is_string()) return v->get<std::string>();
    }
    return std::string(mancante);
}

std::vector<std::string> righe_di(std::string_view testo) {
    while (!testo.empty() && testo.back() == '\n') testo.remove_suffix(1);
    std::vector<std::string> righe;
    std::size_t inizio = 0;
    for (;;) {
        const std::size_t a_capo = testo.find('\n', inizio);
        if (a_capo == std::string_view::npos) {
            righe.emplace_back(testo.substr(inizio));
            return righe;
        }
        righe.emplace_back(testo.substr(inizio, a_capo - inizio));
        inizio = a_capo + 1;
    }
}

std::string unite(const std::vector<std::string>& righe) {
    std::string testo;
    for (const auto& r : righe) {
        testo += r;
        testo += '\n';
    }
    return testo;
}

bool spazio_bianco(char32_t c) {
    switch (c) {
        case U' ':
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x85:
            return true;
        default:
            break;
    }
    const auto k = testo::categoria(c);
    return k == testo::Categoria::Zs || k == testo::Categoria::Zl || k == testo::Categoria::Zp;
}

}  // namespace

std::string _sicuro(std::string_view nome) {
    std::u32string punti = testo::decodifica_tollerante(nome);
    for (auto& c : punti)
        if (!testo::lettera_o_cifra(c) && c != U'-' && c != U'_' && c != U' ') c = U' ';
    const std::string minuscolo = testo::minuscolo(testo::codifica_utf8(punti));
    std::string slug;
    std::size_t i = 0;
    while (i < minuscolo.size()) {
        while (i < minuscolo.size() && minuscolo[i] == ' ') ++i;
        const std::size_t inizio = i;
        while (i < minuscolo.size() && minuscolo[i] != ' ') ++i;
        if (i > inizio) {
            if (!slug.empty()) slug += '-';
            slug.append(minuscolo, inizio, i - inizio);
        }
    }
    return slug.empty() ? "installer" : slug;
}

fs::path _cartella_registro() {
    if (auto sv = sistema::variabile_ambiente("SV_COLLATERALI"); sv && !sv->empty())
        return sistema::percorso_da_utf8(*sv);
    fs::path base;
    if (auto la = sistema::variabile_ambiente("LOCALAPPDATA"); la && !la->empty()) {
        base = sistema::percorso_da_utf8(*la);
    } else {
        try {
            base = sistema::cartella_stato_utente();
        } catch (...) {
            // Senza cartella dell'utente il percorso resta relativo: l'azione va avanti
            // lo stesso, e il registro si prova a scrivere lì.
        }
    }
    const auto cfg = configurazione();
    std::string slug = membro_testo(cfg, "slug", "");
    if (slug.empty()) slug = _sicuro(membro_testo(cfg, "nome", ""));
    return base / "scrivolante" / sistema::percorso_da_utf8(slug);
}

fs::path percorso_registro() {
    return _cartella_registro() / "installer.log";
}

namespace {

// Il testo della sezione in corso, come va nel file (per "Copia il resoconto"): se ne
// tiene la coda, al più MASSIMO_RESOCONTO byte.
constexpr std::size_t MASSIMO_RESOCONTO = 256 * 1024;
std::string& resoconto() {
    static auto* r = new std::string;
    return *r;
}
void al_resoconto(std::string_view testo) {
    std::string& r = resoconto();
    r += testo;
    if (r.size() > MASSIMO_RESOCONTO) {
        // Si taglia a un inizio di riga, così il resoconto comincia con una riga intera.
        std::size_t da = r.size() - MASSIMO_RESOCONTO;
        const std::size_t a_capo = r.find('\n', da);
        da = a_capo == std::string::npos ? da : a_capo + 1;
        r.erase(0, da);
    }
}

}  // namespace

std::string resoconto_sezione() {
    std::lock_guard<std::mutex> chiave(serratura_stato());
    return resoconto();
}

void _avanzamento(const Json& fatto) {
    try {
        const auto finestra = _finestra();
        if (!finestra) return;
        const std::string riga = testo::json_riga(fatto);
        if (finestra->aggiungi_riga) {
            finestra->aggiungi_riga(riga, std::string("avanzamento"));
            return;
        }
        if (finestra->esegui_script)
            finestra->esegui_script("window.aggiungiLog(" + testo::json_stringa_ascii(riga) +
                                    ", \"avanzamento\")");
    } catch (...) {
    }
}

void _apri_registro(std::string_view azione) {
    try {
        _chiudi_registro(std::nullopt);
        const auto cfg = configurazione();
        const auto cartella_gioco = gioco();
        std::string intestazione =
            "\n===== " + sistema::ora_locale("%Y-%m-%d %H:%M:%S") + "  " + std::string(azione) +
            "  " + membro_testo(cfg, "nome", "?") + " v" + membro_testo(cfg, "versione", "?") +
            "  su: " +
            (cartella_gioco && !cartella_gioco->empty() ? *cartella_gioco
                                                        : std::string("(cartella non scelta)")) +
            "\n";
        {
            std::lock_guard<std::mutex> chiave(serratura_stato());
            resoconto().clear();
            al_resoconto(std::string_view(intestazione).substr(1));
        }
        const fs::path cartella = _cartella_registro();
        std::error_code ec;
        fs::create_directories(cartella, ec);
        if (ec) return;
        auto file = std::make_unique<std::ofstream>(cartella / "installer.log", std::ios::app);
        if (!*file) return;
        scrivi_e_svuota(*file, codificabile(intestazione));
        std::lock_guard<std::mutex> chiave(serratura_stato());
        reg() = std::move(file);
    } catch (...) {
    }
}

void _al_registro(const std::vector<std::string>& righe) {
    try {
        std::lock_guard<std::mutex> chiave(serratura_stato());
        al_resoconto(unite(righe));
        if (!reg()) return;
        scrivi_e_svuota(*reg(), codificabile(unite(righe)));
    } catch (...) {
    }
}

void _chiudi_registro(const std::optional<Json>& esito) {
    try {
        std::lock_guard<std::mutex> chiave(serratura_stato());
        auto& r = reg();
        if (!r) return;
        try {
            if (esito) {
                // La riga ESITO chiude anche il resoconto: la sezione intera, come nel file.
                const std::string riga = "ESITO " + testo::json_riga(*esito) + "\n";
                al_resoconto(riga);
                scrivi_e_svuota(*r, codificabile(riga));
            }
        } catch (...) {
        }
        try {
            r->close();
        } catch (...) {
        }
        r.reset();
    } catch (...) {
    }
}

bool registro_aperto() {
    std::lock_guard<std::mutex> chiave(serratura_stato());
    return reg() != nullptr;
}

void _log(std::string_view testo, const std::optional<std::string>& cls) {
    try {
        const std::vector<std::string> righe = righe_di(testo);
        _al_registro(righe);
        const auto finestra = _finestra();
        if (finestra && finestra->aggiungi_riga) {
            const std::optional<std::string> classe =
                cls && !cls->empty() ? cls : std::optional<std::string>();
            for (const auto& riga : righe) {
                try {
                    finestra->aggiungi_riga(riga, classe);
                } catch (...) {
                }
            }
            return;
        }
        if (!finestra || !finestra->esegui_script) {
            std::string uscita = unite(righe);
            uscita.pop_back();  // stampa_originale rimette l'ultimo a capo
            sistema::stampa_originale(uscita);
            return;
        }
        const std::string classe =
            cls && !cls->empty() ? testo::json_stringa_ascii(*cls) : std::string("null");
        for (const auto& riga : righe) {
            try {
                finestra->esegui_script("window.aggiungiLog(" + testo::json_stringa_ascii(riga) +
                                        ", " + classe + ")");
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

bool Streamer::da_registrare(std::string_view scrittura) {
    for (char32_t c : testo::decodifica_tollerante(scrittura))
        if (!spazio_bianco(c)) return true;
    return false;
}

Streamer::Streamer(std::optional<std::string> cls)
    : deviazione_([cls = std::move(cls)](std::string_view scrittura) {
          if (da_registrare(scrittura)) _log(scrittura, cls);
      }) {}

}  // namespace gui_host
