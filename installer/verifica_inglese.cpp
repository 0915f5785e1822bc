#include "installer/verifica_inglese.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/testo/testo.h"
#include "tools/csvmap/csvmap.h"
#include "tools/textasset/textasset.h"

namespace installer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Un record atteso, controllato prima di aprire il contenitore.
struct Atteso {
    std::string impronta;
    std::map<std::string, std::string> voci;  // chiave -> impronta corta
};

std::map<std::string, Atteso> leggi_atteso(const ordered_json& atteso) {
    if (!atteso.is_object())
        throw ErroreValore("il catalogo inglese del pacchetto non e' un oggetto");
    std::map<std::string, Atteso> uscita;
    for (const auto& [nome, record] : atteso.items()) {
        const auto impronta = record.is_object() ? record.find("impronta") : record.end();
        const auto voci = record.is_object() ? record.find("voci") : record.end();
        if (!record.is_object() || impronta == record.end() || !impronta->is_string() ||
            voci == record.end() || !voci->is_object())
            throw ErroreValore(
                testo::formatta("il catalogo inglese del pacchetto ha un record di forma "
                                "sbagliata per %r",
                                nome));
        Atteso a{impronta->get<std::string>(), {}};
        for (const auto& [chiave, corta] : voci->items()) {
            if (!corta.is_string())
                throw ErroreValore(testo::formatta(
                    "il catalogo inglese del pacchetto ha un'impronta non di testo per %r in %r",
                    chiave, nome));
            a.voci[chiave] = corta.get<std::string>();
        }
        uscita[nome] = std::move(a);
    }
    return uscita;
}

std::string impronta_testo(std::string_view t) {
    return impronta::sha256(VistaByte(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
}

ordered_json elenco(const std::vector<std::string>& v) {
    ordered_json j = ordered_json::array();
    for (const auto& s : v) j.push_back(s);
    return j;
}

std::vector<std::string> testi(const ordered_json& j) {
    std::vector<std::string> v;
    if (!j.is_array()) return v;
    for (const auto& e : j)
        if (e.is_string()) v.push_back(e.get<std::string>());
    return v;
}

}  // namespace

ordered_json confronta_inglese(const fs::path& percorso_sharedassets, const ordered_json& atteso) {
    const auto attesi = leggi_atteso(atteso);

    // Nome -> testo della copia, o nulla per un testo che non è UTF-8 valido. Con due
    // TextAsset dello stesso nome vale l'ultimo, come nella catena.
    std::map<std::string, std::optional<std::string>> trovati;
    {
        const auto c = asset::Contenitore::apri(percorso_sharedassets);
        for (const auto& o : c->oggetti()) {
            if (o.class_id() != asset::CLASSE_TEXTASSET) continue;
            auto record = textasset::leggi(o.byte_grezzi(), o.contesto());
            if (!attesi.contains(record.nome)) continue;
            std::string t = binario::testo_di(record.contenuto);
            if (testo::utf8_valido(t))
                trovati[record.nome] = std::move(t);
            else
                trovati[record.nome] = std::nullopt;
        }
    }

    std::vector<std::string> mancanti;
    std::int64_t voci_confrontate = 0;
    ordered_json diversi = ordered_json::array();
    for (const auto& [nome, a] : attesi) {  // std::map: ordine dei punti di codice
        const auto it = trovati.find(nome);
        if (it == trovati.end() || !it->second) {
            mancanti.push_back(nome);
            continue;
        }
        voci_confrontate += static_cast<std::int64_t>(a.voci.size());
        const std::string& copia = *it->second;
        if (impronta_testo(copia) == a.impronta) continue;

        std::map<std::string, std::string> valori;  // l'ultima voce di una chiave ripetuta vale
        for (auto& v : csvmap::analizza(copia)) valori[std::move(v.chiave)] = std::move(v.testo);
        std::vector<std::string> cambiate, sparite, nuove;
        for (const auto& [chiave, corta] : a.voci) {
            const auto v = valori.find(chiave);
            if (v == valori.end())
                sparite.push_back(chiave);
            else if (impronta::corta(impronta_testo(v->second)) != corta)
                cambiate.push_back(chiave);
        }
        for (const auto& [chiave, valore] : valori) {
            (void)valore;
            if (!a.voci.contains(chiave)) nuove.push_back(chiave);
        }
        diversi.push_back(ordered_json::array(
            {nome, elenco(cambiate), elenco(sparite), elenco(nuove)}));
    }

    ordered_json r = ordered_json::object();
    r["file_confrontati"] = static_cast<std::int64_t>(attesi.size() - mancanti.size());
    r["voci_confrontate"] = voci_confrontate;
    r["mancanti"] = elenco(mancanti);
    r["diversi"] = std::move(diversi);
    return r;
}

std::vector<std::string> racconta_inglese(const ordered_json& resoconto) {
    std::vector<std::string> righe;
    if (!resoconto.is_object()) return righe;
    const auto mancanti = testi(resoconto.value("mancanti", ordered_json::array()));
    if (!mancanti.empty())
        righe.push_back("  non trovo questi file di testo: " + testo::unisci(mancanti, ", ", 5));
    const ordered_json diversi = resoconto.value("diversi", ordered_json::array());
    if (!diversi.is_array()) return righe;
    for (const auto& d : diversi) {
        if (!d.is_array() || d.size() < 4 || !d[0].is_string()) continue;
        std::vector<std::string> pezzi;
        const char* modelli[] = {"%d voci con l'inglese riscritto (%s)", "%d voci sparite (%s)",
                                 "%d voci nuove (%s)"};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto chiavi = testi(d[i + 1]);
            if (!chiavi.empty())
                pezzi.push_back(testo::formatta(modelli[i], chiavi.size(),
                                                testo::unisci(chiavi, ", ", 3)));
        }
        if (pezzi.empty())
            pezzi.push_back("il file e' diverso ma nessuna voce lo e': cambia l'ordine o la forma");
        righe.push_back(testo::formatta("  %s: %s", d[0].get<std::string>(),
                                        testo::unisci(pezzi, "; ")));
    }
    return righe;
}

}  // namespace installer
