#include "tools/applica_catalogo/applica_catalogo.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"
#include "tools/comune/comune.h"
#include "tools/csvmap/csvmap.h"
#include "tools/serializzato/serializzato.h"
#include "tools/textasset/textasset.h"

namespace applica_catalogo {

namespace fs = std::filesystem;

namespace {

// Un catalogo in byte letto come testo UTF-8 stretto e poi con csvmap::analizza.
// ErroreValore "non e' UTF-8 valido (byte N)" o quello di analizza.
std::vector<csvmap::Voce> leggi_catalogo_byte(VistaByte dati) {
    const std::string_view testo(reinterpret_cast<const char*>(dati.data()), dati.size());
    if (auto errato = testo::primo_byte_non_utf8(testo))
        throw ErroreValore(testo::formatta("non e' UTF-8 valido (byte %d)", *errato));
    return csvmap::analizza(testo);
}

std::vector<std::string> chiavi_di(const std::vector<csvmap::Voce>& voci) {
    std::vector<std::string> chiavi;
    chiavi.reserve(voci.size());
    for (const auto& v : voci) chiavi.push_back(v.chiave);
    return chiavi;
}

// Gli elementi di `da` (nel loro ordine, ripetizioni comprese) che non compaiono in `in`.
std::vector<std::string> assenti(const std::vector<std::string>& da,
                                 const std::vector<std::string>& in) {
    std::unordered_set<std::string> presenti(in.begin(), in.end());
    std::vector<std::string> fuori;
    for (const auto& k : da)
        if (!presenti.count(k)) fuori.push_back(k);
    return fuori;
}

// Un TextAsset sostituito, nell'ordine delle sostituzioni.
struct Sostituzione {
    std::string nome;
    std::int64_t path_id = 0;
    std::size_t vecchia = 0;
    std::size_t nuova = 0;
};

}  // namespace

Risultato costruisci(VistaByte originale, const std::map<std::string, Byte>& nuovi,
                     const Narratore& racconta, const serializzato::Salvataggio& salvataggio) {
    if (nuovi.empty()) throw ErroreValore("nessuna resa da applicare");

    // I TextAsset non hanno riferimenti esterni: basta aprire i byte, che restano del
    // chiamante (nessuna copia). L'istantanea di ogni oggetto prima di ogni cambiamento
    // sono i suoi byte nell'originale.
    auto c = asset::Contenitore::apri_vista(originale, std::string(CONTENITORE));
    const serializzato::Istantanea istantanea(*c);
    // Nome -> TextAsset. Il testo non si tiene: si rilegge quando serve, uno alla volta.
    std::unordered_map<std::string, asset::Oggetto*> indice;
    for (auto& o : c->oggetti()) {
        // Con due TextAsset dello stesso nome vale quello che viene dopo.
        if (o.class_id() == asset::CLASSE_TEXTASSET)
            indice[textasset::leggi(o.byte_grezzi(), o.contesto()).nome] = &o;
    }

    std::vector<std::string> senza;
    for (const auto& [nome, dati] : nuovi)
        if (!indice.count(nome)) senza.push_back(nome);
    if (!senza.empty()) {
        throw ErroreValore(
            testo::formatta("%d file di rese non hanno un TextAsset con quel nome: %s",
                            senza.size(), testo::unisci(senza, ", ", 5)));
    }

    Rapporto rapporto;
    std::vector<Sostituzione> sostituzioni;
    std::unordered_set<std::int64_t> sostituiti;
    for (const auto& [nome, dati] : nuovi) {
        asset::Oggetto* oggetto = indice.at(nome);
        const textasset::Record record =
            textasset::leggi(oggetto->byte_grezzi(), oggetto->contesto());
        const Byte& vecchio = record.contenuto;
        std::vector<csvmap::Voce> vecchie;
        try {
            vecchie = leggi_catalogo_byte(vecchio);
        } catch (const ErroreValore& e) {
            throw ErroreValore("il testo attuale di " + nome + ": " + e.what());
        }
        std::vector<csvmap::Voce> nuove;
        try {
            nuove = leggi_catalogo_byte(dati);
        } catch (const ErroreValore& e) {
            throw ErroreValore(
                testo::formatta("%s non si legge come catalogo: %s", nome, e.what()));
        }
        auto chiavi_vecchie = chiavi_di(vecchie);
        auto chiavi_nuove = chiavi_di(nuove);
        if (chiavi_nuove != chiavi_vecchie) {
            throw ErroreValore(testo::formatta(
                "%s ha chiavi diverse dall'originale (%d contro %d; mancano %s; in piu' %s)", nome,
                chiavi_nuove.size(), chiavi_vecchie.size(),
                testo::lista_primi(assenti(chiavi_vecchie, chiavi_nuove), 3),
                testo::lista_primi(assenti(chiavi_nuove, chiavi_vecchie), 3)));
        }
        oggetto->sostituisci_byte(textasset::scrivi(nome, dati, record.coda));
        sostituzioni.push_back({nome, oggetto->path_id(), vecchio.size(), dati.size()});
        sostituiti.insert(oggetto->path_id());
        rapporto.voci += static_cast<std::int64_t>(nuove.size());
    }
    rapporto.sostituiti = static_cast<std::int64_t>(sostituzioni.size());
    rapporto.intatti =
        static_cast<std::int64_t>(istantanea.size()) - static_cast<std::int64_t>(sostituiti.size());

    Byte rifatto = serializzato::salva(salvataggio, *c, originale);
    // L'istantanea guarda nei byte del chiamante: il primo contenitore non serve più.
    indice.clear();
    c.reset();

    auto riaperto = asset::Contenitore::apri_byte(std::move(rifatto), std::string(CONTENITORE));
    VistaByte scritto = riaperto->byte_file();

    const auto diversi = serializzato::oggetti_cambiati(
        istantanea, *riaperto, [&](std::int64_t p) { return sostituiti.count(p) > 0; });
    if (!diversi.empty()) {
        throw ErroreValore(testo::formatta("%d oggetti non sostituiti hanno byte diversi: %s",
                                           diversi.size(), testo::lista_primi(diversi, 8)));
    }

    // Stretto: esattamente il 90% passa.
    if (scritto.size() * 10 < originale.size() * 9) {
        throw ErroreValore(testo::formatta(
            "il contenitore ricostruito e' %d byte contro %d dell'originale (< 90%%)",
            scritto.size(), originale.size()));
    }

    auto rotte = serializzato::invarianti(scritto, serializzato::elenco_oggetti(*riaperto));
    if (!rotte.empty()) throw ErroreValore("invariante rotta: " + testo::unisci(rotte, "; "));

    for (const auto& o : riaperto->oggetti()) {
        if (o.class_id() != asset::CLASSE_TEXTASSET) continue;
        auto record = textasset::leggi(o.byte_grezzi(), o.contesto());
        auto resa = nuovi.find(record.nome);
        if (resa == nuovi.end()) continue;
        if (record.contenuto != resa->second) {
            throw ErroreValore(testo::formatta(
                "%s riletto dal file scritto non combacia con la resa", record.nome));
        }
        ++rapporto.riletti;
    }
    if (rapporto.riletti != static_cast<std::int64_t>(nuovi.size())) {
        throw ErroreValore(testo::formatta("riletti %d TextAsset sostituiti su %d",
                                           rapporto.riletti, nuovi.size()));
    }

    if (racconta) {
        for (const auto& s : sostituzioni) {
            racconta(testo::formatta("   %-42s path_id %-6d %8d -> %8d byte", s.nome, s.path_id,
                                     s.vecchia, s.nuova));
        }
    }
    return {asset::Contenitore::rilascia_byte(std::move(riaperto)), rapporto};
}

std::map<std::string, Byte> leggi_rese(const fs::path& cartella) {
    std::error_code ec;
    const auto voci = sistema::elenca_cartella(cartella, ec);
    if (ec) sistema::lancia(ec, "non riesco a leggere la cartella delle rese", cartella);
    std::map<std::string, Byte> rese;
    for (const fs::path& voce : voci) {
        if (!sistema::e_file(voce)) continue;
        rese.emplace(sistema::percorso_utf8(voce.filename()), sistema::leggi_file(voce));
    }
    return rese;
}

namespace {

void stampa_uso() {
    sistema::stampa(
        "uso: applica_catalogo contenitore_originale cartella_rese file_uscita.assets\n"
        "\n"
        "Ricostruisce sharedassets0.assets con il testo dei cataloghi (TextAsset)\n"
        "sostituito da quello delle rese.\n"
        "\n"
        "  contenitore_originale  lo sharedassets0.assets INTATTO, tenuto da parte fuori\n"
        "                         dal gioco: un gioco con la traduzione installata non ha\n"
        "                         piu' l'originale, e ricostruire da li' metterebbe una\n"
        "                         patch sopra l'altra. Si puo' dare anche una cartella del\n"
        "                         gioco: si prende MARVOLEN_Data/sharedassets0.assets.\n"
        "  cartella_rese          un file per TextAsset da sostituire, chiamato esattamente\n"
        "                         come il TextAsset, nel formato dei cataloghi: una voce per\n"
        "                         riga, chiave;\"testo\", a capo scritti come \\n.\n"
        "  file_uscita.assets     il contenitore ricostruito (scritto solo se tutto regge).\n"
        "\n"
        "Cancelli (ognuno ferma tutto, niente e' un semplice avviso):\n"
        "  1. ogni resa trova il suo TextAsset;\n"
        "  2. stesse chiavi, stesso ordine del catalogo originale;\n"
        "  3. gli oggetti non sostituiti restano identici byte per byte;\n"
        "  4. il contenitore ricostruito non scende sotto il 90% dell'originale;\n"
        "  5. le invarianti del formato tengono;\n"
        "  6. ogni TextAsset sostituito si rilegge dal file scritto uguale alla resa.\n"
        "\n"
        "Esce con 0 se ha scritto, 1 se si e' fermato, 2 per un uso sbagliato.");
}

int esegui_senza_guasti(const std::vector<std::string>& argomenti) {
    if (argomenti.size() != 3) {
        stampa_uso();
        return 2;
    }
    fs::path partenza = sistema::percorso_da_utf8(argomenti[0]);
    fs::path rese_dir = sistema::percorso_da_utf8(argomenti[1]);
    fs::path uscita = sistema::percorso_da_utf8(argomenti[2]);

    if (sistema::e_cartella(partenza))
        partenza = comune::cartella_dati(partenza) / sistema::percorso_da_utf8(CONTENITORE);
    if (!sistema::e_file(partenza)) {
        sistema::stampa("FERMO: non trovo il contenitore di partenza: " +
                        sistema::percorso_utf8(partenza));
        return 1;
    }
    Byte originale = sistema::leggi_file(partenza);
    sistema::stampa(testo::formatta("   parto da: %s (%d byte)", sistema::percorso_utf8(partenza),
                                    originale.size()));

    auto rese = leggi_rese(rese_dir);
    if (rese.empty()) {
        sistema::stampa("FERMO: nessun file di rese in " + sistema::percorso_utf8(rese_dir));
        return 1;
    }

    Risultato r;
    try {
        r = costruisci(originale, rese, [](const std::string& riga) { sistema::stampa(riga); });
    } catch (const ErroreValore& e) {
        sistema::stampa(std::string("FERMO: ") + e.what());
        return 1;
    }
    originale = Byte();
    comune::scrivi_uscita(uscita, r.dati);
    sistema::stampa(testo::formatta(
        "VERDETTO applicazione: %d TextAsset sostituiti, %d voci scritte, %d oggetti intatti "
        "verificati, %d riletti dal file scritto, %d byte -> %s",
        r.rapporto.sostituiti, r.rapporto.voci, r.rapporto.intatti, r.rapporto.riletti,
        r.dati.size(), argomenti[2]));
    return 0;
}

}  // namespace

int esegui(const std::vector<std::string>& argomenti) {
    return comune::riga_di_comando_protetta([&] { return esegui_senza_guasti(argomenti); });
}

}  // namespace applica_catalogo
