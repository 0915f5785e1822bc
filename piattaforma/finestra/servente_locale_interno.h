// Ciò che le due metà del servente della pagina nel browser condividono: lo stato (la
// vita del servente in servente_locale.cpp, le connessioni in servente_connessioni.cpp).
// Solo per questi due file; ciò che dipende dal sistema è in servente_sistema.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "piattaforma/finestra/politica_servente.h"
#include "piattaforma/finestra/servente_locale.h"
#include "piattaforma/finestra/servente_sistema.h"

namespace finestra {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Orologio = std::chrono::steady_clock;
using sistema_servente::Presa;

struct Connessione;

// Una riga del registro dal vivo, già in JSON.
struct Riga {
    std::uint64_t numero;
    std::string json;  // {"riga": ..., "classe": ...}
};

struct ServenteLocale::Stato {
    OpzioniServente opzioni;
    // La porta in ascolto; chiusa dal distruttore del servente, dopo il filo che accetta.
    Presa ascolto{};
    std::uint16_t porta = 0;
    // I segreti e ciò che decidi_richiesta confronta; gettone_usato cambia sotto la
    // serratura.
    RegoleServente regole;
    Orologio::time_point avvio = Orologio::now();

    std::mutex serratura;
    std::condition_variable segnale;
    bool chiuso = false;      // il distruttore è cominciato
    bool interrotto = false;  // ferma() o Ctrl+C
    std::deque<Riga> righe;
    std::uint64_t prossima_riga = 1;
    std::uint64_t pagina = 0;  // il numero della pagina attuale (0: nessuna ancora)
    int flussi = 0;
    bool pagina_venuta = false;
    Orologio::time_point addio{};
    int connessioni = 0;
    // I socket delle connessioni aperte, da interrompere alla chiusura; ognuno esce di qui,
    // sotto la serratura, prima di essere chiuso.
    std::set<Presa> descrittori;
    // Le connessioni che non hanno ancora una richiesta accolta, dalla più vecchia.
    std::deque<Connessione*> anonime;
    int della_pagina = 0;

    std::thread filo_accettore;
    std::unique_ptr<sistema_servente::PresaCtrlC> ctrl_c;
};

// Il filo che accetta le connessioni, ciascuna poi su un filo suo, finché il servente non si
// chiude.
void accetta_connessioni(const std::shared_ptr<ServenteLocale::Stato>& stato);

}  // namespace finestra
