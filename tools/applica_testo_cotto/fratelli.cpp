// La procura dei fratelli: il contenitore si apre da un percorso con accanto i
// contenitori che i suoi riferimenti esterni nominano, altrimenti i suoi script
// non trovano la propria classe. La cartella dell'ingresso non si scrive mai (è dove
// la catena raccoglie ciò che ricostruisce): se vi manca un fratello si prepara una
// cartella temporanea con l'ingresso e tutti i fratelli.
#include <filesystem>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"
#include "tools/applica_testo_cotto/applica_testo_cotto.h"
#include "tools/comune/comune.h"

namespace applica_testo_cotto {

namespace fs = std::filesystem;

namespace {

bool file_regolare(const fs::path& p) {
    return sistema::e_file(p);
}

// `destinazione` diventa un collegamento fisico a `sorgente`, o una copia quando il
// collegamento non si può fare.
void porta(const fs::path& sorgente, const fs::path& destinazione) {
    sistema::collega_o_copia(sorgente, destinazione);
}

}  // namespace

std::vector<std::string> fratelli_necessari(const fs::path& percorso) {
    const auto struttura = asset::leggi_struttura_file(percorso);
    std::vector<std::string> nomi;
    for (const auto& e : struttura.metadati.esterni) {
        std::string p = e.percorso;
        for (char& c : p)
            if (c == '\\') c = '/';
        auto barra = p.rfind('/');
        nomi.push_back(barra == std::string::npos ? p : p.substr(barra + 1));
    }
    return nomi;
}

Procura procura_fratelli(const fs::path& ingresso, const fs::path& fratelli) {
    const fs::path assoluto = fs::absolute(ingresso);
    const fs::path cartella = assoluto.parent_path();
    std::vector<std::string> necessari;
    for (auto& n : fratelli_necessari(ingresso))
        if (n.size() >= 7 && n.compare(n.size() - 7, 7, ".assets") == 0) necessari.push_back(n);
    std::vector<std::string> mancanti, introvabili;
    for (const auto& n : necessari)
        if (!file_regolare(cartella / sistema::percorso_da_utf8(n))) mancanti.push_back(n);
    if (mancanti.empty()) return {ingresso, std::nullopt, "tutti accanto all'ingresso"};
    for (const auto& n : mancanti)
        if (!file_regolare(fratelli / sistema::percorso_da_utf8(n))) introvabili.push_back(n);
    const std::string nome = sistema::percorso_utf8(assoluto.filename());
    if (!introvabili.empty()) {
        sistema::stampa(testo::formatta(
            "FERMO (cancello fratelli): a %s servono i contenitori %s, che non stanno ne' "
            "accanto a lui ne' in %s.",
            nome, testo::unisci(introvabili, ", "), sistema::percorso_utf8(fratelli)));
        sistema::stampa("       Rimedio: copiali in una delle due cartelle, per esempio");
        sistema::stampa(testo::formatta(
            "         copy \"%s\" \"%s\"",
            sistema::percorso_utf8(fratelli / sistema::percorso_da_utf8(introvabili.front())),
            sistema::percorso_utf8(cartella)));
        return {};
    }
    const fs::path temporanea = comune::cartella_temporanea(comune::TEMPORANEA_TESTO_COTTO);
    try {
        porta(assoluto, temporanea / assoluto.filename());
        for (const auto& n : necessari) {
            const fs::path accanto = cartella / sistema::percorso_da_utf8(n);
            porta(file_regolare(accanto) ? accanto : fratelli / sistema::percorso_da_utf8(n),
                  temporanea / sistema::percorso_da_utf8(n));
        }
    } catch (...) {
        comune::pulisci_temporanea(temporanea);
        throw;
    }
    return {temporanea / assoluto.filename(), temporanea,
            testo::formatta("procurati da %s: %s", sistema::percorso_utf8(fratelli),
                            testo::unisci(mancanti, ", "))};
}

}  // namespace applica_testo_cotto
