#include "piattaforma/sistema/uscita.h"

#include <algorithm>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "piattaforma/sistema/uscita_piattaforma.h"

namespace sistema {
namespace {

using Destinazione = DeviaUscita::Destinazione;

// Serratura e pila delle deviazioni non vengono mai distrutte: una stampa durante la
// distruzione degli oggetti statici (un distruttore che racconta) resta valida.
// Ricorsiva perché una destinazione può chiamare stampa_originale().
std::recursive_mutex& serratura() {
    static auto* s = new std::recursive_mutex;
    return *s;
}

std::vector<const Destinazione*>& pila() {
    static auto* p = new std::vector<const Destinazione*>;
    return *p;
}

// Vero mentre questo filo sta consegnando una scrittura a una destinazione deviata.
thread_local bool in_consegna = false;

void consegna(std::string_view testo) noexcept {
    try {
        std::lock_guard<std::recursive_mutex> chiave(serratura());
        const auto& p = pila();
        if (p.empty() || in_consegna) {
            dettaglio::scrivi_uscita_vera(testo);
            return;
        }
        in_consegna = true;
        try {
            (*p.back())(testo);
        } catch (...) {
        }
        in_consegna = false;
    } catch (...) {
    }
}

}  // namespace

void prepara_console() {
    dettaglio::prepara_console_piattaforma();
}

void stampa(std::string_view riga) {
    try {
        std::string testo;
        testo.reserve(riga.size() + 1);
        testo.append(riga);
        testo.push_back('\n');
        consegna(testo);
    } catch (...) {
    }
}

void scrivi(std::string_view testo) {
    if (!testo.empty()) consegna(testo);
}

void stampa_originale(std::string_view riga) {
    try {
        std::string testo(riga);
        testo.push_back('\n');
        std::lock_guard<std::recursive_mutex> chiave(serratura());
        dettaglio::scrivi_uscita_vera(testo);
    } catch (...) {
    }
}

void stampa_errore(std::string_view riga) {
    try {
        std::string testo(riga);
        testo.push_back('\n');
        std::lock_guard<std::recursive_mutex> chiave(serratura());
        dettaglio::scrivi_errore_vero(testo);
    } catch (...) {
    }
}

bool errore_standard_presente() {
    return dettaglio::errore_presente();
}

DeviaUscita::DeviaUscita(Destinazione destinazione) : destinazione_(std::move(destinazione)) {
    std::lock_guard<std::recursive_mutex> chiave(serratura());
    pila().push_back(&destinazione_);
}

DeviaUscita::DeviaUscita(std::ostream& flusso)
    : DeviaUscita([&flusso](std::string_view testo) {
          flusso.write(testo.data(), static_cast<std::streamsize>(testo.size()));
          flusso.flush();
      }) {}

DeviaUscita::~DeviaUscita() {
    std::lock_guard<std::recursive_mutex> chiave(serratura());
    auto& p = pila();
    // Di solito è in cima; se no, si toglie soltanto lei e le altre restano in ordine.
    auto it = std::find(p.rbegin(), p.rend(), &destinazione_);
    if (it != p.rend()) p.erase(std::next(it).base());
}

}  // namespace sistema
