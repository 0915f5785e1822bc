// Il servente della pagina nel browser: la porta, i segreti, Ctrl+C e la fine. Le
// connessioni sono in servente_connessioni.cpp, ciò che dipende dal sistema in
// servente_sistema_*.cpp.
#include <nlohmann/json.hpp>

#include "piattaforma/finestra/servente_locale_interno.h"
#include "piattaforma/finestra/servente_sistema.h"

namespace finestra {

// Runs the life of a loopback HTTP server that shows a page in the browser. The constructor makes
// the secrets, opens the port and starts the accepting thread; that thread and the Ctrl+C callback
// share one Stato with the object through a shared_ptr. Callers add log lines and block in the
// waiting methods, which sleep on segnale under serratura until the state changes or time runs
// out. The destructor first marks the state closed, then stops the threads, and closes the
// listening socket last.
std::string segreto_esadecimale(std::size_t byte) {
    std::string grezzo(byte, '\0');
    sistema_servente::riempi_casuale(reinterpret_cast<unsigned char*>(grezzo.data()), byte);
    static constexpr char CIFRE[] = "0123456789abcdef";
    std::string r;
    r.reserve(byte * 2);
    // The bytes are read as unsigned: a negative char would give a negative index into CIFRE. 0xa7
    // becomes CIFRE[10] and CIFRE[7], so "a7".
    for (unsigned char b : grezzo) {
        r.push_back(CIFRE[b >> 4]);
        r.push_back(CIFRE[b & 0xf]);
    }
    return r;
}

std::string indirizzo_senza_gettone(std::uint16_t porta) {
    return "http://127.0.0.1:" + std::to_string(porta) + "/";
}

ServenteLocale::ServenteLocale(OpzioniServente opzioni) : s_(std::make_shared<Stato>()) {
    s_->opzioni = std::move(opzioni);
    auto& r = s_->regole;
    r.gettone = segreto_esadecimale(32);
    r.sessione = segreto_esadecimale(32);
    r.segreto_pagina = segreto_esadecimale(32);
    s_->ascolto = sistema_servente::apri_porta_locale();
    // When a constructor throws, its destructor does not run, so the handler below must release
    // the port and Ctrl+C itself.
    try {
        s_->porta = sistema_servente::porta_di(s_->ascolto);
        r.host_atteso = "127.0.0.1:" + std::to_string(s_->porta);
        r.origine_attesa = "http://" + r.host_atteso;
        r.nome_cookie = "marvolen_" + std::to_string(s_->porta);
        s_->avvio = Orologio::now();
        if (s_->opzioni.ferma_con_ctrl_c)
            s_->ctrl_c = sistema_servente::prendi_ctrl_c([s = s_] {
                {
                    std::lock_guard<std::mutex> l(s->serratura);
                    s->interrotto = true;
                }
                s->segnale.notify_all();
            });
        // Started last, so the new thread finds the rules, the port and the start time already
        // written.
        s_->filo_accettore = std::thread([s = s_] { accetta_connessioni(s); });
    } catch (...) {
        // Nessun servente: nulla resta in ascolto né prende Ctrl+C.
        s_->ctrl_c.reset();
        sistema_servente::chiudi(s_->ascolto);
        throw;
    }
}

ServenteLocale::~ServenteLocale() {
    {
        std::lock_guard<std::mutex> l(s_->serratura);
        s_->chiuso = true;
        // Le letture e le scritture in corso finiscono subito con un errore.
        for (const Presa p : s_->descrittori) sistema_servente::interrompi(p);
    }
    s_->segnale.notify_all();
    if (s_->filo_accettore.joinable()) s_->filo_accettore.join();
    {
        std::unique_lock<std::mutex> l(s_->serratura);
        s_->segnale.wait_for(l, std::chrono::seconds(3), [&] { return s_->connessioni == 0; });
    }
    // Il filo di Ctrl+C tiene lo stato: si ferma qui, prima che lo stato se ne vada.
    s_->ctrl_c.reset();
    // Closed after the accepting thread has been joined, so that thread cannot be left using a
    // closed socket.
    sistema_servente::chiudi(s_->ascolto);
}

std::uint16_t ServenteLocale::porta() const {
    return s_->porta;
}

std::string ServenteLocale::indirizzo() const {
    return indirizzo_senza_gettone(s_->porta) + "?k=" + s_->regole.gettone;
}

void ServenteLocale::aggiungi_riga(const std::string& riga,
                                   const std::optional<std::string>& classe) {
    try {
        nlohmann::ordered_json j = {
            {"riga", riga},
            {"classe", classe ? nlohmann::ordered_json(*classe) : nlohmann::ordered_json()}};
        std::string testo = j.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
        {
            std::lock_guard<std::mutex> l(s_->serratura);
            s_->righe.push_back({s_->prossima_riga++, std::move(testo)});
            while (s_->righe.size() > RIGHE_TENUTE) s_->righe.pop_front();
        }
        s_->segnale.notify_all();
    } catch (...) {
    }
}

Fine ServenteLocale::aspetta_fine() {
    std::unique_lock<std::mutex> l(s_->serratura);
    for (;;) {
        if (s_->interrotto) return Fine::interrotto;
        const auto adesso = Orologio::now();
        if (s_->pagina_venuta && s_->flussi == 0 &&
            adesso - s_->addio >= s_->opzioni.assenza_massima)
            return Fine::pagina_chiusa;
        if (!s_->pagina_venuta && adesso - s_->avvio >= s_->opzioni.attesa_prima_pagina)
            return Fine::pagina_mai_venuta;
        // The deadlines pass without anyone notifying, so the loop wakes by itself every 200 ms
        // and returns at most about that late.
        s_->segnale.wait_for(l, std::chrono::milliseconds(200));
    }
}

bool ServenteLocale::aspetta_pagina(std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> l(s_->serratura);
    s_->segnale.wait_for(l, limite, [&] { return s_->regole.gettone_usato || s_->interrotto; });
    // Returns the token flag alone: a page already loaded counts as true even if the server has
    // been stopped since.
    return s_->regole.gettone_usato;
}

bool ServenteLocale::fermato() const {
    std::lock_guard<std::mutex> l(s_->serratura);
    return s_->interrotto;
}

void ServenteLocale::ferma() {
    {
        std::lock_guard<std::mutex> l(s_->serratura);
        s_->interrotto = true;
    }
    s_->segnale.notify_all();
}

}  // namespace finestra
