// Le connessioni del servente della pagina nel browser, con Boost.Beast (solo intestazioni:
// il programma impacchettato non dipende da nessuna libreria in più). Le regole di chi
// riceve che cosa sono in servente_locale.h; qui il giro di una connessione.
//
// Ogni connessione ha un filo e un io_context suoi: le operazioni si avviano in modo
// asincrono e si fanno girare fino alla fine sul filo della connessione, così ogni lettura
// e ogni scrittura ha una scadenza (beast::tcp_stream::expires_after), cosa che le
// operazioni sincrone di Asio non danno.
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "piattaforma/base/errore.h"
#include "piattaforma/finestra/ponte.h"
#include "piattaforma/finestra/servente_locale_interno.h"

namespace finestra {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::size_t LIMITE_INTESTAZIONI = 8 * 1024;
constexpr std::size_t LIMITE_CORPO = 64 * 1024;
constexpr int MASSIME_CONNESSIONI = 32;
constexpr std::chrono::seconds SCADENZA_LETTURA{10};
constexpr std::chrono::seconds SCADENZA_SCRITTURA{10};
constexpr std::chrono::seconds BATTITO{1};
constexpr const char* INTESTAZIONE_PAGINA = "X-Marvolen-Pagina";

bool uguali_a_tempo_costante(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Il valore del cookie `nome` fra le intestazioni Cookie della richiesta, o vuoto.
std::string cookie(const http::request<http::string_body>& req, std::string_view nome) {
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

template <typename Campo>
std::string_view valore(const http::request<http::string_body>& req, Campo campo) {
    const auto v = req[campo];
    return {v.data(), v.size()};
}

template <typename Corpo>
void intestazioni_sicure(http::response<Corpo>& res) {
    res.set(http::field::server, "marvolen-ita");
    res.set("X-Frame-Options", "DENY");
    res.set("Content-Security-Policy", "frame-ancestors 'none'");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.set("Cross-Origin-Resource-Policy", "same-origin");
    res.set("Cross-Origin-Opener-Policy", "same-origin");
}

http::response<http::string_body> risposta(http::status stato, std::string corpo, const char* tipo,
                                           unsigned versione, bool tieni_aperta) {
    http::response<http::string_body> res{stato, versione};
    intestazioni_sicure(res);
    res.set(http::field::content_type, tipo);
    res.keep_alive(tieni_aperta);
    res.body() = std::move(corpo);
    res.prepare_payload();
    return res;
}

http::response<http::string_body> rifiuto(http::status stato, std::string testo,
                                          unsigned versione = 11) {
    return risposta(stato, std::move(testo) + "\n", "text/plain; charset=utf-8", versione, false);
}

std::string json_ponte(bool ok, const nlohmann::ordered_json& contenuto) {
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    r["ok"] = ok;
    r[ok ? "valore" : "errore"] = contenuto;
    return r.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

using Stato = ServenteLocale::Stato;

struct Connessione {
    net::io_context contesto{1};
    beast::tcp_stream flusso{contesto};
    int descrittore = -1;
};

// Avvia un'operazione asincrona sulla connessione e la fa girare fino alla fine, con una
// scadenza: allo scadere l'operazione finisce con beast::error::timeout.
template <typename Avvia>
beast::error_code con_scadenza(Connessione& c, std::chrono::seconds limite, Avvia avvia) {
    beast::error_code esito = net::error::would_block;
    c.flusso.expires_after(limite);
    avvia([&esito](beast::error_code ec, std::size_t) { esito = ec; });
    c.contesto.restart();
    c.contesto.run();
    return esito;
}

template <typename Messaggio>
bool scrivi(Connessione& c, Messaggio& m) {
    return !con_scadenza(c, SCADENZA_SCRITTURA,
                         [&](auto fatto) { http::async_write(c.flusso, m, std::move(fatto)); });
}

bool scrivi_testo(Connessione& c, const std::string& testo) {
    return !con_scadenza(c, SCADENZA_SCRITTURA, [&](auto fatto) {
        net::async_write(c.flusso, net::buffer(testo), std::move(fatto));
    });
}

// Il flusso degli eventi di una pagina: il suo numero, poi le righe del registro, finché
// la pagina se ne va, un'altra prende il suo posto o il servente si chiude.
void flusso_eventi(Stato& s, Connessione& c, const http::request<http::string_body>& req) {
    std::uint64_t dopo = 0;
    const std::string_view ultimo = valore(req, "Last-Event-ID");
    if (!ultimo.empty() && ultimo.size() <= 18 &&
        ultimo.find_first_not_of("0123456789") == std::string_view::npos)
        dopo = std::stoull(std::string(ultimo));
    std::uint64_t mia = 0;
    {
        std::lock_guard<std::mutex> l(s.serratura);
        mia = ++s.pagina;
        ++s.flussi;
        s.pagina_venuta = true;
    }
    s.segnale.notify_all();

    http::response<http::empty_body> res{http::status::ok, req.version()};
    intestazioni_sicure(res);
    res.set(http::field::content_type, "text/event-stream; charset=utf-8");
    res.keep_alive(false);
    http::response_serializer<http::empty_body> sr{res};
    bool vivo = !con_scadenza(c, SCADENZA_SCRITTURA, [&](auto fatto) {
        http::async_write_header(c.flusso, sr, std::move(fatto));
    });
    nlohmann::ordered_json primo = {{"pagina", mia}, {"dialogo", s.opzioni.dialogo_cartella}};
    vivo = vivo && scrivi_testo(c, "retry: 1000\nevent: pagina\ndata: " + primo.dump() + "\n\n");

    while (vivo) {
        std::string invio;
        bool ultimo_invio = false;
        {
            std::unique_lock<std::mutex> l(s.serratura);
            s.segnale.wait_for(l, BATTITO, [&] {
                return s.chiuso || s.pagina != mia ||
                       (!s.righe.empty() && s.righe.back().numero > dopo);
            });
            if (s.chiuso) break;
            if (s.pagina != mia) {
                invio = "event: sostituita\ndata: {}\n\n";
                ultimo_invio = true;
            } else {
                for (const auto& r : s.righe) {
                    if (r.numero <= dopo) continue;
                    invio += "id: " + std::to_string(r.numero) + "\nevent: riga\ndata: " + r.json +
                             "\n\n";
                    dopo = r.numero;
                }
            }
        }
        // Un battito tiene viva la connessione e fa scoprire presto una pagina chiusa.
        if (invio.empty()) invio = ": battito\n\n";
        vivo = scrivi_testo(c, invio) && !ultimo_invio;
    }

    {
        std::lock_guard<std::mutex> l(s.serratura);
        if (--s.flussi == 0) s.addio = Orologio::now();
    }
    s.segnale.notify_all();
}

// Una chiamata del ponte: {"id", "op", "args"} come dalla finestra; la risposta è
// {"ok": true, "valore": ...} o {"ok": false, "errore": "..."}.
http::response<http::string_body> chiamata_ponte(Stato& s,
                                                 const http::request<http::string_body>& req) {
    const unsigned v = req.version();
    const std::string_view tipo = valore(req, http::field::content_type);
    if (tipo.substr(0, 16) != "application/json")
        return rifiuto(http::status::unsupported_media_type, "il ponte vuole application/json", v);
    const auto numero = req.find(INTESTAZIONE_PAGINA);
    {
        std::lock_guard<std::mutex> l(s.serratura);
        if (numero == req.end() || s.pagina == 0 ||
            std::string_view(numero->value().data(), numero->value().size()) !=
                std::to_string(s.pagina))
            return risposta(http::status::conflict,
                            json_ponte(false,
                                       "questa pagina è stata sostituita da un'altra: usa "
                                       "l'ultima che hai aperto"),
                            "application/json", v, req.keep_alive());
    }
    Chiamata chiamata;
    try {
        chiamata = leggi_chiamata(req.body(), s.opzioni.operazioni);
    } catch (const std::exception& e) {
        return risposta(http::status::bad_request, json_ponte(false, e.what()), "application/json",
                        v, req.keep_alive());
    }
    std::string corpo;
    try {
        if (!s.opzioni.ponte) throw ErroreValore("il ponte non ha nessuna operazione");
        corpo = json_ponte(true, nlohmann::ordered_json::parse(s.opzioni.ponte(
                                     chiamata.operazione, chiamata.argomenti_json)));
    } catch (const std::exception& e) {
        corpo = json_ponte(false, e.what());
    } catch (...) {
        corpo = json_ponte(false, "guasto imprevisto nel programma");
    }
    return risposta(http::status::ok, std::move(corpo), "application/json", v, req.keep_alive());
}

// Una richiesta letta per intero: i controlli, poi la risposta. Falso quando la
// connessione va chiusa.
bool servi(Stato& s, Connessione& c, http::request<http::string_body>& req) {
    const unsigned v = req.version();
    auto manda = [&](http::response<http::string_body> res) {
        return scrivi(c, res) && res.keep_alive();
    };
    if (req.count(http::field::host) != 1 || valore(req, http::field::host) != s.host_atteso)
        return manda(rifiuto(http::status::bad_request, "Host non ammesso", v));
    if (req.count(http::field::origin) > 1 ||
        (req.count(http::field::origin) == 1 &&
         valore(req, http::field::origin) != s.origine_attesa))
        return manda(
            rifiuto(http::status::forbidden, "richiesta da un'altra origine rifiutata", v));

    const std::string_view bersaglio(req.target().data(), req.target().size());
    const auto domanda = bersaglio.find('?');
    const std::string_view cammino = bersaglio.substr(0, domanda);
    const std::string_view richiesta =
        domanda == std::string_view::npos ? std::string_view() : bersaglio.substr(domanda + 1);
    const bool pagina = cammino == "/";
    const bool eventi = cammino == "/eventi";
    const bool ponte = cammino == "/ponte";
    if (eventi || ponte) {
        const auto f = req.find("Sec-Fetch-Site");
        if (f != req.end() &&
            std::string_view(f->value().data(), f->value().size()) != "same-origin")
            return manda(
                rifiuto(http::status::forbidden, "richiesta da un'altra origine rifiutata", v));
    }

    bool autorizzato =
        uguali_a_tempo_costante(cookie(req, s.nome_cookie), s.sessione) && !s.sessione.empty();
    bool dai_cookie = false;
    if (!autorizzato && pagina && req.method() == http::verb::get &&
        richiesta.substr(0, 2) == "k=") {
        std::lock_guard<std::mutex> l(s.serratura);
        if (!s.gettone_usato && uguali_a_tempo_costante(richiesta.substr(2), s.gettone)) {
            s.gettone_usato = true;
            autorizzato = true;
            dai_cookie = true;
        } else if (uguali_a_tempo_costante(richiesta.substr(2), s.gettone)) {
            return manda(rifiuto(http::status::forbidden,
                                 "Questo indirizzo è già stato usato da un'altra pagina: torna a "
                                 "quella, o avvia di nuovo l'installatore.",
                                 v));
        }
    }
    if (!autorizzato)
        return manda(rifiuto(http::status::forbidden,
                             "Accesso negato: apri l'indirizzo che l'installatore ha scritto.", v));

    if (pagina) {
        if (req.method() != http::verb::get)
            return manda(rifiuto(http::status::method_not_allowed, "solo GET", v));
        auto res = risposta(http::status::ok, s.opzioni.html, "text/html; charset=utf-8", v,
                            req.keep_alive());
        if (dai_cookie)
            res.set(http::field::set_cookie,
                    s.nome_cookie + "=" + s.sessione + "; Path=/; HttpOnly; SameSite=Strict");
        return manda(std::move(res));
    }
    if (eventi) {
        if (req.method() != http::verb::get)
            return manda(rifiuto(http::status::method_not_allowed, "solo GET", v));
        flusso_eventi(s, c, req);
        return false;
    }
    if (ponte) {
        if (req.method() != http::verb::post)
            return manda(rifiuto(http::status::method_not_allowed, "solo POST", v));
        if (req.count(http::field::origin) != 1)
            return manda(
                rifiuto(http::status::forbidden, "il ponte vuole l'intestazione Origin", v));
        return manda(chiamata_ponte(s, req));
    }
    return manda(rifiuto(http::status::not_found, "non c'è", v));
}

void servi_connessione(const std::shared_ptr<Stato>& stato, const std::shared_ptr<Connessione>& c) {
    Stato& s = *stato;
    try {
        beast::flat_buffer memoria;
        for (;;) {
            http::request_parser<http::string_body> lettore;
            lettore.header_limit(LIMITE_INTESTAZIONI);
            lettore.body_limit(LIMITE_CORPO);
            const auto ec = con_scadenza(*c, SCADENZA_LETTURA, [&](auto fatto) {
                http::async_read(c->flusso, memoria, lettore, std::move(fatto));
            });
            if (ec) {
                // Una richiesta che non si legge riceve un 4xx; una connessione chiusa o
                // muta se ne va e basta.
                http::status stato_http = http::status::bad_request;
                if (ec == http::error::header_limit)
                    stato_http = http::status::request_header_fields_too_large;
                else if (ec == http::error::body_limit)
                    stato_http = http::status::payload_too_large;
                const bool silenzio =
                    ec == http::error::end_of_stream || ec == net::error::eof ||
                    ec == beast::error::timeout || ec == net::error::connection_reset ||
                    ec == net::error::operation_aborted || ec == net::error::bad_descriptor ||
                    ec == net::error::not_connected || ec == net::error::broken_pipe;
                if (!silenzio) {
                    auto res = rifiuto(stato_http, "richiesta illeggibile o troppo grande");
                    scrivi(*c, res);
                }
                break;
            }
            auto req = lettore.release();
            if (!servi(s, *c, req)) break;
        }
    } catch (...) {
    }
    beast::error_code ignora;
    {
        std::lock_guard<std::mutex> l(s.serratura);
        s.descrittori.erase(c->descrittore);
        --s.connessioni;
        c->flusso.socket().shutdown(tcp::socket::shutdown_both, ignora);
        c->flusso.socket().close(ignora);
    }
    s.segnale.notify_all();
}

}  // namespace

// Il filo che accetta: aspetta una connessione al più 200 ms alla volta, per accorgersi
// della chiusura.

void accetta_connessioni(const std::shared_ptr<ServenteLocale::Stato>& stato) {
    Stato& s = *stato;
    const int fd = s.accettore->native_handle();
    for (;;) {
        {
            std::lock_guard<std::mutex> l(s.serratura);
            if (s.chiuso) return;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        auto c = std::make_unique<Connessione>();
        beast::error_code ec;
        s.accettore->accept(c->flusso.socket(), ec);
        if (ec) continue;
        c->descrittore = c->flusso.socket().native_handle();
        {
            std::lock_guard<std::mutex> l(s.serratura);
            if (s.chiuso || s.connessioni >= MASSIME_CONNESSIONI) {
                c->flusso.socket().close(ec);
                continue;
            }
            ++s.connessioni;
            s.descrittori.insert(c->descrittore);
        }
        std::shared_ptr<Connessione> condivisa(std::move(c));
        try {
            std::thread([stato, condivisa] { servi_connessione(stato, condivisa); }).detach();
        } catch (...) {
            // Nessun filo: la connessione si chiude qui.
            std::lock_guard<std::mutex> l(s.serratura);
            s.descrittori.erase(condivisa->descrittore);
            --s.connessioni;
        }
    }
}

}  // namespace finestra
