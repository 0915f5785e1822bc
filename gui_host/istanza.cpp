#include "gui_host/istanza.h"

#include "gui_host/config.h"
#include "gui_host/registro.h"
#include "gui_host/stato.h"
#include "piattaforma/sistema/uscita.h"

namespace gui_host {

std::string nome_istanza() {
    const auto cfg = configurazione();
    std::string slug;
    if (cfg && cfg->contains("slug") && (*cfg)["slug"].is_string())
        slug = (*cfg)["slug"].get<std::string>();
    if (slug.empty()) {
        std::string nome;
        if (cfg && cfg->contains("nome") && (*cfg)["nome"].is_string())
            nome = (*cfg)["nome"].get<std::string>();
        slug = _sicuro(nome);
    }
    for (char& c : slug) {
        const bool ammesso =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (!ammesso)
            c = '_';
    }
    return "scrivolante-" + slug + "-finestra";
}

std::string testo_gia_aperta() {
    std::string testo = _t("gia_aperta");
    const auto p = testo.find("%s");
    if (p != std::string::npos) {
        const auto cfg = configurazione();
        std::string nome = "questo gioco";
        if (cfg && cfg->contains("nome") && (*cfg)["nome"].is_string())
            nome = (*cfg)["nome"].get<std::string>();
        testo.replace(p, 2, nome);
    }
    return testo;
}

std::optional<SegnoIstanza> prendi_istanza_finestra(bool dopo_riavvio,
                                                    const std::string& titolo_finestra,
                                                    const PortaDavanti& porta_davanti) {
    SegnoIstanza r;
    try {
        r.segno = sistema::IstanzaUnica::prendi(
            nome_istanza(), dopo_riavvio ? PAZIENZA_RIAVVIO : std::chrono::milliseconds(0));
    } catch (const std::exception& e) {
        // Meglio una finestra in più che nessuna: il blocco della cartella dei dati
        // protegge comunque il gioco.
        sistema::stampa_errore(std::string("gui_host: non riesco a controllare se sono già "
                                           "aperto, vado avanti: ") +
                               e.what());
        return r;
    }
    if (r.segno) return r;
    const std::string testo = testo_gia_aperta();
    sistema::stampa_errore(testo);
    if (porta_davanti) porta_davanti(testo, _t("titolo_gia_aperta"), titolo_finestra);
    return std::nullopt;
}

}  // namespace gui_host
