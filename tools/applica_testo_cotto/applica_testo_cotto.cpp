#include "tools/applica_testo_cotto/applica_testo_cotto.h"
#include "tools/applica_testo_cotto/interno.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/asset/formato.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"
#include "tools/comune/comune.h"
#include "tools/gerarchia/gerarchia.h"
#include "tools/serializzato/serializzato.h"

namespace applica_testo_cotto {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using interno::campo;
using interno::PRIMI_SEI;

namespace {

// Le colonne che il passo legge.
constexpr std::array<std::string_view, 6> COLONNE = {"chiave", "testo",   "it",
                                                     "classe", "oggetto", "contenitore"};

std::string u(const fs::path& p) {
    return sistema::percorso_utf8(p);
}

// Uno spazio bianco: i separatori Unicode e i caratteri di controllo che fanno spazio.
bool spazio(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85) return true;
    auto k = testo::categoria(c);
    return k == testo::Categoria::Zs || k == testo::Categoria::Zl || k == testo::Categoria::Zp;
}

bool vuoto_o_spazi(const std::string& s) {
    for (char32_t c : testo::decodifica_tollerante(s))
        if (!spazio(c)) return false;
    return true;
}

}  // namespace

fs::path QUI() {
    return fs::absolute(sistema::cartella_programma());
}

fs::path FRATELLI_PREDEFINITI() {
    return fs::absolute(QUI().parent_path() / "originali");
}

std::vector<Riga> leggi_scheda(const fs::path& percorso) {
    const auto misura = sistema::dimensione_file(percorso);
    if (misura && *misura > MASSIMO_SCHEDA)
        throw ErroreValore(testo::formatta("la scheda %s e' troppo grande (%d byte)", u(percorso),
                                           static_cast<std::int64_t>(*misura)));
    return righe_scheda(binario::testo_di(sistema::leggi_file(percorso)));
}

std::vector<Riga> righe_scheda(std::string_view testo_scheda) {
    const auto righe = testo::leggi_tsv(testo_scheda);
    std::vector<Riga> uscita;
    if (righe.empty()) return uscita;
    const auto& testa = righe.front();
    uscita.reserve(righe.size() - 1);
    for (std::size_t i = 1; i < righe.size(); ++i) {
        Riga r;
        for (std::size_t k = 0; k < testa.size() && k < righe[i].size(); ++k)
            r.emplace(testa[k], righe[i][k]);
        uscita.push_back(std::move(r));
    }
    return uscita;
}

bool stesso_file(const fs::path& a, const fs::path& b) {
    if (!sistema::esiste(b)) return false;
    try {
        return sistema::stesso_file(a, b);
    } catch (const std::exception&) {
        return u(fs::absolute(a)) == u(fs::absolute(b));
    }
}

int _ferma(Esito* esito, std::string_view cancello, std::string_view messaggio) {
    if (esito) (*esito)["cancello"] = std::string(cancello);
    sistema::stampa(testo::formatta("FERMO (cancello %s): %s", cancello, messaggio));
    return 1;
}

namespace {

// Le righe della scheda che toccano il contenitore `nome` e, fra quelle, gli indici delle
// righe da scrivere (con una resa italiana), dopo i controlli della scheda: colonne
// presenti, righe intere, almeno una riga da scrivere, solo righe "display". `scheda_nome`
// è come la scheda compare nei messaggi. `inietta` pianta un guasto nella prima riga da
// scrivere. Ogni fermo lancia Fermo (con il cancello "aggancio" per la colonna `chiave`
// mancante, senza nome per gli altri).
std::pair<std::vector<Riga>, std::vector<std::size_t>> righe_del_contenitore(
    std::vector<Riga> scheda, const std::string& nome, const std::string& scheda_nome,
    const std::optional<std::string>& inietta) {
    if (scheda.empty() || !scheda.front().count("chiave"))
        throw Fermo("aggancio",
                    testo::formatta("la scheda %s non ha la colonna `chiave`: l'aggancio per "
                                    "path_id vale su una sola edizione. Rilancia:\n"
                                    "       chiavi_testo_cotto --scrivi %s",
                                    scheda_nome, scheda_nome));
    // Colonne mancanti o righe corte: la scheda è sbagliata, prima di aprire alcunché.
    for (auto c : COLONNE) {
        const std::string colonna(c);
        std::size_t senza = 0;
        for (const auto& r : scheda) senza += r.count(colonna) ? 0 : 1;
        if (senza == scheda.size())
            throw Fermo(
                "", testo::formatta("la scheda %s non ha la colonna `%s`", scheda_nome, colonna));
        for (std::size_t i = 0; senza && i < scheda.size(); ++i)
            if (!scheda[i].count(colonna))
                throw Fermo(
                    "", testo::formatta("la riga %d della scheda %s e' piu' corta "
                                        "dell'intestazione (manca `%s`)",
                                        static_cast<std::int64_t>(i + 2), scheda_nome, colonna));
    }
    std::vector<Riga> miei;
    for (auto& r : scheda)
        if (campo(r, "contenitore") == nome) miei.push_back(std::move(r));
    if (miei.empty())
        throw Fermo("", testo::formatta("la scheda non contiene nessuna riga per %s", nome));
    std::vector<std::size_t> da_scrivere;
    for (std::size_t i = 0; i < miei.size(); ++i)
        if (!vuoto_o_spazi(campo(miei[i], "it"))) da_scrivere.push_back(i);
    if (da_scrivere.empty()) throw Fermo("", "nessuna riga con una resa italiana nella scheda");
    if (inietta) {
        Riga& r = miei[da_scrivere.front()];
        if (*inietta == "testo")
            r["testo"] += " GUASTO INIETTATO";
        else if (*inietta == "glifo")
            r["it"] += testo::codifica_utf8(std::u32string(1, GLIFO_IMPOSSIBILE));
        else if (*inietta == "chiave")
            r["chiave"] += "/GuastoIniettato[0]";
        else
            throw std::invalid_argument("guasto da iniettare sconosciuto: " + *inietta);
    }
    std::vector<std::string> fuori_classe;
    for (std::size_t i : da_scrivere)
        if (campo(miei[i], "classe") != CLASSE_SCRIVIBILE)
            fuori_classe.push_back(campo(miei[i], "chiave"));
    if (!fuori_classe.empty())
        throw Fermo(
            "", testo::formatta("%d rese su componenti non classificati `%s`: %s",
                                static_cast<std::int64_t>(fuori_classe.size()), CLASSE_SCRIVIBILE,
                                testo::lista_primi(fuori_classe, PRIMI_SEI)));
    return {std::move(miei), std::move(da_scrivere)};
}

// Scrive `dati` in `uscita`. Sul posto (uscita è l'ingresso) passa da "<uscita>.parziale"
// e una rinomina; il ".parziale" non resta se qualcosa fallisce. Risponde se era sul
// posto. REQUIRES: niente dell'ingresso è più aperto.
bool scrivi_risultato(const Byte& dati, const fs::path& ingresso, const fs::path& uscita) {
    const bool sul_posto = stesso_file(ingresso, uscita);
    if (sul_posto) {
        fs::path parziale = uscita;
        parziale += ".parziale";
        try {
            sistema::scrivi_file_atomico(parziale, dati);
            sistema::rinomina_sostituendo(parziale, uscita);
        } catch (...) {
            try {
                sistema::rimuovi_file(parziale);
            } catch (...) {
                // Il guasto che conta è quello che si sta già propagando.
            }
            throw;
        }
    } else {
        // Un file nuovo accanto a un ingresso che resta intatto: uno spegnimento a metà non
        // perde niente, quindi non si aspetta il disco (sul posto invece sì: l'originale
        // se ne va con la rinomina).
        comune::scrivi_uscita(uscita, dati, comune::Durata::di_lavoro);
    }
    return sul_posto;
}

// Le righe dei componenti riscritti e il VERDETTO, con `dove` al posto dell'uscita.
void racconta_verdetto(const Risultato& r, const std::string& dove) {
    const Rapporto& k = r.rapporto;
    for (const auto& t : k.riscritti)
        sistema::stampa(
            testo::formatta("   %-8d %-22s %r -> %r", t.path_id, t.oggetto, t.vecchio, t.resa));
    sistema::stampa(testo::formatta(
        "VERDETTO testo cotto: %d componenti `%s` riscritti su %d candidati della scheda, "
        "agganciati per chiave strutturale %d su %d, %d riletti giusti dall'artefatto, %d "
        "candidati non toccati riletti invariati, %d che in questa copia dicevano gia' un'altra "
        "cosa (differenze fra edizioni, dichiarate), %d oggetti intatti byte per byte, %d byte "
        "-> %s",
        static_cast<std::int64_t>(k.riscritti.size()), CLASSE_SCRIVIBILE, k.candidati, k.agganciati,
        k.candidati, k.riletti, k.invariati, k.differenze, k.intatti,
        static_cast<std::int64_t>(r.dati.size()), dove));
}

// Il passo da un percorso, fino al risultato scritto. I fermi arrivano come Fermo.
int esegui_fino_al_fermo(const fs::path& ingresso, const fs::path& scheda_p, const fs::path& uscita,
                         const fs::path& gioco, const fs::path& ripiego,
                         const std::optional<std::string>& inietta, Esito* esito,
                         const serializzato::Salvataggio& salvataggio) {
    std::error_code ec;
    for (const fs::path* p : {&ingresso, &scheda_p})
        if (!fs::is_regular_file(*p, ec)) throw Fermo("", testo::formatta("non trovo %s", u(*p)));
    const std::string nome = u(ingresso.filename());
    auto [miei, da_scrivere] =
        righe_del_contenitore(leggi_scheda(scheda_p), nome, u(scheda_p), inietta);
    Procura procura = procura_fratelli(ingresso, ripiego);
    if (!procura.da_aprire) {
        // Il fermo l'ha già stampato la procura, con il suo rimedio.
        if (esito) (*esito)["cancello"] = "fratelli";
        return 1;
    }
    sistema::stampa(testo::formatta("   fratelli del contenitore: %s", procura.nota));
    auto togli = [&] {
        if (auto guasto = comune::pulisci_temporanea(procura.temporanea))
            sistema::stampa("   " + *guasto);
    };
    Risultato r;
    try {
        r = _applica(asset::Contenitore::apri(*procura.da_aprire), gioco, miei, da_scrivere,
                     salvataggio);
    } catch (...) {
        togli();
        throw;
    }
    togli();
    const bool sul_posto = scrivi_risultato(r.dati, ingresso, uscita);
    racconta_verdetto(r, u(uscita) + (sul_posto ? " (sul posto)" : ""));
    return 0;
}

}  // namespace

int esegui(const fs::path& ingresso, const fs::path& scheda_p, const fs::path& uscita,
           const fs::path& gioco, const std::optional<fs::path>& fratelli,
           const std::optional<std::string>& inietta, Esito* esito,
           const serializzato::Salvataggio& salvataggio) {
    const fs::path ripiego = fratelli && !fratelli->empty() ? *fratelli : FRATELLI_PREDEFINITI();
    try {
        return esegui_fino_al_fermo(ingresso, scheda_p, uscita, gioco, ripiego, inietta, esito,
                                    salvataggio);
    } catch (const Fermo& f) {
        if (f.cancello().empty()) {
            sistema::stampa(std::string("FERMO: ") + f.what());
            return 1;
        }
        return _ferma(esito, f.cancello(), f.what());
    }
}

Risultato costruisci(Byte ingresso, const std::string& nome, std::vector<Riga> scheda,
                     const fs::path& gioco, const fs::path& fratelli,
                     const serializzato::Salvataggio& salvataggio) {
    auto [miei, da_scrivere] =
        righe_del_contenitore(std::move(scheda), nome, "del pacchetto", std::nullopt);
    // Il cancello dei fratelli: ogni ".assets" a cui il contenitore rimanda deve stare nella
    // cartella dei fratelli, dove i suoi riferimenti si risolvono.
    std::vector<std::string> introvabili;
    for (const auto& e : asset::leggi_struttura(ingresso, nome).metadati.esterni) {
        const std::string n = asset::nome_file(e.percorso);
        if (n.size() < 7 || n.compare(n.size() - 7, 7, ".assets") != 0) continue;
        std::error_code ec;
        if (!fs::is_regular_file(fratelli / sistema::percorso_da_utf8(n), ec))
            introvabili.push_back(n);
    }
    if (!introvabili.empty())
        throw Fermo("fratelli",
                    testo::formatta("a %s servono i contenitori %s, che non stanno in "
                                    "%s.",
                                    nome, testo::unisci(introvabili, ", "), u(fratelli)));
    auto aperto = asset::Contenitore::apri_byte_accanto(std::move(ingresso), nome, fratelli);
    Risultato r = _applica(std::move(aperto), gioco, miei, da_scrivere, salvataggio);
    racconta_verdetto(r, nome + " (in memoria)");
    return r;
}

}  // namespace applica_testo_cotto
