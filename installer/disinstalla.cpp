#include "installer/disinstalla.h"

#include <system_error>
#include <vector>

#include "installer/cartella_dati.h"
#include "installer/diagnosi.h"
#include "installer/interno.h"
#include "installer/pacchetto.h"
#include "installer/provenienza.h"
#include "installer/ricerca.h"
#include "installer/rifiuto.h"
#include "installer/scrittura.h"
#include "installer/scrivibilita.h"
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

bool oggetto_non_vuoto(const ordered_json& v) {
    return v.is_object() && !v.empty();
}

// L'impronta sotto `nome` in una mappa, se è un testo.
std::optional<std::string> sotto(const ordered_json& mappa, const std::string& nome) {
    if (!mappa.is_object()) return std::nullopt;
    const auto it = mappa.find(nome);
    if (it == mappa.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Ciò che la disinstallazione sa prima di scrivere.
struct Disinstallazione {
    fs::path data;
    ordered_json pacchetto;
    ordered_json diagnosi;
    Quadro quadro;
};

// Il riferimento degli originali: le impronte del marcatore, o quelle note dell'edizione
// riconosciuta dalle copie di sicurezza; null quando non ce n'è.
struct Riferimento {
    ordered_json impronte;
    std::string fonte;
    bool dal_registro = false;
};

Riferimento riferimento_originali(const ordered_json& c, const ordered_json& d) {
    const ordered_json& marcatore = d["marcatore"];
    if (marcatore.is_object() &&
        oggetto_non_vuoto(marcatore.value("impronte_originale", ordered_json())))
        return {marcatore["impronte_originale"], "registro d'installazione", true};
    const ordered_json vuoto = ordered_json::object();
    const ordered_json& edizioni = c.is_object() && c.contains("edizioni") ? c["edizioni"] : vuoto;
    const auto ric = riconosci(d["impronte_backup"].is_null()
                                   ? std::nullopt
                                   : std::optional<ordered_json>(d["impronte_backup"]),
                               edizioni);
    if (ric.stato == ORIGINALE && ric.edizione)
        return {edizioni[*ric.edizione]["originale"],
                testo::formatta("impronte note di %s", nome_edizione(c, ric.edizione)), false};
    return {};
}

// Il gioco è già inglese (nessun contenitore porta la traduzione, ed è provato): si
// tolgono le copie di sicurezza e il marcatore rimasti, con una riga che dice perché.
std::optional<std::string> finisci_gia_inglese(const Disinstallazione& q, const Racconta& racconta,
                                               const Opzioni& opzioni) {
    const int tolte = togli_copie_e_marcatore(q.data, racconta, opzioni.file);
    if (auto t = pulisci_lavoro(q.data, opzioni.file, opzioni.aspetta)) racconta(*t);
    if (e_file(q.data / sistema::percorso_da_utf8(MARCATORE)))
        return std::string(
            "il gioco e' gia' in inglese, ma non sono riuscito a togliere tutte le copie di "
            "sicurezza e il registro d'installazione: controlla che la cartella del gioco si "
            "possa scrivere e riprova.");
    if (q.quadro.nomi(Provenienza::altra).empty())
        racconta(testo::formatta(
            "I file del gioco sono gia' gli originali inglesi: non c'e' niente da rimettere. Ho "
            "tolto %d copie di sicurezza e il registro d'installazione rimasti.",
            tolte));
    else
        racconta(testo::formatta(
            "Il gioco e' gia' in inglese: dopo l'installazione il negozio lo ha aggiornato o "
            "rimesso a posto, quindi non c'e' niente da rimettere. Ho tolto il registro "
            "d'installazione e %d copie di sicurezza, che non servono piu'.",
            tolte));
    return std::nullopt;
}

std::string testo_incerto(const ordered_json& marcatore) {
    return testo::formatta(
        "%s e i file del gioco non hanno impronte che conosco: non so se portano la traduzione "
        "o se il negozio li ha aggiornati, e rimettere le copie di sicurezza potrebbe riportare "
        "il gioco a una versione vecchia. Non tocco niente. Fai verificare i file del gioco al "
        "negozio: se poi il gioco e' in inglese, le copie di sicurezza (*%s) e %s si possono "
        "cancellare.",
        marcatore_presente(marcatore) ? "il registro d'installazione non si legge"
                                      : "manca il registro d'installazione",
        std::string(SUFFISSO), std::string(MARCATORE));
}

// Le copie di sicurezza ci sono tutte e, se il registro dice le impronte degli originali,
// sono quelle: una copia troncata o cambiata non si rimette mai.
std::optional<std::string> controlla_copie(const Disinstallazione& q, const Riferimento& rif) {
    std::vector<std::string> mancano;
    for (const auto& nome : CONTENITORI)
        if (!e_file(accanto(q.data, nome, SUFFISSO)))
            mancano.push_back(std::string(nome) + std::string(SUFFISSO));
    if (!mancano.empty())
        return testo::formatta("manca la copia di sicurezza %s: non rimetto niente a meta'.",
                               testo::unisci(mancano, ", "));
    if (!rif.dal_registro) return std::nullopt;
    std::vector<std::string> rovinate;
    for (const auto& nome : CONTENITORI) {
        const std::string n(nome);
        if (sotto(q.diagnosi["impronte_backup"], n) != sotto(rif.impronte, n))
            rovinate.push_back(n + std::string(SUFFISSO));
    }
    if (rovinate.empty()) return std::nullopt;
    return testo::formatta(
        "la copia di sicurezza %s non e' quella dell'originale (non ha l'impronta registrata "
        "all'installazione: e' rovinata o troncata). Non rimetto niente e il gioco resta "
        "tradotto. Per tornare all'inglese fai verificare i file del gioco al negozio.",
        testo::unisci(rovinate, ", "));
}

// Rimette le copie di sicurezza al posto dei tre contenitori, tutti insieme e protetti
// dal giornale, e dà le impronte dei contenitori rimessi. Il giornale si toglie quando i
// tre file sono quelli delle copie.
ordered_json rimetti_copie(const Disinstallazione& q, const File& file) {
    ordered_json giornale = ordered_json::object();
    giornale["giornale"] = 1;
    giornale["operazione"] = "disinstalla";
    giornale["prima"] = ordered_json::object();
    for (const auto& nome : CONTENITORI) {
        const std::string n(nome);
        const auto h = sotto(q.diagnosi["impronte"], n);
        giornale["prima"][n] = h ? ordered_json(*h) : ordered_json();
    }
    giornale["dopo"] = q.diagnosi["impronte_backup"];
    giornale["originali"] = q.diagnosi["impronte_backup"];
    scrivi_giornale(q.data, giornale, file);
    try {
        for (const auto& nome : CONTENITORI)
            file.copia(accanto(q.data, nome, SUFFISSO), accanto(q.data, nome, SUFFISSO_RIPRISTINO));
        sostituisci_insieme(q.data, SUFFISSO_RIPRISTINO, file);
    } catch (const SostituzioneAMeta&) {
        throw;
    } catch (...) {
        // Il gioco è com'era: via i temporanei e il giornale, poi il guasto passa.
        try {
            togli_temporanei(q.data, file);
            togli_giornale(q.data, file);
        } catch (const std::exception&) {
        }
        throw;
    }
    conferma_sostituzione(q.data, file);
    ordered_json ora = ordered_json::object();
    for (const auto& nome : CONTENITORI)
        ora[std::string(nome)] = file.impronta(accanto(q.data, nome));
    togli_giornale(q.data, file);
    return ora;
}

// La prova che il gioco è tornato inglese: nessun contenitore porta un'impronta della
// traduzione, e ognuno ha quella dell'originale (o, senza riferimento, della sua copia).
// Nulla e in `verifica` il modo della prova, o il testo del rifiuto.
std::optional<std::string> prova_originali(const Disinstallazione& q, const Riferimento& rif,
                                           const ordered_json& ora, const File& file,
                                           std::string& verifica) {
    std::vector<ordered_json> tradotte;
    const ordered_json& edizioni = q.pacchetto.value("edizioni", ordered_json::object());
    if (edizioni.is_object())
        for (const auto& [id, e] : edizioni.items())
            if (e.is_object() && e.contains("patch")) tradotte.push_back(e["patch"]);
    const ordered_json& marcatore = q.diagnosi["marcatore"];
    if (marcatore.is_object() && marcatore.contains("impronte_patch"))
        tradotte.push_back(marcatore["impronte_patch"]);

    std::vector<std::string> ancora;
    for (const auto& nome : CONTENITORI) {
        const std::string n(nome);
        for (const auto& t : tradotte)
            if (sotto(t, n) == ora[n].get<std::string>()) {
                ancora.push_back(n);
                break;
            }
    }
    if (!ancora.empty())
        return testo::formatta("questi file portano ancora la traduzione: %s",
                               testo::unisci(ancora, ", "));

    std::vector<std::string> diversi;
    if (!rif.impronte.is_null()) {
        for (const auto& nome : CONTENITORI)
            if (sotto(rif.impronte, std::string(nome)) != ora[std::string(nome)].get<std::string>())
                diversi.push_back(std::string(nome));
        if (!diversi.empty())
            return testo::formatta(
                "questi file non hanno l'impronta dell'originale dopo il ripristino: %s",
                testo::unisci(diversi, ", "));
        verifica = testo::formatta("impronte verificate contro il %s", rif.fonte);
        return std::nullopt;
    }
    for (const auto& nome : CONTENITORI)
        if (file.impronta(accanto(q.data, nome, SUFFISSO)) !=
            ora[std::string(nome)].get<std::string>())
            diversi.push_back(std::string(nome));
    if (!diversi.empty())
        return testo::formatta("i file rimessi non sono identici alle copie di sicurezza: %s",
                               testo::unisci(diversi, ", "));
    verifica =
        "nessun riferimento esterno per questa copia: ho verificato che i file rimessi siano "
        "identici alle copie di sicurezza e che nessuno porti piu' l'impronta della traduzione";
    return std::nullopt;
}

// Il ripristino vero e proprio, quando i tre contenitori portano la traduzione.
std::optional<std::string> ripristina(const Disinstallazione& q, const Racconta& racconta,
                                      const Opzioni& opzioni) {
    const File& file = opzioni.file;
    const auto avanza = [&](Fase f, int fatti, int totale) {
        if (opzioni.avanza) opzioni.avanza(Avanzamento{f, fatti, totale});
    };
    const Riferimento rif = riferimento_originali(q.pacchetto, q.diagnosi);
    avanza(Fase::copie, 0, 1);
    if (auto rifiuto = controlla_copie(q, rif)) return rifiuto;
    avanza(Fase::copie, 1, 1);
    avanza(Fase::ripristino, 0, 3);
    const ordered_json ora = rimetti_copie(q, file);
    avanza(Fase::ripristino, 3, 3);
    avanza(Fase::verifica, 0, 1);
    std::string verifica;
    if (auto rifiuto = prova_originali(q, rif, ora, file, verifica)) return rifiuto;
    avanza(Fase::verifica, 1, 1);
    const int tolte = togli_copie_e_marcatore(q.data, racconta, file);
    if (auto t = pulisci_lavoro(q.data, file, opzioni.aspetta)) racconta(*t);
    racconta(testo::formatta("Rimessi %d file originali su %d, %s, %d copie di sicurezza tolte.", 3,
                             3, verifica, tolte));
    return std::nullopt;
}

}  // namespace

namespace {

std::optional<std::string> esegui_disinstallazione(const std::optional<fs::path>& gioco,
                                                   const Racconta& racconta, const Opzioni& opzioni,
                                                   TipoRifiuto& tipo) {
    const File& file = opzioni.file;

    // La cartella dei dati, il blocco, e ciò che un'esecuzione interrotta ha lasciato.
    const auto data = dati_di(gioco);
    if (!data)
        return testo::formatta("non trovo i file del gioco (la cartella \"%s\") qui.",
                               CARTELLA_DATI);
    const cartella_dati::Sessione sessione =
        cartella_dati::apri(*data, cartella_dati::Azione::disinstalla, racconta, file);

    // Che cosa c'è: il pacchetto (solo le edizioni), la diagnosi, chi ha scritto i file.
    Disinstallazione q;
    q.data = *data;
    q.pacchetto = opzioni.pacchetto ? interpreta_pacchetto(sistema::leggi_file(*opzioni.pacchetto))
                                    : carico();
    q.diagnosi = diagnosi(q.data, q.pacchetto);
    if (!marcatore_presente(q.diagnosi["marcatore"]) && q.diagnosi["backup"].size() < 3) {
        // Una disinstallazione interrotta alla fine può aver lasciato la cartella di lavoro.
        if (auto t = pulisci_lavoro(q.data, file, opzioni.aspetta)) racconta(*t);
        return std::string("la traduzione non risulta installata qui.");
    }
    q.quadro = classifica(q.data, q.diagnosi, q.pacchetto, file);

    // Solo ciò che porta la traduzione torna inglese dalle copie.
    switch (q.quadro.situazione) {
        case Situazione::inglese:
            return finisci_gia_inglese(q, racconta, opzioni);
        case Situazione::mista:
            tipo = TipoRifiuto::aggiornamento_parziale;
            return testo_aggiornamento_a_meta(q.quadro);
        case Situazione::incerta:
            return testo_incerto(q.diagnosi["marcatore"]);
        case Situazione::nostra:
            break;
    }
    cartella_dati::controlla_spazio(sessione, cartella_dati::Azione::disinstalla, false);
    try {
        return ripristina(q, racconta, opzioni);
    } catch (const std::exception& e) {
        // Un disco che si riempie mentre le copie tornano: il gioco è com'era (la
        // traduzione, con le copie e il marcatore), e il testo lo dice senza parole del
        // sistema, che vanno al registro.
        const auto o = ostacolo_di(e);
        if (!o || o->motivo != sistema::Negazione::disco_pieno) throw;
        if (!o->dettaglio.empty())
            racconta("(dettaglio del sistema, per il registro) " + o->dettaglio);
        throw Rifiuto(TipoRifiuto::spazio, cartella_dati::testo_disco_pieno(q.data));
    }
}

}  // namespace

std::optional<std::string> disinstalla(const std::optional<fs::path>& gioco,
                                       const Racconta& racconta, const Opzioni& opzioni) {
    const Racconta narratore = interno::o_stampa(racconta);
    return al_confine([&]() -> std::optional<std::string> {
        TipoRifiuto tipo = TipoRifiuto::altro;
        try {
            const auto r = esegui_disinstallazione(gioco, narratore, opzioni, tipo);
            if (opzioni.tipo_rifiuto) *opzioni.tipo_rifiuto = r ? tipo : TipoRifiuto::nessuno;
            return r;
        } catch (const Rifiuto& r) {
            // Il rifiuto di un passo che ne sa il genere (l'apertura, lo spazio): il
            // genere va dove le opzioni dicono, il rifiuto prosegue verso il confine.
            if (opzioni.tipo_rifiuto) *opzioni.tipo_rifiuto = r.tipo();
            throw;
        }
    });
}

}  // namespace installer
