#include "tools/comune/comune.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <typeinfo>

#include "piattaforma/generatore/generatore.h"
#include "piattaforma/pacco/scompattamento.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/chiave_percorso.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"

namespace comune {

namespace fs = std::filesystem;

fs::path cartella_dati(const fs::path& gioco) {
    return gioco / fs::path(std::string(NOME_DATI));
}

std::string _tipo_corretto(const asset::NodoTipo& nodo) {
    if (nodo.tipo == "string" && nodo.figli.size() == 1 && nodo.figli[0].tipo == "Array") {
        const auto& figli = nodo.figli[0].figli;
        auto data = std::find_if(figli.begin(), figli.end(),
                                 [](const asset::NodoTipo& f) { return f.nome == "data"; });
        if (data != figli.end() && data->tipo != "char") return "vector";
    }
    return nodo.tipo;
}

namespace {

// La visita in profondità che copia ogni nodo in una lista piatta con il tipo corretto:
// l'albero nuovo nasce da nodi nuovi, mai da nodi ritoccati sul posto.
void appiattisci_corretto(const asset::NodoTipo& nodo, std::vector<asset::NodoTipo>& lista,
                          int& corretti) {
    asset::NodoTipo nuovo;
    nuovo.livello = nodo.livello;
    nuovo.tipo = _tipo_corretto(nodo);
    nuovo.nome = nodo.nome;
    nuovo.flag = nodo.flag;
    if (nuovo.tipo != nodo.tipo) ++corretti;
    lista.push_back(std::move(nuovo));
    for (const auto& figlio : nodo.figli) appiattisci_corretto(figlio, lista, corretti);
}

}  // namespace

std::pair<asset::NodoTipo, int> ricostruisci_nodi(const asset::NodoTipo& radice) {
    std::vector<asset::NodoTipo> lista;
    int corretti = 0;
    appiattisci_corretto(radice, lista, corretti);
    return {asset::albero_da_lista(lista), corretti};
}

FonteInCache::FonteInCache(std::shared_ptr<asset::FonteAlberi> interna)
    : interna_(std::move(interna)) {}

asset::AlberoTipo FonteInCache::nodi(const std::string& assembly,
                                     const std::string& classe_completa) {
    auto chiave = std::make_pair(assembly, classe_completa);
    std::lock_guard<std::mutex> tenuto(lucchetto_);
    auto trovato = ricordati_.find(chiave);
    if (trovato != ricordati_.end()) return trovato->second;
    asset::AlberoTipo albero = interna_->nodi(assembly, classe_completa);
    asset::AlberoTipo corretto;
    if (albero)
        corretto = std::make_shared<const asset::NodoTipo>(ricostruisci_nodi(*albero).first);
    ricordati_.emplace(std::move(chiave), corretto);
    return corretto;
}

std::shared_ptr<asset::FonteAlberi> generatore(const fs::path& gioco) {
    // Un generatore per radice: due edizioni hanno assembly diversi, e una cache
    // condivisa darebbe al secondo gioco gli alberi del primo senza alcun segno.
    static std::map<std::string, std::shared_ptr<asset::FonteAlberi>> generatori;
    static std::mutex lucchetto;
    std::string chiave = sistema::chiave_percorso(gioco);
    std::lock_guard<std::mutex> tenuto(lucchetto);
    auto trovato = generatori.find(chiave);
    if (trovato != generatori.end()) return trovato->second;
    auto nuovo = std::make_shared<::generatore::Generatore>(std::string(VERSIONE_UNITY));
    nuovo->carica_gioco(gioco);
    auto fonte = std::make_shared<FonteInCache>(std::move(nuovo));
    generatori.emplace(std::move(chiave), fonte);
    return fonte;
}

std::vector<std::string> fratelli_mancanti(const fs::path& cartella,
                                           std::span<const std::string_view> nomi) {
    std::vector<std::string> mancanti;
    for (std::string_view nome : nomi) {
        if (!sistema::e_file(cartella / sistema::percorso_da_utf8(nome)))
            mancanti.emplace_back(nome);
    }
    return mancanti;
}

fs::path cartella_temporanea(std::string_view prefisso) {
    return pacco::crea_cartella_del_processo(prefisso, pacco::cartella_temporanea_utente());
}

std::vector<fs::path> togli_temporanee_finite() noexcept {
    std::vector<fs::path> tolte;
    try {
        const fs::path base = pacco::cartella_temporanea_utente();
        for (const std::string_view prefisso : TEMPORANEE_CATENA) {
            auto t = pacco::togli_avanzi(base, prefisso);
            tolte.insert(tolte.end(), t.begin(), t.end());
        }
    } catch (...) {
        // Una cartella temporanea che non si trova non ha avanzi da togliere.
    }
    return tolte;
}

std::optional<std::string> pulisci_temporanea(const std::optional<fs::path>& cartella) {
    if (!cartella) return std::nullopt;
    if (!sistema::e_cartella(*cartella)) return std::nullopt;
    // I contenitori si leggono interi e si chiudono all'apertura: rilasciato il
    // contenitore, nessun file della cartella resta aperto da noi.
    auto guasto = sistema::rimuovi_albero(*cartella, sistema::ATTESE_TEMPORANEA);
    if (!guasto) return std::nullopt;
    return "non sono riuscito a togliere la cartella temporanea " +
           sistema::percorso_utf8(*cartella) + " (" + *guasto + ")";
}

std::unique_ptr<asset::Contenitore> apri_byte(Byte dati, std::string_view nome,
                                              const fs::path& fratelli,
                                              const std::optional<fs::path>& gioco) {
    if (std::find(CONTENITORI.begin(), CONTENITORI.end(), nome) == CONTENITORI.end()) {
        throw ErroreValore(testo::formatta(
            "il contenitore si chiama %r: i riferimenti si risolvono per nome, quindi deve "
            "chiamarsi come quello vero",
            nome));
    }
    auto mancanti = fratelli_mancanti(fratelli);
    if (!mancanti.empty()) {
        throw ErroreValore("in " + sistema::percorso_utf8(fratelli) + " mancano i fratelli " +
                           testo::unisci(mancanti, ", ") +
                           ": senza, i MonoBehaviour non trovano il proprio script e la libreria "
                           "si mette a cercarli nella cartella corrente ([P-014])");
    }
    // I byte restano in memoria: la cartella dei fratelli è dichiarata come la loro, così
    // ogni riferimento si risolve lì come se il file ci stesse, senza scriverlo.
    auto aperto =
        asset::Contenitore::apri_byte_accanto(std::move(dati), std::string(nome), fratelli);
    if (gioco && !gioco->empty()) aperto->collega_generatore(generatore(*gioco));
    return aperto;
}

std::unique_ptr<asset::Contenitore> apri(const fs::path& gioco, std::string_view contenitore,
                                         bool con_typetree) {
    auto aperto =
        asset::Contenitore::apri(cartella_dati(gioco) / sistema::percorso_da_utf8(contenitore));
    if (con_typetree) aperto->collega_generatore(generatore(gioco));
    return aperto;
}

namespace {

// Il nome del genere di un guasto, come lo vede chi guarda solo il nome della classe.
std::string genere_guasto(std::exception_ptr guasto) {
    try {
        std::rethrow_exception(guasto);
    } catch (const ErroreFormato&) {
        return "ErroreFormato";
    } catch (const ErroreValore&) {
        return "ErroreValore";
    } catch (const sistema::ErroreSistema&) {
        return "ErroreSistema";
    } catch (const std::bad_alloc&) {
        return "MemoriaEsaurita";
    } catch (const std::exception&) {
        return "ErroreImprevisto";
    } catch (...) {
        return "Interruzione";
    }
}

}  // namespace

TestaMonobehaviour testa_monobehaviour(const asset::Oggetto& oggetto) {
    asset::TestaScript testa;
    try {
        testa = oggetto.testa_script();
    } catch (...) {
        return {"<errore>", "", genere_guasto(std::current_exception()), ""};
    }
    std::string nome = testa.nome.value_or("");
    try {
        asset::Oggetto& script = oggetto.contenitore().risolvi(testa.script);
        auto albero = script.leggi_albero();
        return {albero.at("m_AssemblyName").get<std::string>(),
                albero.at("m_Namespace").get<std::string>(),
                albero.at("m_ClassName").get<std::string>(), nome};
    } catch (...) {
        return {"<script irrisolto>", "", genere_guasto(std::current_exception()), nome};
    }
}

std::string nome_completo(std::string_view assembly, std::string_view spazio_nomi,
                          std::string_view classe) {
    std::string s(assembly);
    s += "::";
    if (!spazio_nomi.empty()) {
        s += spazio_nomi;
        s += ".";
    }
    s += classe;
    return s;
}

void scrivi_uscita(const fs::path& uscita, VistaByte dati, Durata durata) {
    const fs::path cartella = uscita.parent_path();
    if (!cartella.empty()) {
        std::error_code ec;
        sistema::crea_cartelle(cartella, ec);
        if (ec) sistema::lancia(ec, "non riesco a creare la cartella", cartella);
    }
    if (durata == Durata::durevole)
        sistema::scrivi_file_atomico(uscita, dati);
    else
        sistema::scrivi_file_di_lavoro(uscita, dati);
}

int riga_di_comando_protetta(const std::function<int()>& corpo) {
    try {
        return corpo();
    } catch (const ErroreValore& e) {
        sistema::stampa(std::string("FERMO: ") + e.what());
    } catch (const sistema::ErroreSistema& e) {
        sistema::stampa(std::string("ERRORE: ") + e.what());
    } catch (const std::system_error& e) {
        // Un guasto del sistema arrivato dalla libreria standard (std::filesystem).
        sistema::stampa(std::string("ERRORE: ") + e.what());
    } catch (const std::bad_alloc&) {
        sistema::stampa("ERRORE: memoria esaurita");
    }
    return 1;
}

}  // namespace comune
