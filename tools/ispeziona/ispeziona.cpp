#include "tools/ispeziona/ispeziona.h"

#include <map>
#include <optional>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/asset/esterni.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"
#include "tools/comune/comune.h"
#include "tools/serializzato/serializzato.h"

namespace ispeziona {

namespace {

constexpr const char* USO =
    "uso: ispeziona CONTENITORE [--gioco RADICE]\n"
    "  CONTENITORE  un file serializzato del gioco, accanto ai suoi fratelli\n"
    "  --gioco      la radice del gioco (la cartella che contiene MARVOLEN_Data): collega il\n"
    "               generatore degli alberi degli script, così si leggono anche i MonoBehaviour";

struct Argomenti {
    std::string contenitore;
    std::optional<std::string> gioco;
};

std::optional<Argomenti> analizza(const std::vector<std::string>& a) {
    Argomenti r;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--gioco") {
            if (i + 1 >= a.size() || r.gioco) return std::nullopt;
            r.gioco = a[++i];
        } else if (!a[i].empty() && a[i][0] == '-') {
            return std::nullopt;
        } else if (r.contenitore.empty()) {
            r.contenitore = a[i];
        } else {
            return std::nullopt;
        }
    }
    if (r.contenitore.empty()) return std::nullopt;
    return r;
}

bool e_marcatore(const std::string& assembly) {
    return assembly == "<errore>" || assembly == "<script irrisolto>";
}

// Dove si è cercato il file dello script di `testa`, se lo script sta in un esterno il
// cui file non c'è. Nulla se lo script è nel contenitore stesso, se l'esterno non è
// nella tabella o se il file c'è (allora il guasto è un altro).
std::optional<std::filesystem::path> file_assente(const asset::Contenitore& env,
                                                  const asset::TestaScript& testa) {
    const auto& esterni = env.esterni();
    const std::int32_t id = testa.script.file_id;
    if (id < 1 || static_cast<std::size_t>(id) > esterni.size() || !env.cartella()) return {};
    auto p = asset::percorso_esterno(*env.cartella(),
                                     esterni[static_cast<std::size_t>(id) - 1].percorso);
    std::error_code ec;
    if (!p.empty() && std::filesystem::is_regular_file(p, ec)) return {};
    return p;
}

}  // namespace

namespace {

int esegui_senza_guasti(const std::vector<std::string>& argomenti) {
    auto arg = analizza(argomenti);
    if (!arg) {
        sistema::stampa(USO);
        return 2;
    }
    std::unique_ptr<asset::Contenitore> env;
    Byte originale;
    try {
        auto percorso = sistema::percorso_da_utf8(arg->contenitore);
        originale = sistema::leggi_file(percorso);
        env = asset::Contenitore::apri(percorso);
        if (arg->gioco)
            env->collega_generatore(comune::generatore(sistema::percorso_da_utf8(*arg->gioco)));
    } catch (const sistema::ErroreSistema& e) {
        // Un file che il sistema non lascia leggere non è un contenitore rovinato.
        sistema::stampa(std::string("ERRORE: ") + e.what());
        return 1;
    } catch (const std::exception& e) {
        sistema::stampa(std::string("FERMO: ") + e.what());
        return 1;
    }

    std::map<std::string, int> per_tipo;
    std::vector<std::string> guasti, avvisi;
    int letti = 0, identici = 0, senza_albero = 0, script = 0, risolti = 0, mancanti = 0,
        nel_player = 0;
    for (auto& o : env->oggetti()) {
        std::string tipo = o.nome_tipo();
        ++per_tipo[tipo];
        auto riga = [&](const std::string& motivo) {
            return testo::formatta("   path_id %d (%s): %s", o.path_id(), tipo, motivo);
        };
        auto guasto = [&](const std::string& motivo) { guasti.push_back(riga(motivo)); };
        if (tipo == "MonoBehaviour") {
            auto testa = comune::testa_monobehaviour(o);
            std::optional<asset::TestaScript> t;
            if (e_marcatore(testa.assembly)) {
                try {
                    t = o.testa_script();
                } catch (const std::exception&) {
                }
            }
            if (!e_marcatore(testa.assembly)) {
                ++script;
                ++risolti;
            } else if (t && t->script == asset::SCRIPT_MANCANTE) {
                // Lo script mancante di Unity: tiene la sola parte comune, che si legge
                // qui sotto come ogni altro oggetto. Non è un guasto del file.
                ++mancanti;
            } else if (auto assente = t ? file_assente(*env, *t) : std::nullopt) {
                ++script;
                const std::string file = asset::nome_file(
                    env->esterni()[static_cast<std::size_t>(t->script.file_id) - 1].percorso);
                const std::string dove = sistema::percorso_utf8(assente->parent_path());
                if (asset::risorsa_del_player(file)) {
                    // Le risorse incorporate del player non sono file del gioco da
                    // ispezionare: lo script non si verifica, ma il file non è guasto.
                    ++nel_player;
                    avvisi.push_back(riga(testo::formatta(
                        "script in una risorsa del player che non c'è: %r (cercata in %s)", file,
                        dove)));
                } else {
                    guasto(
                        testo::formatta("script non risolto: manca il file esterno %r (cercato "
                                        "in %s)",
                                        file, dove));
                }
            } else {
                ++script;
                guasto("script non risolto: " + testa.assembly + " " + testa.classe);
            }
        }
        try {
            o.albero_tipo();
        } catch (const std::exception&) {
            ++senza_albero;
            continue;
        }
        try {
            auto albero = o.leggi_albero();
            ++letti;
            Byte prima(o.byte_grezzi().begin(), o.byte_grezzi().end());
            o.scrivi_albero(albero);
            bool uguale = std::equal(prima.begin(), prima.end(), o.byte_grezzi().begin(),
                                     o.byte_grezzi().end());
            o.sostituisci_byte(std::move(prima));
            if (uguale)
                ++identici;
            else
                guasto("riscritto intatto non dà gli stessi byte");
        } catch (const std::exception& e) {
            guasto(e.what());
        }
    }

    sistema::stampa(testo::formatta("%s: %d oggetti", env->nome(), env->oggetti().size()));
    for (const auto& [tipo, n] : per_tipo)
        sistema::stampa(testo::formatta("   %-28s %7d", tipo, n));

    std::string salvataggio = "DIVERSO";
    try {
        Byte rifatto = serializzato::salva_come_originale(*env, originale);
        if (rifatto == originale)
            salvataggio = "identico";
        else
            guasti.push_back(testo::formatta("   salvataggio: %d byte contro %d dell'originale",
                                             rifatto.size(), originale.size()));
    } catch (const std::exception& e) {
        guasti.push_back(std::string("   salvataggio: ") + e.what());
    }

    for (const auto& a : avvisi) sistema::stampa(a);
    for (const auto& g : guasti) sistema::stampa(g);
    sistema::stampa(testo::formatta(
        "VERDETTO ispezione: %d oggetti, %d letti per albero, %d identici riscritti, %d senza "
        "albero, %d script risolti su %d, %d script mancanti, %d in risorse del player assenti, "
        "salvataggio %s",
        env->oggetti().size(), letti, identici, senza_albero, risolti, script, mancanti, nel_player,
        salvataggio));
    return guasti.empty() ? 0 : 1;
}

}  // namespace

int esegui(const std::vector<std::string>& argomenti) {
    return comune::riga_di_comando_protetta([&] { return esegui_senza_guasti(argomenti); });
}

}  // namespace ispeziona
