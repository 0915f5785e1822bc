#include "piattaforma/sistema/cartelle.h"

#include <system_error>
#include <thread>
#include <vector>

#include "piattaforma/sistema/cartelle_piattaforma.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/voci.h"

namespace sistema {
namespace {

namespace fs = std::filesystem;
using dettaglio::TipoVoce;

// Le voci di una cartella, elencate prima di toglierne qualcuna.
std::optional<std::string> elenca(const fs::path& cartella, std::vector<fs::path>& voci) {
    for (int prova = 0; prova < 2; ++prova) {
        std::error_code ec;
        voci = elenca_cartella(cartella, ec);
        if (!ec) return std::nullopt;
        if (prova == 1)
            return "non riesco a elencare " + percorso_utf8(cartella) + ": " + testo_errore(ec);
        dettaglio::apri_cartella(cartella);
    }
    return std::nullopt;
}

// Toglie tutto ciò che può sotto `percorso` e poi `percorso`; il primo guasto.
std::optional<std::string> togli_albero(const fs::path& percorso) {
    const TipoVoce tipo = dettaglio::tipo_voce(percorso);
    if (tipo == TipoVoce::assente) return std::nullopt;
    std::optional<std::string> guasto;
    if (tipo == TipoVoce::cartella) {
        std::vector<fs::path> voci;
        guasto = elenca(percorso, voci);
        for (const auto& voce : voci) {
            auto g = togli_albero(voce);
            if (g && !guasto) guasto = std::move(g);
        }
        // Una cartella che ha ancora qualcosa dentro non si toglie: il guasto utile è
        // quello della voce rimasta.
        if (guasto) return guasto;
    }
    return dettaglio::togli_voce(percorso, tipo);
}

}  // namespace

std::optional<std::string> rimuovi_albero_con(const fs::path& cartella,
                                              std::span<const Attesa> attese,
                                              const PassiRimozione& passi) {
    if (dettaglio::tipo_voce(cartella) != TipoVoce::cartella) return std::nullopt;
    const std::size_t tentativi = attese.empty() ? 1 : attese.size();
    std::optional<std::string> ultimo;
    for (std::size_t i = 0; i < tentativi; ++i) {
        ultimo = passi.togli ? passi.togli(cartella) : togli_albero(cartella);
        if (!ultimo) return std::nullopt;
        if (i < attese.size()) {
            if (passi.aspetta)
                passi.aspetta(attese[i]);
            else
                std::this_thread::sleep_for(attese[i]);
        }
    }
    return ultimo;
}

std::optional<std::string> rimuovi_albero(const fs::path& cartella,
                                          std::span<const Attesa> attese) {
    return rimuovi_albero_con(cartella, attese, {});
}

}  // namespace sistema
