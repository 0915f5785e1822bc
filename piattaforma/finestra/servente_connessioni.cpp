// Le connessioni del servente della pagina nel browser, con Boost.Beast (solo intestazioni:
// il programma impacchettato non dipende da nessuna libreria in più). Le regole di chi
// riceve che cosa sono in servente_locale.h; qui il giro di una connessione.
//
// Ogni connessione ha un filo e un io_context suoi: le operazioni si avviano in modo
// asincrono e si fanno girare fino alla fine sul filo della connessione, così ogni lettura
// e ogni scrittura ha una scadenza (beast::tcp_stream::expires_after), cosa che le
// operazioni sincrone di Asio non danno.
#include <algorithm>
#include <optional>

#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "piattaforma/base/errore.h"
#include "piattaforma/finestra/politica_servente.h"
#include "piattaforma/finestra/ponte.h"
#include "piattaforma/finestra/servente_locale_interno.h"

namespace finestra {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Le connessioni che non hanno ancora mostrato una sessione: poche, con poco tempo per
// dire chi sono, e le più vecchie lasciano il posto alle nuove, così nessuno che non ha
// il cookie può tenere occupato il servente mentre la pagina vera chiama.
constexpr std::size_t MASSIME_ANONIME = 16;
constexpr std::chrono::seconds SCADENZA_ANONIMA{3};
// Le connessioni della pagina (dopo una richiesta accolta): quelle che tiene aperte il
// browser fra una chiamata e l'altra.
constexpr int MASSIME_DELLA_PAGINA = 32;
constexpr std::chrono::seconds SCADENZA_LETTURA{10};
constexpr std::chrono::seconds SCADENZA_SCRITTURA{10};
constexpr std::chrono::seconds BATTITO{1};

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

}  // namespace

struct Connessione {
    net::io_context contesto{1};
    beast::tcp_stream flusso{contesto};
    Presa descrittore{};
    // Ancora fra le anonime (sotto la serratura del servente).
    bool anonima = true;
};

namespace {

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
// {"ok": true, "valore": ...} o {"ok": false, "errore": "..."}. Le intestazioni sono già
// passate per decidi_richiesta.
http::response<http::string_body> chiamata_ponte(Stato& s,
                                                 const http::request<http::string_body>& req) {
    const unsigned v = req.version();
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

// Lo stato con cui rispondere a una richiesta che non si è potuta leggere, o nulla per una
// connessione chiusa, muta o scaduta, che se ne va e basta.
std::optional<http::status> stato_per_errore(const beast::error_code& ec) {
    if (ec == http::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
        ec == net::error::connection_reset || ec == net::error::operation_aborted ||
        ec == net::error::bad_descriptor || ec == net::error::not_connected ||
        ec == net::error::broken_pipe)
        return std::nullopt;
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return http::status::request_header_fields_too_large;
    if (ec == http::error::body_limit) return http::status::payload_too_large;
    return http::status::bad_request;
}

// La connessione passa dalle anonime a quelle della pagina. Falso quando quelle della
// pagina sono già troppe.
bool promuovi(Stato& s, Connessione& c) {
    std::lock_guard<std::mutex> l(s.serratura);
    if (!c.anonima) return true;
    if (s.della_pagina >= MASSIME_DELLA_PAGINA) return false;
    c.anonima = false;
    std::erase(s.anonime, &c);
    ++s.della_pagina;
    return true;
}

// Una richiesta di cui si hanno le intestazioni: la decisione, poi il corpo (solo per il
// ponte) e la risposta. Falso quando la connessione va chiusa.
bool servi(Stato& s, Connessione& c, beast::flat_buffer& memoria,
           http::request_parser<http::string_body>& lettore) {
    const auto& intestazioni = lettore.get().base();
    const unsigned v = intestazioni.version();
    auto manda = [&](http::response<http::string_body> res) {
        return scrivi(c, res) && res.keep_alive();
    };
    RegoleServente regole;
    {
        std::lock_guard<std::mutex> l(s.serratura);
        regole = s.regole;
    }
    Decisione d = decidi_richiesta(intestazioni, regole);
    if (d.dove == Destinazione::ingresso) {
        std::lock_guard<std::mutex> l(s.serratura);
        if (s.regole.gettone_usato) {
            d = {Destinazione::rifiuto, 403,
                 "Questo indirizzo è già stato usato da un'altra pagina."};
        } else {
            s.regole.gettone_usato = true;
            s.pagina_venuta = true;
            s.addio = Orologio::now();
        }
    }
    if (d.dove == Destinazione::ingresso) s.segnale.notify_all();
    if (d.dove == Destinazione::rifiuto)
        return manda(rifiuto(static_cast<http::status>(d.stato_http), d.motivo, v));
    if (!promuovi(s, c))
        return manda(rifiuto(http::status::service_unavailable, "troppe connessioni", v));

    if (d.dove == Destinazione::ponte) {
        const auto ec = con_scadenza(c, SCADENZA_LETTURA, [&](auto fatto) {
            http::async_read(c.flusso, memoria, lettore, std::move(fatto));
        });
        if (ec) {
            if (const auto stato_http = stato_per_errore(ec))
                manda(rifiuto(*stato_http, "richiesta illeggibile o troppo grande", v));
            return false;
        }
        return manda(chiamata_ponte(s, lettore.get()));
    }
    // La pagina e gli eventi non hanno corpo: uno dichiarato non si legge, e la
    // connessione si chiude dopo la risposta.
    const bool resta_aperta = lettore.is_done() && lettore.get().keep_alive();
    if (d.dove == Destinazione::eventi) {
        flusso_eventi(s, c, lettore.get());
        return false;
    }
    const bool ingresso = d.dove == Destinazione::ingresso;
    auto res = risposta(
        http::status::ok,
        ingresso ? pagina_con_segreto(s.opzioni.html, regole.segreto_pagina) : s.opzioni.html,
        "text/html; charset=utf-8", v, resta_aperta);
    if (ingresso)
        res.set(http::field::set_cookie,
                regole.nome_cookie + "=" + regole.sessione + "; Path=/; HttpOnly; SameSite=Strict");
    return manda(std::move(res));
}

void servi_connessione(const std::shared_ptr<Stato>& stato, const std::shared_ptr<Connessione>& c) {
    Stato& s = *stato;
    try {
        // Un tetto alla memoria della connessione: una riga (l'intestazione, la riga di un
        // pezzo con le sue estensioni, le intestazioni finali) che non ci sta è un errore.
        beast::flat_buffer memoria(LIMITE_MEMORIA_CONNESSIONE);
        for (;;) {
            http::request_parser<http::string_body> lettore;
            lettore.header_limit(LIMITE_INTESTAZIONI);
            lettore.body_limit(LIMITE_CORPO);
            // Le estensioni dei pezzi contano contro il limite delle intestazioni.
            std::size_t estensioni = 0;
            auto conta = [&estensioni](std::uint64_t, beast::string_view est,
                                       beast::error_code& ec) {
                estensioni += est.size();
                if (estensioni > LIMITE_INTESTAZIONI) ec = http::error::header_limit;
            };
            lettore.on_chunk_header(conta);
            bool anonima = false;
            {
                std::lock_guard<std::mutex> l(s.serratura);
                anonima = c->anonima;
            }
            const auto ec =
                con_scadenza(*c, anonima ? SCADENZA_ANONIMA : SCADENZA_LETTURA, [&](auto fatto) {
                    http::async_read_header(c->flusso, memoria, lettore, std::move(fatto));
                });
            if (ec) {
                if (const auto stato_http = stato_per_errore(ec)) {
                    auto res = rifiuto(*stato_http, "richiesta illeggibile o troppo grande");
                    scrivi(*c, res);
                }
                break;
            }
            if (!servi(s, *c, memoria, lettore)) break;
        }
    } catch (...) {
    }
    beast::error_code ignora;
    {
        std::lock_guard<std::mutex> l(s.serratura);
        s.descrittori.erase(c->descrittore);
        if (c->anonima)
            std::erase(s.anonime, c.get());
        else
            --s.della_pagina;
        --s.connessioni;
        c->flusso.socket().shutdown(tcp::socket::shutdown_both, ignora);
        c->flusso.socket().close(ignora);
    }
    s.segnale.notify_all();
}

}  // namespace

// Il filo che accetta: aspetta una connessione al più 200 ms alla volta, per accorgersi
// della chiusura. Ogni connessione nasce anonima; quando le anonime sono troppe, la più
// vecchia si chiude per far posto.

namespace {

// Registra la connessione appena accettata fra le aperte e le anonime. Falso quando il
// servente si sta chiudendo.
bool registra(Stato& s, const std::shared_ptr<Connessione>& c) {
    std::lock_guard<std::mutex> l(s.serratura);
    if (s.chiuso) return false;
    if (s.anonime.size() >= MASSIME_ANONIME) {
        sistema_servente::interrompi(s.anonime.front()->descrittore);
        s.anonime.pop_front();
    }
    ++s.connessioni;
    s.descrittori.insert(c->descrittore);
    s.anonime.push_back(c.get());
    return true;
}

}  // namespace

void accetta_connessioni(const std::shared_ptr<ServenteLocale::Stato>& stato) {
    Stato& s = *stato;
    for (;;) {
        {
            std::lock_guard<std::mutex> l(s.serratura);
            if (s.chiuso) return;
        }
        const auto nuovo =
            sistema_servente::accetta_entro(s.ascolto, std::chrono::milliseconds(200));
        if (!nuovo) continue;
        auto c = std::make_shared<Connessione>();
        beast::error_code ec;
        c->flusso.socket().assign(tcp::v4(), *nuovo, ec);
        if (ec) {
            sistema_servente::chiudi(*nuovo);
            continue;
        }
        c->descrittore = *nuovo;
        if (!registra(s, c)) {
            c->flusso.socket().close(ec);
            continue;
        }
        try {
            std::thread([stato, c] { servi_connessione(stato, c); }).detach();
        } catch (...) {
            // Nessun filo: la connessione si chiude qui.
            std::lock_guard<std::mutex> l(s.serratura);
            s.descrittori.erase(c->descrittore);
            std::erase(s.anonime, c.get());
            --s.connessioni;
            c->flusso.socket().close(ec);
        }
    }
}

}  // namespace finestra
