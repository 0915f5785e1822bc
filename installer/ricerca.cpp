#include "installer/ricerca.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "installer/pacchetto.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"

namespace installer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

const fs::path& nome_dati() {
    static const fs::path nome = sistema::percorso_da_utf8(CARTELLA_DATI);
    return nome;
}

bool file_regolare(const fs::path& p) {
    return sistema::e_file(p);
}

bool cartella(const fs::path& p) {
    return sistema::e_cartella(p);
}

// Le voci di una cartella in ordine di punti di codice dei nomi (l'ordine dei byte UTF-8),
// o nulla quando la cartella non si elenca (non c'è, non è una cartella, niente accesso,
// un guasto a metà elenco).
std::optional<std::vector<fs::path>> elenca_ordinato(const fs::path& dir) {
    std::error_code ec;
    std::vector<std::pair<std::string, fs::path>> voci;
    for (auto& p : sistema::elenca_cartella(dir, ec))
        voci.emplace_back(sistema::percorso_utf8(p.filename()), std::move(p));
    if (ec) return std::nullopt;
    std::sort(voci.begin(), voci.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> uscita;
    uscita.reserve(voci.size());
    for (auto& v : voci) uscita.push_back(std::move(v.second));
    return uscita;
}

// I byte di un file di una fonte della ricerca, o nulla quando non si legge o è troppo
// grande: una fonte che non si legge si salta.
std::optional<Byte> leggi_fonte(const fs::path& p, std::uintmax_t massimo) {
    if (!file_regolare(p)) return std::nullopt;
    const auto misura = sistema::dimensione_file(p);
    if (!misura || *misura > massimo) return std::nullopt;
    try {
        Byte dati = sistema::leggi_file(p);
        if (dati.size() > massimo) return std::nullopt;
        return dati;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Un file JSON di una fonte: nulla quando non si legge, non è UTF-8, non è JSON o è
// annidato oltre misura.
std::optional<ordered_json> leggi_json(const fs::path& p) {
    auto dati = leggi_fonte(p, MAX_DIMENSIONE_JSON);
    if (!dati) return std::nullopt;
    return interpreta_json(std::string_view(reinterpret_cast<const char*>(dati->data()), dati->size()));
}

// Il membro di testo non vuoto `nome` di un oggetto JSON, o nulla (anche quando `j` non
// è un oggetto o il membro ha un'altra forma).
std::optional<std::string> testo_non_vuoto(const ordered_json& j, const char* nome) {
    if (!j.is_object()) return std::nullopt;
    const auto it = j.find(nome);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    std::string s = it->get<std::string>();
    if (s.empty()) return std::nullopt;
    return s;
}

std::optional<fs::path> cartella_utente() {
    try {
        return sistema::cartella_utente();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Un percorso scritto in una variabile d'ambiente o in un valore fisso: solo se assoluto,
// perché un percorso relativo dipenderebbe dalla cartella corrente del processo.
std::optional<fs::path> assoluto(std::string_view testo) {
    if (testo.empty()) return std::nullopt;
    fs::path p = sistema::percorso_da_utf8(testo);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

// La chiave con cui due percorsi si riconoscono la stessa cartella: il percorso vero
// (collegamenti simbolici risolti) quando esiste, altrimenti quello assoluto normalizzato.
std::string chiave_vera(const fs::path& p) {
    std::error_code ec;
    fs::path vero = fs::canonical(p, ec);
    if (ec) {
        vero = fs::absolute(p, ec).lexically_normal();
        if (ec) vero = p.lexically_normal();
    }
    return sistema::percorso_utf8(vero);
}

// I candidati di una libreria di Steam: ogni voce di L/steamapps/common con la cartella
// dei dati dentro.
void candidati_libreria(const fs::path& libreria, std::vector<fs::path>& candidati) {
    auto voci = elenca_ordinato(libreria / "steamapps" / "common");
    if (!voci) return;
    for (const auto& v : *voci) candidati.push_back(v / nome_dati());
}

}  // namespace

bool e_cartella_dati(const std::optional<fs::path>& percorso) {
    if (!percorso || percorso->empty()) return false;
    for (std::string_view nome : CONTENITORI)
        if (!file_regolare(*percorso / sistema::percorso_da_utf8(nome))) return false;
    return file_regolare(*percorso / "Managed" / "Assembly-CSharp.dll");
}

std::optional<fs::path> dati_di(const std::optional<fs::path>& gioco) {
    if (e_cartella_dati(gioco)) return *gioco;
    if (gioco && !gioco->empty()) {
        fs::path dentro = *gioco / nome_dati();
        if (e_cartella_dati(dentro)) return dentro;
    }
    return std::nullopt;
}

fs::path radice_di(const fs::path& data) {
    std::error_code ec;
    fs::path a = fs::absolute(data, ec);
    if (ec) a = data;
    a = a.lexically_normal();
    // "…/MARVOLEN_Data/" ha un nome vuoto: il genitore è quello della cartella stessa.
    if (!a.has_filename() && a.has_relative_path()) a = a.parent_path();
    return a.parent_path();
}

std::optional<std::string> _registro(sistema::RadiceRegistro radice, std::string_view percorso,
                                     std::string_view valore) {
    return sistema::leggi_registro(radice, percorso, valore);
}

std::vector<std::string> _percorsi_vdf(std::string_view grezzo) {
    // Le sequenze che non sono UTF-8 valido si tolgono, byte per byte.
    std::string t;
    t.reserve(grezzo.size());
    for (std::string_view resto = grezzo;;) {
        const auto errato = testo::primo_byte_non_utf8(resto);
        if (!errato) {
            t.append(resto);
            break;
        }
        t.append(resto.substr(0, *errato));
        resto.remove_prefix(*errato + 1);
    }

    std::vector<std::string> percorsi;
    auto riga = [&](std::string_view r) {
        if (r.find("\"path\"") == std::string_view::npos) return;
        // Il valore comincia dopo il terzo doppio apice della riga (i primi due
        // chiudono la chiave) e finisce al primo doppio apice non preceduto da "\", o a
        // fine riga. Steam scrive "\\" per "\" e "\"" per un doppio apice nel nome;
        // una "\" davanti a qualunque altro carattere resta com'è.
        std::size_t inizio = 0;
        for (int apici = 0; apici < 3; ++apici) {
            const std::size_t q = r.find('"', inizio);
            if (q == std::string_view::npos) return;
            inizio = q + 1;
        }
        std::string p;
        for (std::size_t i = inizio; i < r.size() && r[i] != '"'; ++i) {
            if (r[i] == '\\' && i + 1 < r.size() && (r[i + 1] == '\\' || r[i + 1] == '"')) ++i;
            p += r[i];
        }
        percorsi.push_back(std::move(p));
    };
    std::size_t inizio = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\r' && t[i] != '\n') continue;
        riga(std::string_view(t).substr(inizio, i - inizio));
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
        inizio = i + 1;
    }
    if (inizio < t.size()) riga(std::string_view(t).substr(inizio));
    return percorsi;
}

std::vector<fs::path> _librerie_di(const fs::path& cartella_steam) {
    std::vector<fs::path> librerie{cartella_steam};
    const auto dati =
        leggi_fonte(cartella_steam / "steamapps" / "libraryfolders.vdf", MAX_DIMENSIONE_VDF);
    if (!dati) return librerie;
    for (const auto& p : _percorsi_vdf(
             std::string_view(reinterpret_cast<const char*>(dati->data()), dati->size()))) {
        // Un percorso vuoto non è una libreria: diventerebbe la cartella corrente.
        if (!p.empty()) librerie.push_back(sistema::percorso_da_utf8(p));
    }
    return librerie;
}

std::vector<fs::path> _librerie_steam() {
    const auto steam =
        _registro(sistema::RadiceRegistro::utente_corrente, "Software\\Valve\\Steam", "SteamPath");
    if (!steam || steam->empty()) return {};
    return _librerie_di(sistema::percorso_da_utf8(*steam));
}

std::vector<fs::path> _installazioni_epic() {
    std::vector<fs::path> luoghi;
    const auto variabile = sistema::variabile_ambiente("ProgramData");
    const auto dati_programmi =
        assoluto(variabile && !variabile->empty() ? *variabile : std::string("C:\\ProgramData"));

    std::vector<fs::path> cartelle_manifesti;
    const auto app_data = _registro(sistema::RadiceRegistro::macchina_locale,
                                    "SOFTWARE\\WOW6432Node\\Epic Games\\EpicGamesLauncher",
                                    "AppDataPath");
    if (app_data && !app_data->empty())
        cartelle_manifesti.push_back(sistema::percorso_da_utf8(*app_data) / "Manifests");
    if (dati_programmi)
        cartelle_manifesti.push_back(*dati_programmi / "Epic" / "EpicGamesLauncher" / "Data" /
                                     "Manifests");

    for (const auto& dir : cartelle_manifesti) {
        if (!cartella(dir)) continue;
        auto voci = elenca_ordinato(dir);
        if (!voci) continue;
        for (const auto& v : *voci) {
            const std::string nome = testo::minuscolo(sistema::percorso_utf8(v.filename()));
            if (nome.size() < 5 || nome.compare(nome.size() - 5, 5, ".item") != 0) continue;
            const auto manifesto = leggi_json(v);
            if (!manifesto) continue;
            if (auto luogo = testo_non_vuoto(*manifesto, "InstallLocation"))
                luoghi.push_back(sistema::percorso_da_utf8(*luogo));
        }
    }

    if (dati_programmi) {
        const auto elenco =
            leggi_json(*dati_programmi / "Epic" / "UnrealEngineLauncher" / "LauncherInstalled.dat");
        if (elenco && elenco->is_object()) {
            const auto it = elenco->find("InstallationList");
            if (it != elenco->end() && it->is_array()) {
                for (const auto& elemento : *it)
                    if (auto luogo = testo_non_vuoto(elemento, "InstallLocation"))
                        luoghi.push_back(sistema::percorso_da_utf8(*luogo));
            }
        }
    }
    return luoghi;
}

std::vector<fs::path> _cartelle_steam_linux() {
    const auto casa = cartella_utente();
    if (!casa) return {};
    const fs::path possibili[] = {
        *casa / ".steam" / "steam",
        *casa / ".local" / "share" / "Steam",
        *casa / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
        *casa / "snap" / "steam" / "common" / ".local" / "share" / "Steam",
    };
    std::vector<fs::path> cartelle;
    std::set<std::string> viste;
    for (const auto& p : possibili) {
        if (!cartella(p)) continue;
        if (viste.insert(chiave_vera(p)).second) cartelle.push_back(p);
    }
    return cartelle;
}

std::vector<fs::path> _librerie_steam_linux() {
    std::vector<fs::path> librerie;
    std::set<std::string> viste;
    for (const auto& steam : _cartelle_steam_linux())
        for (auto& l : _librerie_di(steam))
            if (viste.insert(chiave_vera(l)).second) librerie.push_back(std::move(l));
    return librerie;
}

std::vector<fs::path> _installazioni_heroic() {
    const auto casa = cartella_utente();
    if (!casa) return {};
    fs::path config = *casa / ".config";
    if (const auto xdg = sistema::variabile_ambiente("XDG_CONFIG_HOME"))
        if (auto p = assoluto(*xdg)) config = *p;
    const fs::path flatpak = *casa / ".var" / "app" / "com.heroicgameslauncher.hgl" / "config";
    const fs::path file[] = {
        config / "heroic" / "legendaryConfig" / "legendary" / "installed.json",
        flatpak / "heroic" / "legendaryConfig" / "legendary" / "installed.json",
        config / "legendary" / "installed.json",
        flatpak / "legendary" / "installed.json",
    };
    std::vector<fs::path> luoghi;
    for (const auto& f : file) {
        const auto installati = leggi_json(f);
        if (!installati || !installati->is_object()) continue;
        for (const auto& [applicazione, gioco] : installati->items()) {
            (void)applicazione;
            if (auto luogo = testo_non_vuoto(gioco, "install_path"))
                luoghi.push_back(sistema::percorso_da_utf8(*luogo));
        }
    }
    return luoghi;
}

std::vector<fs::path> _candidati() {
    std::vector<fs::path> candidati;
    for (const auto& l : _librerie_steam()) candidati_libreria(l, candidati);
    for (const auto& p : _installazioni_epic()) candidati.push_back(p / nome_dati());
    try {
        const fs::path f = sistema::cartella_programma();
        candidati.push_back(f / nome_dati());
        candidati.push_back(f);
    } catch (const std::exception&) {
        // Senza la cartella del programma restano le altre fonti.
    }
    if (!sistema::registro_disponibile()) {
        for (const auto& l : _librerie_steam_linux()) candidati_libreria(l, candidati);
        for (const auto& p : _installazioni_heroic()) candidati.push_back(p / nome_dati());
    }
    return candidati;
}

std::vector<fs::path> _radici_ripiego() {
    std::vector<std::optional<fs::path>> possibili;
    if (const auto casa = cartella_utente(); casa && casa->is_absolute()) {
        possibili.push_back(*casa / "Desktop");
        possibili.push_back(*casa / "Downloads");
        if (!sistema::registro_disponibile()) possibili.push_back(*casa / "Games");
    }
    possibili.push_back(assoluto("C:\\Games"));
    possibili.push_back(assoluto("C:\\GOG Games"));
    const auto programmi = assoluto(sistema::variabile_ambiente("ProgramFiles").value_or(""));
    if (programmi) possibili.push_back(*programmi / "Epic Games");
    possibili.push_back(programmi);
    possibili.push_back(assoluto(sistema::variabile_ambiente("ProgramFiles(x86)").value_or("")));

    std::vector<fs::path> radici;
    for (auto& p : possibili)
        if (p && cartella(*p)) radici.push_back(std::move(*p));
    return radici;
}

std::optional<fs::path> trova_gioco() {
    for (const auto& c : _candidati())
        if (e_cartella_dati(c)) return c;
    for (const auto& radice : _radici_ripiego()) {
        auto voci = elenca_ordinato(radice);
        if (!voci) continue;
        for (const auto& v : *voci) {
            fs::path c = v / nome_dati();
            if (e_cartella_dati(c)) return c;
        }
    }
    return std::nullopt;
}

}  // namespace installer
