#include "gui_host/config.h"

#include <memory>

#include "installa_gui/adattatore_c.h"
#include "installa_gui/ponte_c.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/libreria.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/testo/testo.h"

namespace gui_host {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void sbagliato(std::string_view chiave, std::string_view tipo) {
    throw ErroreValore("gui.json: «" + std::string(chiave) + "» deve essere " + std::string(tipo));
}

// Un membro che, se c'è, dev'essere un testo (null ammesso quando `null_ammesso`).
void testo_o_assente(const Json& cfg, const char* chiave, bool null_ammesso) {
    const auto v = cfg.find(chiave);
    if (v == cfg.end() || v->is_string() || (null_ammesso && v->is_null())) return;
    sbagliato(chiave, "un testo");
}

// Il membro come testo non vuoto, o nulla quando manca o è vuoto.
std::optional<std::string> testo_pieno(const Json& cfg, const char* chiave) {
    const auto v = cfg.find(chiave);
    if (v == cfg.end() || !v->is_string() || v->get_ref<const std::string&>().empty())
        return std::nullopt;
    return v->get<std::string>();
}

fs::path risolvi(const fs::path& base, const std::string& testo) {
    const fs::path p = sistema::percorso_da_utf8(testo);
    return p.is_absolute() ? p : base / p;
}

}  // namespace

Json interpreta_config(std::string_view testo) {
    Json cfg;
    try {
        cfg = Json::parse(testo.begin(), testo.end());
    } catch (const Json::exception& e) {
        throw ErroreValore(std::string("gui.json non è JSON valido: ") + e.what());
    }
    if (!cfg.is_object()) throw ErroreValore("gui.json deve contenere un oggetto JSON");

    for (const char* chiave : {"nome", "sviluppatore", "versione", "modulo_import", "installer"})
        testo_o_assente(cfg, chiave, false);
    for (const char* chiave : {"messaggio_fatto", "slug", "immagine"}) testo_o_assente(cfg, chiave, true);

    if (const auto m = cfg.find("marcatore_installata"); m != cfg.end() && !m->is_string()) {
        if (!m->is_array()) sbagliato("marcatore_installata", "un testo o un elenco di testi");
        for (const auto& n : *m)
            if (!n.is_string()) sbagliato("marcatore_installata", "un testo o un elenco di testi");
    }
    if (const auto t = cfg.find("testi"); t != cfg.end() && !t->is_null()) {
        if (!t->is_object()) sbagliato("testi", "un oggetto di testi");
        for (const auto& [chiave, valore] : t->items())
            if (!valore.is_string()) sbagliato("testi", "un oggetto di testi (\"" + chiave + "\" non lo è)");
    }
    if (const auto p = cfg.find("path_extra"); p != cfg.end() && !p->is_null()) {
        if (!p->is_array()) sbagliato("path_extra", "un elenco di percorsi");
        for (const auto& c : *p)
            if (!c.is_string()) sbagliato("path_extra", "un elenco di percorsi");
    }
    if (const auto a = cfg.find("attesa_finestra"); a != cfg.end() && !a->is_null()) {
        if (!a->is_number_integer() || a->get<long long>() < 1 || a->get<long long>() > 600)
            sbagliato("attesa_finestra", "un numero intero di secondi, da 1 a 600");
    }
    return cfg;
}

std::optional<std::string> immagine_data(const fs::path& percorso) {
    std::error_code ec;
    if (!fs::is_regular_file(percorso, ec)) return std::nullopt;
    const auto dimensione = fs::file_size(percorso, ec);
    if (!ec && dimensione > MASSIMO_IMMAGINE)
        throw ErroreValore("gui.json: l'immagine " + sistema::percorso_utf8(percorso) + " pesa " +
                           std::to_string(dimensione) + " byte, più del massimo di " +
                           std::to_string(MASSIMO_IMMAGINE));
    const Byte dati = sistema::leggi_file(percorso);
    if (dati.size() > MASSIMO_IMMAGINE)
        throw ErroreValore("gui.json: l'immagine " + sistema::percorso_utf8(percorso) +
                           " è più grande del massimo di " + std::to_string(MASSIMO_IMMAGINE) +
                           " byte");
    const std::string nome = sistema::percorso_utf8(percorso.filename());
    const std::string tipo = testo::tipo_media_noto(nome).value_or("image/jpeg");
    return "data:" + tipo + ";base64," + testo::base64(dati);
}

installa_gui::Adattatore carica_modulo(const fs::path& percorso, std::string_view nome,
                                       const std::vector<fs::path>& extra_path) {
    for (const auto& cartella : extra_path) sistema::aggiungi_cartella_librerie(cartella);
    void* simbolo = sistema::carica_simbolo(percorso, MARVOLEN_ADATTATORE_SIMBOLO);
    const auto ingresso = reinterpret_cast<marvolen_ingresso>(simbolo);
    try {
        return installa_gui::ponte_c::importa(ingresso());
    } catch (const ErroreValore& e) {
        throw ErroreValore("l'adattatore " + std::string(nome) + " (" + sistema::percorso_utf8(percorso) +
                           ") non si può usare: " + e.what());
    }
}

void leggi_config(const fs::path& percorso_config, const fs::path& base, bool impacchettato) {
    std::error_code ec;
    const auto dimensione = fs::file_size(percorso_config, ec);
    if (!ec && dimensione > MASSIMO_CONFIG)
        throw ErroreValore("gui.json è troppo grande (" + std::to_string(dimensione) + " byte)");
    const Byte grezzo = sistema::leggi_file(percorso_config);
    auto cfg = std::make_shared<const Json>(interpreta_config(binario::testo_di(grezzo)));

    if (impacchettato) {
        const auto nome = testo_pieno(*cfg, "modulo_import");
        if (!nome) throw ErroreValore("gui.json non dice quale adattatore usare («modulo_import»)");
        auto a = adattatore_incorporato(*nome);
        if (!a) throw ErroreValore("l'adattatore «" + *nome + "» non è fra quelli di questo programma");
        imposta_adattatore(std::make_shared<const installa_gui::Adattatore>(std::move(*a)));
    } else {
        const auto installer = testo_pieno(*cfg, "installer");
        if (!installer)
            throw ErroreValore("gui.json non dice da quale file caricare l'adattatore («installer»)");
        std::vector<fs::path> extra;
        if (const auto p = cfg->find("path_extra"); p != cfg->end() && p->is_array())
            for (const auto& c : *p)
                if (!c.get_ref<const std::string&>().empty())
                    extra.push_back(risolvi(base, c.get<std::string>()));
        auto a = carica_modulo(risolvi(base, *installer), NOME_ADATTATORE, extra);
        imposta_adattatore(std::make_shared<const installa_gui::Adattatore>(std::move(a)));
    }

    if (const auto img = testo_pieno(*cfg, "immagine"))
        imposta_immagine(immagine_data(risolvi(base, *img)));
    else
        imposta_immagine(std::nullopt);
    imposta_configurazione(std::move(cfg));
}

}  // namespace gui_host
