#include "installer/confeziona.h"

#include <map>
#include <optional>
#include <system_error>

#include "installer/diagnosi.h"
#include "installer/interno.h"
#include "installer/pacchetto.h"
#include "installer/ricerca.h"
#include "installer/verifica_inglese.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"
#include "tools/applica_catalogo/applica_catalogo.h"
#include "tools/comune/comune.h"
#include "tools/csvmap/csvmap.h"
#include "tools/textasset/textasset.h"

namespace installer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

using interno::e_file;
using interno::o_stampa;

std::string u(const fs::path& p) { return sistema::percorso_utf8(p); }

void crea_cartelle(const fs::path& p) {
    std::error_code e;
    fs::create_directories(p, e);
    if (e) sistema::lancia(e, "non riesco a creare la cartella", p);
}

// Collega (o copia) ogni file dell'albero `da` nello stesso posto sotto `a`.
void collega_albero(const fs::path& da, const fs::path& a) {
    crea_cartelle(a);
    std::error_code e;
    for (fs::directory_iterator it(da, e), fine; !e && it != fine; it.increment(e)) {
        const fs::path dest = a / it->path().filename();
        if (it->is_directory(e))
            collega_albero(it->path(), dest);
        else if (it->is_regular_file(e))
            sistema::collega_o_copia(it->path(), dest);
    }
    if (e) sistema::lancia(e, "non riesco a elencare", da);
}

// La scheda come membro testo_cotto: le colonne dell'intestazione e una riga per riga.
ordered_json testo_cotto_di(const fs::path& scheda) {
    const Byte dati = sistema::leggi_file(scheda);
    const std::string t = binario::testo_di(dati);
    if (!testo::utf8_valido(t))
        throw ErroreValore(testo::formatta("la scheda %s non e' UTF-8 valido", u(scheda)));
    const auto righe = testo::leggi_tsv(t);
    if (righe.empty()) throw ErroreValore(testo::formatta("la scheda %s e' vuota", u(scheda)));
    ordered_json campi = ordered_json::array();
    for (const auto& c : righe[0]) campi.push_back(c);
    ordered_json elenco = ordered_json::array();
    for (std::size_t i = 1; i < righe.size(); ++i) {
        ordered_json riga = ordered_json::object();
        for (std::size_t k = 0; k < righe[i].size() && k < righe[0].size(); ++k)
            riga[righe[0][k]] = righe[i][k];
        elenco.push_back(std::move(riga));
    }
    ordered_json r = ordered_json::object();
    r["campi"] = std::move(campi);
    r["righe"] = std::move(elenco);
    return r;
}

}  // namespace

ordered_json catalogo_en_di(const fs::path& percorso, const std::vector<std::string>& nomi) {
    std::map<std::string, Byte> testi;
    {
        const auto sf = asset::Contenitore::apri(percorso);
        for (const auto& o : sf->oggetti()) {
            if (o.nome_tipo() != "TextAsset") continue;
            auto r = textasset::leggi(o.byte_grezzi(), o.contesto());
            if (std::find(nomi.begin(), nomi.end(), r.nome) != nomi.end())
                testi[r.nome] = std::move(r.contenuto);
        }
    }
    ordered_json en = ordered_json::object();
    for (const auto& nome : nomi) {
        const auto it = testi.find(nome);
        if (it == testi.end())
            throw ErroreValore(testo::formatta("in %s manca il catalogo inglese %s", u(percorso), nome));
        const std::string t = binario::testo_di(it->second);
        if (!testo::utf8_valido(t))
            throw ErroreValore(
                testo::formatta("il catalogo inglese %s di %s non e' UTF-8 valido", nome, u(percorso)));
        ordered_json voci = ordered_json::object();
        for (const auto& v : csvmap::analizza(t)) voci[v.chiave] = impronta::corta(impronta::sha256(binario::byte_di(v.testo)));
        ordered_json rec = ordered_json::object();
        rec["impronta"] = impronta::sha256(it->second);
        rec["voci"] = std::move(voci);
        en[nome] = std::move(rec);
    }
    return en;
}

ordered_json impronte_ricostruite(const fs::path& data, const ordered_json& c,
                                  const Racconta& racconta_dato) {
    const Racconta racconta = o_stampa(racconta_dato);
    const fs::path tmp = sistema::cartella_temporanea("confeziona-");
    ordered_json impronte = ordered_json::object();
    const auto togli = [&] {
        if (auto t = sistema::rimuovi_albero(tmp, sistema::ATTESE_TEMPORANEA))
            racconta(testo::formatta("non sono riuscito a togliere la cartella temporanea %s (%s)",
                                     u(tmp), *t));
    };
    try {
        // Una radice finta con la sua cartella dei dati, fatta di collegamenti: la
        // cartella di lavoro nasce lì dentro, mai nella copia data.
        fs::path nome_dati = fs::absolute(data).filename();
        if (nome_dati.empty()) nome_dati = sistema::percorso_da_utf8(CARTELLA_DATI);
        const fs::path tdata = tmp / "gioco" / nome_dati;
        crea_cartelle(tdata);
        for (const auto& n : CONTENITORI)
            sistema::collega_o_copia(data / sistema::percorso_da_utf8(n),
                                     tdata / sistema::percorso_da_utf8(n));
        for (const auto& n : ACCANTO)
            if (e_file(data / sistema::percorso_da_utf8(n)))
                sistema::collega_o_copia(data / sistema::percorso_da_utf8(n),
                                         tdata / sistema::percorso_da_utf8(n));
        collega_albero(data / "Managed", tdata / "Managed");
        const fs::path lavoro = prepara_lavoro(tdata, false);
        auto fatti = costruisci(tdata, c, lavoro, racconta);
        if (auto t = pulisci_lavoro(tdata)) racconta(*t);
        for (auto& [nome, byte] : fatti) {
            impronte[nome] = impronta::sha256(byte);
            byte = Byte{};
        }
    } catch (...) {
        togli();
        throw;
    }
    togli();
    return impronte;
}

ordered_json confeziona(const IngressiPacchetto& ingressi, const Racconta& racconta_dato) {
    const Racconta racconta = o_stampa(racconta_dato);
    if (ingressi.edizioni.empty()) throw ErroreValore("serve almeno un'edizione");

    // I cataloghi italiani.
    const auto rese = applica_catalogo::leggi_rese(ingressi.catalogo);
    if (rese.empty())
        throw ErroreValore(testo::formatta("nella cartella %s non ci sono cataloghi", u(ingressi.catalogo)));
    ordered_json catalogo = ordered_json::object();
    std::vector<std::string> nomi;
    std::int64_t voci = 0;
    for (const auto& [nome, byte] : rese) {
        const std::string t = binario::testo_di(byte);
        if (!testo::utf8_valido(t))
            throw ErroreValore(testo::formatta("il catalogo italiano %s non e' UTF-8 valido", nome));
        try {
            voci += static_cast<std::int64_t>(csvmap::analizza(t).size());
        } catch (const ErroreValore& e) {
            throw ErroreValore(testo::formatta("il catalogo italiano %s non si legge: %s", nome, e.what()));
        }
        catalogo[nome] = t;
        nomi.push_back(nome);
    }

    ordered_json c = ordered_json::object();
    c["schema"] = SCHEMA_ATTESO;
    c["versione"] = ingressi.versione;
    c["gioco"] = ingressi.gioco;
    c["voci"] = voci;
    c["edizioni"] = ordered_json::object();
    c["catalogo"] = std::move(catalogo);
    c["catalogo_en"] = ordered_json();
    c["testo_cotto"] = testo_cotto_di(ingressi.scheda);

    // Le edizioni: ognuna è il gioco, e tutte hanno lo stesso inglese.
    std::vector<fs::path> cartelle;
    for (const auto& e : ingressi.edizioni) {
        const auto data = dati_di(e.cartella);
        if (!data)
            throw ErroreValore(testo::formatta(
                "la cartella %s dell'edizione %s non e' il gioco (mancano i contenitori o "
                "Managed/Assembly-CSharp.dll)",
                u(e.cartella), e.id));
        if (c["edizioni"].contains(e.id))
            throw ErroreValore(testo::formatta("l'edizione %s e' data due volte", e.id));
        c["edizioni"][e.id] = ordered_json::object();
        cartelle.push_back(*data);
    }
    for (const auto& id : ingressi.collaudate)
        if (!c["edizioni"].contains(id))
            throw ErroreValore(testo::formatta("--collaudata %s: non c'e' un'edizione con questo id", id));

    const ordered_json en = catalogo_en_di(cartelle[0] / "sharedassets0.assets", nomi);
    for (std::size_t i = 1; i < cartelle.size(); ++i) {
        const auto resoconto = confronta_inglese(cartelle[i] / "sharedassets0.assets", en);
        if (!resoconto["mancanti"].empty() || !resoconto["diversi"].empty())
            throw ErroreValore(testo::formatta(
                "l'edizione %s non ha lo stesso inglese dell'edizione %s:\n%s",
                ingressi.edizioni[i].id, ingressi.edizioni[0].id,
                testo::unisci(racconta_inglese(resoconto), "\n")));
    }
    c["catalogo_en"] = en;

    for (std::size_t i = 0; i < cartelle.size(); ++i) {
        const auto& e = ingressi.edizioni[i];
        racconta(testo::formatta("Edizione %s (%s): misuro gli originali e ricostruisco\u2026", e.id,
                                 e.nome));
        const auto originale = impronte_di(cartelle[i]);
        const ordered_json patch = impronte_ricostruite(cartelle[i], c, racconta);
        ordered_json rec = ordered_json::object();
        rec["nome"] = e.nome;
        rec["originale"] = *originale;
        rec["patch"] = patch;
        if (ingressi.collaudate.count(e.id)) rec["collaudata_a_schermo"] = true;
        c["edizioni"][e.id] = std::move(rec);
    }
    return c;
}

int confeziona_riga_di_comando(const std::vector<std::string>& a) {
    static constexpr const char* USO =
        "uso: confeziona --catalogo CARTELLA --scheda FILE.tsv --edizione ID NOME CARTELLA_GIOCO\n"
        "                [--edizione ...] [--versione V] [--gioco NOME] [--collaudata ID]\n"
        "                --uscita traduzione.json";
    IngressiPacchetto in;
    std::optional<fs::path> uscita;
    bool catalogo = false, scheda = false;
    const auto sbagliato = [&](const std::string& perche) {
        sistema::stampa_errore(testo::formatta("confeziona: %s", perche));
        sistema::stampa_errore(USO);
        return 2;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& o = a[i];
        const auto valori = [&](std::size_t n) { return i + n < a.size(); };
        if (o == "-h" || o == "--help") {
            sistema::stampa(USO);
            return 0;
        } else if (o == "--catalogo" && valori(1)) {
            in.catalogo = sistema::percorso_da_utf8(a[++i]);
            catalogo = true;
        } else if (o == "--scheda" && valori(1)) {
            in.scheda = sistema::percorso_da_utf8(a[++i]);
            scheda = true;
        } else if (o == "--edizione" && valori(3)) {
            in.edizioni.push_back({a[i + 1], a[i + 2], sistema::percorso_da_utf8(a[i + 3])});
            i += 3;
        } else if (o == "--versione" && valori(1)) {
            in.versione = a[++i];
        } else if (o == "--gioco" && valori(1)) {
            in.gioco = a[++i];
        } else if (o == "--collaudata" && valori(1)) {
            in.collaudate.insert(a[++i]);
        } else if (o == "--uscita" && valori(1)) {
            uscita = sistema::percorso_da_utf8(a[++i]);
        } else {
            return sbagliato(testo::formatta("argomento non valido o senza valore: %s", o));
        }
    }
    if (!catalogo || !scheda || !uscita || in.edizioni.empty())
        return sbagliato("servono --catalogo, --scheda, almeno una --edizione e --uscita");

    return comune::riga_di_comando_protetta([&] {
        const ordered_json c = confeziona(in);
        comune::scrivi_uscita(*uscita, binario::byte_di(testo::json_indentato(c)));
        sistema::stampa(testo::formatta(
            "VERDETTO: pacchetto scritto in %s: %d edizioni, %d cataloghi, %d voci, %d righe della "
            "scheda.",
            u(*uscita), static_cast<std::int64_t>(c["edizioni"].size()),
            static_cast<std::int64_t>(c["catalogo"].size()), c["voci"].get<std::int64_t>(),
            static_cast<std::int64_t>(c["testo_cotto"]["righe"].size())));
        return 0;
    });
}

}  // namespace installer
