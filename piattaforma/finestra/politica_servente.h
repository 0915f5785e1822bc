// Chi riceve che cosa dal servente della pagina nel browser: la decisione su una richiesta
// presa dalle sole intestazioni, prima di leggere un corpo, senza socket. Il servente
// (servente_connessioni_posix.cpp) la chiama per ogni richiesta; le prove la chiamano
// con intestazioni scritte a mano.
//
// Le regole, nell'ordine in cui si applicano:
//   1. Host deve esserci una volta sola ed essere esattamente 127.0.0.1:PORTA (400);
//   2. un'intestazione Origin, se c'è, deve essere una sola ed esattamente
//      http://127.0.0.1:PORTA (403); verso /eventi e /ponte anche Sec-Fetch-Site, se c'è,
//      deve essere same-origin (403);
//   3. serve solo "/", "/eventi" e "/ponte" (404 per ogni altro cammino);
//   4. "/" in GET con ?k=GETTONE, la prima volta: l'ingresso (la pagina con il segreto
//      della pagina dentro e il cookie di sessione); il gettone già usato: 403;
//   5. ogni altra richiesta vuole il cookie di sessione (403 senza);
//   6. "/" con il solo cookie: la pagina, ma senza il segreto (un ricaricamento lo
//      ritrova nel sessionStorage della sua scheda);
//   7. "/eventi" (GET) e "/ponte" (POST) vogliono anche il segreto della pagina
//      nell'intestazione X-Marvolen-Segreto (403 senza): il cookie da solo, che un
//      browser manda anche alle altre porte di 127.0.0.1, non basta a nulla;
//   8. "/ponte" vuole Origin e un Content-Type esattamente application/json (415), e un
//      corpo dichiarato non oltre LIMITE_CORPO (413);
//   9. un metodo diverso da quello del cammino: 405.
// I confronti con i segreti sono a tempo costante.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

namespace finestra {

// I limiti di ogni lettura. Le estensioni dei pezzi (chunk) e le intestazioni finali di
// un corpo a pezzi contano contro LIMITE_INTESTAZIONI; la memoria di una connessione non
// supera LIMITE_MEMORIA_CONNESSIONE (un pezzo la cui riga non ci sta è un errore).
inline constexpr std::size_t LIMITE_INTESTAZIONI = 8 * 1024;
inline constexpr std::size_t LIMITE_CORPO = 64 * 1024;
inline constexpr std::size_t LIMITE_MEMORIA_CONNESSIONE = LIMITE_INTESTAZIONI + 4 * 1024;

inline constexpr const char* INTESTAZIONE_SEGRETO = "X-Marvolen-Segreto";
inline constexpr const char* INTESTAZIONE_PAGINA = "X-Marvolen-Pagina";

// I valori che la decisione confronta. Tutti fissati all'apertura del servente tranne
// gettone_usato.
struct RegoleServente {
    std::string host_atteso;     // 127.0.0.1:PORTA
    std::string origine_attesa;  // http://127.0.0.1:PORTA
    std::string nome_cookie;
    std::string sessione;        // il valore del cookie
    std::string segreto_pagina;  // il valore di X-Marvolen-Segreto
    std::string gettone;         // il valore di ?k=
    bool gettone_usato = false;
};

enum class Destinazione {
    rifiuto,   // rispondere con stato e motivo, e chiudere
    ingresso,  // la pagina con il segreto dentro e il cookie: il gettone va segnato usato
    pagina,    // la pagina, senza segreto né cookie
    eventi,    // il flusso degli eventi
    ponte,     // una chiamata del ponte: il corpo si legge ora
};

struct Decisione {
    Destinazione dove = Destinazione::rifiuto;
    unsigned stato_http = 403;
    std::string motivo;  // per il rifiuto: una riga di testo per la persona
};

using IntestazioniRichiesta = boost::beast::http::request_header<>;

// La decisione per una richiesta di cui si hanno solo le intestazioni. Non lancia.
Decisione decidi_richiesta(const IntestazioniRichiesta& richiesta, const RegoleServente& regole);

// Il valore del cookie `nome` fra le intestazioni Cookie, o vuoto.
std::string valore_cookie(const IntestazioniRichiesta& richiesta, std::string_view nome);

// La pagina con il segreto della pagina dentro, come
// <meta name="marvolen-segreto" content="...">, subito dopo il tag <head> (o all'inizio,
// se la pagina non ne ha uno). REQUIRES: `segreto` fatto di sole cifre esadecimali.
std::string pagina_con_segreto(const std::string& html, const std::string& segreto);

// Vero quando due testi sono uguali, in un tempo che dipende solo dalle loro lunghezze.
bool uguali_a_tempo_costante(std::string_view a, std::string_view b);

}  // namespace finestra
