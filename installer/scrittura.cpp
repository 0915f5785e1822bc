#include "installer/scrittura.h"

#include <system_error>

#include "installer/diagnosi.h"
#include "installer/interno.h"
#include "installer/pacchetto.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"

namespace installer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

using interno::accanto;
using interno::e_file;

bool esiste(const fs::path& p) {
    std::error_code e;
    return fs::exists(fs::symlink_status(p, e));
}

constexpr std::string_view SUFFISSI_TEMPORANEI[] = {SUFFISSO_TEMPORANEO, SUFFISSO_PRIMA,
                                                    SUFFISSO_RIPRISTINO};

// Il testo di un'impronta di una mappa del giornale, o nulla.
std::optional<std::string> impronta_in(const ordered_json& mappa, std::string_view nome) {
    if (!mappa.is_object()) return std::nullopt;
    const auto it = mappa.find(std::string(nome));
    if (it == mappa.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

bool lavoro_interrotto(const fs::path& data) {
    return esiste(data / sistema::percorso_da_utf8(GIORNALE));
}

void scrivi_giornale(const fs::path& data, const ordered_json& giornale, const File& file) {
    file.scrivi_atomico(data / sistema::percorso_da_utf8(GIORNALE),
                        binario::byte_di(testo::json_riga(giornale)));
}

void togli_giornale(const fs::path& data, const File& file) {
    const fs::path p = data / sistema::percorso_da_utf8(GIORNALE);
    if (esiste(p)) file.togli(p);
}

std::vector<std::string> togli_temporanei(const fs::path& data, const File& file) {
    std::vector<std::string> tolti;
    for (const auto& nome : CONTENITORI)
        for (const auto suffisso : SUFFISSI_TEMPORANEI) {
            const fs::path p = accanto(data, nome, suffisso);
            if (esiste(p)) {
                file.togli(p);
                tolti.push_back(std::string(nome) + std::string(suffisso));
            }
        }
    return tolti;
}

void annulla_sostituzione(const fs::path& data, const File& file, std::size_t sostituiti) {
    try {
        for (std::size_t i = 0; i < CONTENITORI.size(); ++i) {
            const auto& nome = CONTENITORI[i];
            const fs::path c = data / sistema::percorso_da_utf8(nome);
            const fs::path prima = accanto(data, nome, SUFFISSO_PRIMA);
            if (esiste(prima) && (i >= sostituiti || sistema::stesso_file(prima, c))) {
                // Non ancora sostituito (magari perché un altro programma lo tiene aperto):
                // non si tocca, via solo il collegamento.
                file.togli(prima);
            } else if (esiste(prima)) {
                if (e_file(c) && sistema::in_sola_lettura(c)) file.rendi_scrivibile(c);
                file.rinomina(prima, c);
            } else if (esiste(c) && !esiste(accanto(data, nome, SUFFISSO_TEMPORANEO)) &&
                       !esiste(accanto(data, nome, SUFFISSO_RIPRISTINO))) {
                // Nessun collegamento e nessun temporaneo ancora da usare: il contenitore
                // prima non c'era, e quello che c'è l'abbiamo messo noi.
                file.togli(c);
            }
        }
        togli_temporanei(data, file);
    } catch (const std::exception& guasto) {
        throw SostituzioneAMeta(guasto.what());
    }
}

void sostituisci_insieme(const fs::path& data, std::string_view suffisso, const File& file) {
    std::size_t sostituiti = 0;
    try {
        // Prima di creare o rinominare qualcosa: un contenitore che il gioco avviato tiene
        // aperto non si sostituisce, e su Windows nemmeno il suo collegamento si toglierebbe.
        for (const auto& nome : CONTENITORI)
            sistema::controlla_sostituibile(data / sistema::percorso_da_utf8(nome));
        // Un collegamento per contenitore: il modo di tornare indietro, che non copia niente.
        for (const auto& nome : CONTENITORI) {
            const fs::path c = data / sistema::percorso_da_utf8(nome);
            const fs::path prima = accanto(data, nome, SUFFISSO_PRIMA);
            if (esiste(prima)) file.togli(prima);
            if (e_file(c)) file.collega(c, prima);
        }
        for (const auto& nome : CONTENITORI) {
            const fs::path c = data / sistema::percorso_da_utf8(nome);
            if (e_file(c) && sistema::in_sola_lettura(c)) file.rendi_scrivibile(c);
            file.rinomina(accanto(data, nome, suffisso), c);
            ++sostituiti;
        }
    } catch (const SostituzioneAMeta&) {
        throw;
    } catch (const std::exception& guasto) {
        try {
            annulla_sostituzione(data, file, sostituiti);
        } catch (const SostituzioneAMeta& ancora) {
            throw SostituzioneAMeta(testo::formatta("%s; e rimettendo i file com'erano: %s",
                                                    guasto.what(), ancora.what()));
        }
        throw;
    }
}

void conferma_sostituzione(const fs::path& data, const File& file) {
    for (const auto& nome : CONTENITORI) {
        try {
            const fs::path prima = accanto(data, nome, SUFFISSO_PRIMA);
            if (esiste(prima)) file.togli(prima);
        } catch (const std::exception&) {
            // Resta un collegamento in più: lo toglie la prossima esecuzione.
        }
    }
}

namespace {

// Una scrittura interrotta a metà: gli originali tornano dalle copie di sicurezza, solo se
// tutte hanno l'impronta che il giornale registra (`originali`); poi via il marcatore.
// Nulla, o il testo del rifiuto (allora non si tocca niente).
std::optional<std::string> rimetti_originali(const fs::path& data, const ordered_json& originali,
                                             const File& file) {
    std::vector<std::string> sbagliate;
    for (const auto& nome : CONTENITORI) {
        const fs::path b = accanto(data, nome, SUFFISSO);
        const auto attesa = impronta_in(originali, nome);
        if (!e_file(b) || !attesa || file.impronta(b) != *attesa)
            sbagliate.push_back(std::string(nome) + std::string(SUFFISSO));
    }
    if (!sbagliate.empty())
        return testo::formatta(
            "una scrittura dei file del gioco si e' interrotta a meta' e le copie di "
            "sicurezza %s non sono quelle degli originali: non tocco niente. Rimetti a posto "
            "il gioco dal negozio (verifica dei file) e riprova.",
            testo::unisci(sbagliate, ", "));
    for (const auto& nome : CONTENITORI) {
        const fs::path c = data / sistema::percorso_da_utf8(nome);
        if (e_file(c) && file.impronta(c) == *impronta_in(originali, nome)) continue;
        if (e_file(c) && sistema::in_sola_lettura(c)) file.rendi_scrivibile(c);
        file.copia(accanto(data, nome, SUFFISSO), c);
    }
    const fs::path marcatore = data / sistema::percorso_da_utf8(MARCATORE);
    if (esiste(marcatore)) file.togli(marcatore);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ripara(const fs::path& data, const Racconta& racconta_dato,
                                  const File& file) {
    const Racconta racconta =
        racconta_dato ? racconta_dato : Racconta([](const std::string& r) { sistema::stampa(r); });
    const fs::path percorso = data / sistema::percorso_da_utf8(GIORNALE);
    if (!esiste(percorso)) {
        const auto tolti = togli_temporanei(data, file);
        if (!tolti.empty())
            racconta(testo::formatta(
                "Ho tolto i file temporanei lasciati da una scrittura interrotta: %s.",
                testo::unisci(tolti, ", ")));
        return std::nullopt;
    }

    ordered_json g;
    try {
        g = ordered_json::parse(binario::testo_di(sistema::leggi_file(percorso)));
    } catch (const nlohmann::json::exception& e) {
        return testo::formatta(
            "ho trovato il giornale di una scrittura interrotta (%s) ma non si legge (%s): non "
            "tocco niente. Controlla i file del gioco (o reinstallalo dal negozio) e poi togli "
            "quel file.",
            sistema::percorso_utf8(percorso), e.what());
    }
    const bool installa = g.is_object() && g.value("operazione", "") == "installa";
    const ordered_json prima = g.is_object() ? g.value("prima", ordered_json()) : ordered_json();
    const ordered_json dopo = g.is_object() ? g.value("dopo", ordered_json()) : ordered_json();
    const ordered_json originali =
        g.is_object() ? g.value("originali", ordered_json()) : ordered_json();

    bool tutti_dopo = true;
    bool tutti_prima = true;
    // I contenitori che non sono né di prima, né di dopo, né gli originali: li ha scritti
    // qualcun altro dopo l'interruzione (il negozio).
    std::vector<std::string> di_altri;
    for (const auto& nome : CONTENITORI) {
        const fs::path c = data / sistema::percorso_da_utf8(nome);
        const std::optional<std::string> ora =
            e_file(c) ? std::optional<std::string>(file.impronta(c)) : std::nullopt;
        if (!ora || ora != impronta_in(dopo, nome)) tutti_dopo = false;
        if (ora != impronta_in(prima, nome)) tutti_prima = false;
        if (ora && ora != impronta_in(prima, nome) && ora != impronta_in(dopo, nome) &&
            ora != impronta_in(originali, nome))
            di_altri.emplace_back(nome);
    }

    const fs::path marcatore = data / sistema::percorso_da_utf8(MARCATORE);
    std::string riga;
    if (!di_altri.empty() && di_altri.size() < CONTENITORI.size()) {
        return testo::formatta(
            "una scrittura dei file del gioco si e' interrotta e poi il gioco e' stato aggiornato "
            "solo in parte (%s): non tocco niente, per non mescolare due versioni. Fai verificare "
            "i file del gioco al negozio e riprova.",
            testo::unisci(di_altri, ", "));
    } else if (!di_altri.empty()) {
        // Tutti e tre riscritti: il giornale non descrive più il gioco. Chi chiama guarda
        // poi chi ha scritto i contenitori (provenienza.h).
        riga =
            "Ho trovato il giornale di una scrittura interrotta, ma nel frattempo il negozio ha "
            "rimesso i file del gioco: non rimetto niente, ho tolto il giornale e i file "
            "temporanei.";
    } else if (tutti_dopo && (!installa || g.contains("marcatore"))) {
        if (installa) {
            file.annuncia(Operazione::scrivi, marcatore);
            scrivi_marcatore(data, g.at("marcatore"));
        }
        riga =
            "Ho trovato una scrittura dei file del gioco interrotta a meta': l'ho finita, i "
            "tre file sono verificati.";
    } else if (tutti_prima) {
        riga =
            "Ho trovato una scrittura dei file del gioco interrotta prima di cambiare "
            "qualcosa: il gioco e' com'era, ho tolto i file temporanei.";
    } else {
        if (auto rifiuto = rimetti_originali(data, originali, file)) return rifiuto;
        riga =
            "Ho trovato una scrittura dei file del gioco interrotta a meta': ho rimesso gli "
            "originali dalle copie di sicurezza verificate.";
    }
    togli_temporanei(data, file);
    file.togli(percorso);
    racconta(riga);
    return std::nullopt;
}

std::optional<std::string> prepara_cartella_dati(const fs::path& data, const Racconta& racconta,
                                                 const File& file) {
    std::vector<std::string> cartelle;
    for (const auto& nome : CONTENITORI)
        for (const auto suffisso : SUFFISSI_TEMPORANEI)
            if (interno::e_cartella(accanto(data, nome, suffisso)))
                cartelle.push_back(std::string(nome) + std::string(suffisso));
    if (interno::e_cartella(data / sistema::percorso_da_utf8(GIORNALE)))
        cartelle.emplace_back(GIORNALE);
    if (!cartelle.empty())
        return testo::formatta(
            "nella cartella dei dati del gioco c'e' una cartella con il nome di un mio file di "
            "lavoro (%s): non l'ho fatta io e non la tolgo. Spostala altrove e riprova.",
            testo::unisci(cartelle, ", "));
    return ripara(data, racconta, file);
}

int togli_copie_e_marcatore(const fs::path& data, const Racconta& racconta, const File& file) {
    int tolte = 0;
    bool restano = false;
    for (const auto& nome : CONTENITORI) {
        const fs::path b = accanto(data, nome, SUFFISSO);
        if (!esiste(b)) continue;
        try {
            file.togli(b);
            ++tolte;
        } catch (const std::exception& e) {
            restano = true;
            interno::o_stampa(racconta)(
                testo::formatta("non sono riuscito a togliere %s (%s): ci riprovero' alla prossima "
                                "disinstallazione "
                                "(o puoi cancellarlo a mano).",
                                sistema::percorso_utf8(b.filename()), e.what()));
        }
    }
    const fs::path m = data / sistema::percorso_da_utf8(MARCATORE);
    if (!restano && esiste(m)) file.togli(m);
    return tolte;
}

}  // namespace installer
