#include "piattaforma/finestra/ponte.h"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "piattaforma/base/errore.h"
#include "piattaforma/testo/testo.h"

namespace finestra {
namespace {

// Il nome, nella pagina, della funzione con cui le risposte tornano alle Promise.
constexpr std::string_view RITORNO = "__ponte_ritorno";

std::string minuscolo_ascii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

}  // namespace

std::string copione_ponte(const std::string& nome, const std::vector<std::string>& operazioni,
                          std::string_view invio) {
    nlohmann::json ops = nlohmann::json::array();
    for (const auto& o : operazioni) ops.push_back(o);
    std::string s;
    s += "(function () {\n";
    s += "  'use strict';\n";
    s += "  var sospese = new Map();\n";
    s += "  var prossima = 1;\n";
    s += "  function chiama(op, args) {\n";
    s += "    return new Promise(function (risolvi, rifiuta) {\n";
    s += "      var id = prossima++;\n";
    s += "      sospese.set(id, { risolvi: risolvi, rifiuta: rifiuta });\n";
    s += "      try {\n";
    s += "        var m = JSON.stringify({ id: id, op: op, args: args });\n";
    s += "        " + std::string(invio) + ";\n";
    s += "      } catch (e) {\n";
    s += "        sospese.delete(id);\n";
    s += "        rifiuta(e instanceof Error ? e : new Error(String(e)));\n";
    s += "      }\n";
    s += "    });\n";
    s += "  }\n";
    s += "  var ponte = {};\n";
    s += "  " + ops.dump() + ".forEach(function (op) {\n";
    s += "    ponte[op] = function () { return chiama(op, Array.prototype.slice.call(arguments)); };\n";
    s += "  });\n";
    s += "  Object.defineProperty(window, " + testo::json_stringa_ascii(nome) +
         ", { value: Object.freeze(ponte), writable: false, configurable: false });\n";
    s += "  Object.defineProperty(window, '" + std::string(RITORNO) + "', {\n";
    s += "    value: function (id, ok, testo) {\n";
    s += "      var attesa = sospese.get(id);\n";
    s += "      if (!attesa) return;\n";
    s += "      sospese.delete(id);\n";
    s += "      if (!ok) { attesa.rifiuta(new Error(testo)); return; }\n";
    s += "      var valore;\n";
    s += "      try { valore = JSON.parse(testo); }\n";
    s += "      catch (e) { attesa.rifiuta(new Error('risposta illeggibile: ' + e.message)); return; }\n";
    s += "      attesa.risolvi(valore);\n";
    s += "    },\n";
    s += "    writable: false, configurable: false, enumerable: false\n";
    s += "  });\n";
    s += "})();\n";
    return s;
}

Chiamata leggi_chiamata(std::string_view messaggio, const std::vector<std::string>& operazioni) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(messaggio);
    } catch (const nlohmann::json::exception&) {
        throw ErroreValore("messaggio del ponte illeggibile");
    }
    if (!j.is_object()) throw ErroreValore("messaggio del ponte illeggibile");
    const auto id = j.find("id");
    const auto op = j.find("op");
    const auto args = j.find("args");
    if (id == j.end() || !id->is_number_integer())
        throw ErroreValore("messaggio del ponte senza numero di chiamata");
    if (op == j.end() || !op->is_string())
        throw ErroreValore("messaggio del ponte senza operazione");
    Chiamata c;
    c.id = id->get<std::int64_t>();
    c.operazione = op->get<std::string>();
    if (std::find(operazioni.begin(), operazioni.end(), c.operazione) == operazioni.end())
        throw ErroreValore("operazione sconosciuta del ponte: " + c.operazione);
    if (args == j.end() || !args->is_array())
        throw ErroreValore("gli argomenti della chiamata non sono un elenco");
    c.argomenti_json = args->dump(-1, ' ', true);
    return c;
}

std::string copione_risposta(std::int64_t id, bool ok, const std::string& testo) {
    return "window." + std::string(RITORNO) + "(" + std::to_string(id) + ", " +
           (ok ? "true" : "false") + ", " + testo::json_stringa_ascii(testo) + ");";
}

std::string rispondi(std::string_view messaggio, const std::vector<std::string>& operazioni,
                     const Ponte& ponte) {
    Chiamata c;
    try {
        c = leggi_chiamata(messaggio, operazioni);
    } catch (const std::exception& e) {
        // Se almeno il numero si legge, la Promise sospesa riceve il rifiuto.
        try {
            const auto j = nlohmann::json::parse(messaggio);
            if (j.is_object() && j.contains("id") && j["id"].is_number_integer())
                return copione_risposta(j["id"].get<std::int64_t>(), false, e.what());
        } catch (...) {
        }
        return {};
    }
    try {
        if (!ponte) throw ErroreValore("il ponte non ha nessuna operazione");
        return copione_risposta(c.id, true, ponte(c.operazione, c.argomenti_json));
    } catch (const std::exception& e) {
        return copione_risposta(c.id, false, e.what());
    } catch (...) {
        return copione_risposta(c.id, false, "guasto imprevisto nel programma");
    }
}

bool indirizzo_web(std::string_view indirizzo) {
    const std::string s = minuscolo_ascii(indirizzo.substr(0, 8));
    return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0;
}

Verdetto decidi_navigazione(const Navigazione& n) {
    if (n.tipo == TipoNavigazione::risposta) return Verdetto::permetti;
    if (n.tipo == TipoNavigazione::navigazione && n.iniziale) return Verdetto::permetti;
    if (n.cliccata && indirizzo_web(n.indirizzo)) return Verdetto::rifiuta_e_apri;
    return Verdetto::rifiuta;
}

}  // namespace finestra
