#include "piattaforma/finestra/politica_servente.h"

#include <charconv>

#include "piattaforma/testo/testo.h"

namespace finestra {

namespace http = boost::beast::http;

namespace {

constexpr const char* RIFIUTO_ORIGINE = "richiesta da un'altra origine rifiutata";

template <typename Campo>
std::string_view valore(const IntestazioniRichiesta& req, Campo campo) {
    const auto v = req[campo];
    return {v.data(), v.size()};
}

Decisione rifiuta(unsigned stato, std::string motivo) {
    return {Destinazione::rifiuto, stato, std::move(motivo)};
}

// Falso quando la richiesta dichiara un corpo più grande del limite.
bool corpo_dichiarato_ammesso(const IntestazioniRichiesta& req) {
    if (req.count(http::field::content_length) == 0) return true;
    const std::string_view v = valore(req, http::field::content_length);
    std::uint64_t n = 0;
    const auto [fine, errore] = std::from_chars(v.data(), v.data() + v.size(), n);
    return errore == std::errc() && fine == v.data() + v.size() && n <= LIMITE_CORPO;
}

}  // namespace

bool uguali_a_tempo_costante(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string valore_cookie(const IntestazioniRichiesta& req, std::string_view nome) {
    for (auto it = req.find(http::field::cookie);
         it != req.end() && it->name() == http::field::cookie; ++it) {
        std::string_view resto(it->value().data(), it->value().size());
        while (!resto.empty()) {
            const auto fine = resto.find(';');
            std::string_view voce = resto.substr(0, fine);
            resto = fine == std::string_view::npos ? std::string_view() : resto.substr(fine + 1);
            while (!voce.empty() && voce.front() == ' ') voce.remove_prefix(1);
            const auto uguale = voce.find('=');
            if (uguale != std::string_view::npos && voce.substr(0, uguale) == nome)
                return std::string(voce.substr(uguale + 1));
        }
    }
    return {};
}

Decisione decidi_richiesta(const IntestazioniRichiesta& req, const RegoleServente& r) {
    if (req.count(http::field::host) != 1 || valore(req, http::field::host) != r.host_atteso)
        return rifiuta(400, "Host non ammesso");
    const std::size_t origini = req.count(http::field::origin);
    if (origini > 1 || (origini == 1 && valore(req, http::field::origin) != r.origine_attesa))
        return rifiuta(403, RIFIUTO_ORIGINE);

    const std::string_view bersaglio(req.target().data(), req.target().size());
    const auto domanda = bersaglio.find('?');
    const std::string_view cammino = bersaglio.substr(0, domanda);
    const std::string_view richiesta =
        domanda == std::string_view::npos ? std::string_view() : bersaglio.substr(domanda + 1);
    const bool pagina = cammino == "/";
    const bool eventi = cammino == "/eventi";
    const bool ponte = cammino == "/ponte";
    if (!pagina && !eventi && !ponte) return rifiuta(404, "non c'è");
    if (eventi || ponte) {
        const auto f = req.find("Sec-Fetch-Site");
        if (f != req.end() &&
            std::string_view(f->value().data(), f->value().size()) != "same-origin")
            return rifiuta(403, RIFIUTO_ORIGINE);
    }

    // L'ingresso: il gettone dell'indirizzo, buono una volta.
    if (pagina && req.method() == http::verb::get && richiesta.substr(0, 2) == "k=" &&
        !r.gettone.empty() && uguali_a_tempo_costante(richiesta.substr(2), r.gettone)) {
        if (r.gettone_usato)
            return rifiuta(403,
                           "Questo indirizzo è già stato usato da un'altra pagina: torna a "
                           "quella, o avvia di nuovo l'installatore.");
        return {Destinazione::ingresso, 200, {}};
    }

    if (r.sessione.empty() ||
        !uguali_a_tempo_costante(valore_cookie(req, r.nome_cookie), r.sessione))
        return rifiuta(403, "Accesso negato: apri l'indirizzo che l'installatore ha scritto.");

    if (pagina) {
        if (req.method() != http::verb::get) return rifiuta(405, "solo GET");
        return {Destinazione::pagina, 200, {}};
    }
    // Il cookie arriva anche da pagine di altre porte dello stesso indirizzo: per il flusso
    // e per il ponte serve il segreto che solo la pagina vera conosce.
    const auto segreto = req.find(INTESTAZIONE_SEGRETO);
    if (segreto == req.end() || r.segreto_pagina.empty() ||
        !uguali_a_tempo_costante(std::string_view(segreto->value().data(), segreto->value().size()),
                                 r.segreto_pagina))
        return rifiuta(403, "Accesso negato: manca il segreto di questa pagina.");
    if (eventi) {
        if (req.method() != http::verb::get) return rifiuta(405, "solo GET");
        return {Destinazione::eventi, 200, {}};
    }
    if (req.method() != http::verb::post) return rifiuta(405, "solo POST");
    if (origini != 1) return rifiuta(403, "il ponte vuole l'intestazione Origin");
    if (!testo::tipo_json(valore(req, http::field::content_type)))
        return rifiuta(415, "il ponte vuole application/json");
    if (!corpo_dichiarato_ammesso(req)) return rifiuta(413, "richiesta troppo grande");
    return {Destinazione::ponte, 200, {}};
}

std::string pagina_con_segreto(const std::string& html, const std::string& segreto) {
    const std::string meta = "<meta name=\"marvolen-segreto\" content=\"" + segreto + "\">";
    std::size_t dove = std::string::npos;
    for (std::size_t i = 0; i + 6 <= html.size() && i < 4096; ++i) {
        if (html[i] != '<') continue;
        const std::string tag = testo::minuscolo(std::string_view(html).substr(i, 6));
        if (tag == "<head>") {
            dove = i + 6;
            break;
        }
    }
    // Senza <head>: dopo la dichiarazione del tipo, che deve restare la prima cosa.
    if (dove == std::string::npos &&
        testo::minuscolo(std::string_view(html).substr(0, 9)) == "<!doctype")
        dove = html.find('>') == std::string::npos ? 0 : html.find('>') + 1;
    if (dove == std::string::npos) dove = 0;
    return html.substr(0, dove) + meta + html.substr(dove);
}

}  // namespace finestra
