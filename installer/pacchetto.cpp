#include "installer/pacchetto.h"

#include <mutex>

#include "installer/diagnosi.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/fine_riga.h"
#include "piattaforma/sistema/ora.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"

namespace installer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

std::mutex serratura_risorse;
std::optional<fs::path>& cartella_risorse() {
    static std::optional<fs::path> cartella;
    return cartella;
}

}  // namespace

fs::path risorsa(std::string_view nome) {
    std::optional<fs::path> fissata;
    {
        std::lock_guard<std::mutex> l(serratura_risorse);
        fissata = cartella_risorse();
    }
    const fs::path cartella = fissata ? *fissata : sistema::cartella_programma();
    return cartella / sistema::percorso_da_utf8(nome);
}

void imposta_cartella_risorse(const std::optional<fs::path>& cartella) {
    std::lock_guard<std::mutex> l(serratura_risorse);
    cartella_risorse() = cartella;
}

namespace {

// Legge `t` (UTF-8 già controllato) e dice se l'annidamento resta nel limite.
ordered_json analizza_limitato(std::string_view t, bool& troppo_profondo) {
    troppo_profondo = false;
    const ordered_json::parser_callback_t guarda = [&](int profondita, ordered_json::parse_event_t,
                                                       ordered_json&) {
        if (profondita > MAX_PROFONDITA_JSON) troppo_profondo = true;
        return !troppo_profondo;
    };
    return ordered_json::parse(t, guarda);
}

}  // namespace

std::optional<ordered_json> interpreta_json(std::string_view t) {
    if (!testo::utf8_valido(t)) return std::nullopt;
    try {
        bool troppo_profondo = false;
        ordered_json j = analizza_limitato(t, troppo_profondo);
        if (troppo_profondo) return std::nullopt;
        return j;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

ordered_json interpreta_pacchetto(VistaByte dati) {
    const std::string_view t(reinterpret_cast<const char*>(dati.data()), dati.size());
    if (auto errato = testo::primo_byte_non_utf8(t))
        throw ErroreFormato(testo::formatta(
            "il pacchetto della traduzione non e' UTF-8 valido (byte %d)", *errato));
    bool troppo_profondo = false;
    ordered_json j;
    try {
        j = analizza_limitato(t, troppo_profondo);
    } catch (const nlohmann::json::exception& e) {
        throw ErroreFormato(
            testo::formatta("il pacchetto della traduzione non e' JSON valido: %s", e.what()));
    }
    if (troppo_profondo)
        throw ErroreFormato(testo::formatta("il pacchetto della traduzione e' annidato oltre %d livelli",
                                            MAX_PROFONDITA_JSON));
    return j;
}

ordered_json carico() {
    const fs::path p = risorsa(PACCHETTO);
    const auto misura = sistema::dimensione_file(p);
    if (misura && *misura > MAX_DIMENSIONE_JSON)
        throw ErroreFormato(
            testo::formatta("il pacchetto della traduzione %s e' troppo grande (%d byte)",
                            sistema::percorso_utf8(p), *misura));
    return interpreta_pacchetto(sistema::leggi_file(p));
}

bool schema_valido(const ordered_json& pacchetto) {
    if (!pacchetto.is_object()) return false;
    const auto it = pacchetto.find("schema");
    if (it == pacchetto.end()) return false;
    if (it->is_number_integer()) return it->get<std::int64_t>() == SCHEMA_ATTESO;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() == SCHEMA_ATTESO;
    if (it->is_number_float()) return it->get<double>() == SCHEMA_ATTESO;
    return false;
}

std::string quando_adesso() { return sistema::ora_locale("%Y-%m-%d %H:%M"); }

namespace {

// Il membro `nome` del pacchetto, o null quando il pacchetto non lo ha.
ordered_json membro(const ordered_json& pacchetto, const char* nome) {
    if (pacchetto.is_object()) {
        const auto it = pacchetto.find(nome);
        if (it != pacchetto.end()) return *it;
    }
    return nullptr;
}

// L'insieme delle impronte nell'ordine di CONTENITORI, controllato: un marcatore che
// la disinstallazione deve poter usare non si scrive senza tutte e tre le impronte.
ordered_json tre_impronte(const ordered_json& impronte, std::string_view quali) {
    ordered_json uscita = ordered_json::object();
    for (std::string_view nome : CONTENITORI) {
        const std::string n(nome);
        if (!impronte.is_object() || !impronte.contains(n) || !impronte[n].is_string())
            throw ErroreValore(testo::formatta("manca l'impronta %s di %s per il marcatore",
                                               quali, n));
        uscita[n] = impronte[n];
    }
    return uscita;
}

}  // namespace

ordered_json componi_marcatore(const ordered_json& pacchetto,
                               const std::optional<std::string>& edizione,
                               const ordered_json& originale, const ordered_json& patch,
                               std::string_view quando) {
    ordered_json file = ordered_json::array();
    ordered_json copie = ordered_json::array();
    for (std::string_view nome : CONTENITORI) {
        file.push_back(std::string(nome));
        copie.push_back(std::string(nome) + std::string(SUFFISSO));
    }
    ordered_json m = ordered_json::object();
    m["schema"] = SCHEMA_ATTESO;
    m["versione"] = membro(pacchetto, "versione");
    m["gioco"] = membro(pacchetto, "gioco");
    m["edizione"] = edizione ? *edizione : std::string(EDIZIONE_SCONOSCIUTA);
    m["edizione_nome"] = edizione ? nome_edizione(pacchetto, edizione) : std::string(NOME_SCONOSCIUTO);
    m["quando"] = std::string(quando);
    m["file"] = std::move(file);
    m["copie_di_sicurezza"] = std::move(copie);
    m["impronte_originale"] = tre_impronte(originale, "originale");
    m["impronte_patch"] = tre_impronte(patch, "della traduzione");
    m["voci"] = membro(pacchetto, "voci");
    return m;
}

std::string testo_marcatore(const ordered_json& marcatore) {
    const std::string righe = testo::json_indentato(marcatore);
    if (sistema::FINE_RIGA == "\n") return righe;
    // Dentro le stringhe JSON un a capo è sempre scritto \n: ogni LF vero separa due righe.
    std::string uscita;
    uscita.reserve(righe.size() + righe.size() / 16);
    for (char c : righe) {
        if (c == '\n')
            uscita += sistema::FINE_RIGA;
        else
            uscita += c;
    }
    return uscita;
}

void scrivi_marcatore(const fs::path& data, const ordered_json& marcatore) {
    const std::string t = testo_marcatore(marcatore);
    sistema::scrivi_file_atomico(data / sistema::percorso_da_utf8(MARCATORE),
                                 VistaByte(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
}

}  // namespace installer
