#include "piattaforma/base/riserva.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "piattaforma/base/memoria.h"

#include <malloc.h>  // malloc_usable_size, o _msize su Windows

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARVOLEN_RISERVA 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MARVOLEN_RISERVA 0
#endif
#endif
#ifndef MARVOLEN_RISERVA
#define MARVOLEN_RISERVA 1
#endif

namespace binario {

namespace {

// Quanti blocchi si tengono da parte al massimo, e quanti byte in tutto: abbastanza per
// i buffer di un passo della catena (entrata, uscita, rilettura) senza trattenere più
// di quanto un'installazione usi comunque.
constexpr std::size_t MASSIMO_BLOCCHI = 4;
constexpr std::size_t MASSIMO_BYTE = std::size_t{1} << 30;

struct Blocco {
    void* dati = nullptr;
    std::size_t misura = 0;  // la misura utile che dà l'allocatore
};

// Tutto constinit: la riserva serve già agli operatori chiamati prima di main, e resta
// valida fino all'ultimo delete dopo main. Le operazioni sotto il lucchetto sono poche
// e brevi (passano di qui solo i blocchi grandi): basta un lucchetto che gira.
constinit std::atomic_flag occupato;

class Lucchetto {
  public:
    Lucchetto() noexcept {
        while (occupato.test_and_set(std::memory_order_acquire)) occupato.wait(true);
    }
    ~Lucchetto() {
        occupato.clear(std::memory_order_release);
        occupato.notify_one();
    }
    Lucchetto(const Lucchetto&) = delete;
    Lucchetto& operator=(const Lucchetto&) = delete;
};

constinit Blocco tenuti[MASSIMO_BLOCCHI] = {};
constinit std::size_t quanti = 0;
constinit std::size_t byte_tenuti = 0;

[[maybe_unused]] std::size_t misura_utile(void* p) noexcept {
#if defined(_WIN32)
    return _msize(p);
#else
    return malloc_usable_size(p);
#endif
}

// Toglie il blocco i dalla riserva (senza liberarlo) e lo dà.
[[maybe_unused]] void* prendi(std::size_t i) noexcept {
    void* p = tenuti[i].dati;
    byte_tenuti -= tenuti[i].misura;
    tenuti[i] = tenuti[--quanti];
    tenuti[quanti] = {};
    return p;
}

// Libera tutti i blocchi tenuti; col lucchetto preso.
[[maybe_unused]] void svuota_tenuti() noexcept {
    for (std::size_t i = 0; i < quanti; ++i) {
        std::free(tenuti[i].dati);
        tenuti[i] = {};
    }
    quanti = 0;
    byte_tenuti = 0;
}

// Un blocco di almeno `misura` byte dalla riserva, o nullptr. Va bene un blocco che non
// sprechi più di metà della richiesta; fra quelli buoni, il più piccolo. Se nessuno va
// bene la riserva si svuota: la memoria nuova che il chiamante chiederà non si somma a
// quella tenuta da parte.
[[maybe_unused]] void* dalla_riserva(std::size_t misura) noexcept {
    const Lucchetto tenuto;
    std::size_t scelto = quanti;
    for (std::size_t i = 0; i < quanti; ++i) {
        const std::size_t m = tenuti[i].misura;
        if (m >= misura && m - misura <= misura / 2 &&
            (scelto == quanti || m < tenuti[scelto].misura))
            scelto = i;
    }
    if (scelto < quanti) return prendi(scelto);
    svuota_tenuti();
    return nullptr;
}

// Mette da parte il blocco `p` di misura utile `misura`; falso quando la riserva è piena
// (e allora lo libera il chiamante).
[[maybe_unused]] bool nella_riserva(void* p, std::size_t misura) noexcept {
    const Lucchetto tenuto;
    if (quanti == MASSIMO_BLOCCHI || byte_tenuti + misura > MASSIMO_BYTE) return false;
    tenuti[quanti++] = {p, misura};
    byte_tenuti += misura;
    return true;
}

[[maybe_unused]] void* prendi_memoria(std::size_t misura) {
    if (misura == 0) misura = 1;
    const bool grande = misura >= SOGLIA_BUFFER_GRANDE;
    if (grande) {
        if (void* p = dalla_riserva(misura)) return p;
    }
    for (;;) {
        if (void* p = std::malloc(misura)) {
            // Un blocco grande nuovo chiede le pagine grandi prima del primo tocco.
            if (grande) consiglia_pagine_grandi(p, misura);
            return p;
        }
        std::new_handler gestore = std::get_new_handler();
        if (!gestore) throw std::bad_alloc();
        gestore();
    }
}

[[maybe_unused]] void rendi_memoria(void* p) noexcept {
    if (!p) return;
    const std::size_t m = misura_utile(p);
    if (m >= SOGLIA_BUFFER_GRANDE && nella_riserva(p, m)) return;
    std::free(p);
}

}  // namespace

bool riserva_attiva() noexcept {
    return MARVOLEN_RISERVA != 0;
}

StatoRiserva stato_riserva() noexcept {
    const Lucchetto tenuto;
    return {quanti, byte_tenuti};
}

void svuota_riserva() noexcept {
    const Lucchetto tenuto;
    svuota_tenuti();
}

}  // namespace binario

#if MARVOLEN_RISERVA
// Gli operatori globali sostituiti. Le altre forme (new[], nothrow, delete con la misura)
// della libreria standard passano da questi due; quelle con l'allineamento esplicito
// restano della libreria, con la loro memoria, e non toccano la riserva.
void* operator new(std::size_t misura) {
    return binario::prendi_memoria(misura);
}

void operator delete(void* p) noexcept {
    binario::rendi_memoria(p);
}

// Con la misura in mano si evita di chiedere all'allocatore quella del blocco.
void operator delete(void* p, std::size_t misura) noexcept {
    if (misura < binario::SOGLIA_BUFFER_GRANDE)
        std::free(p);
    else
        binario::rendi_memoria(p);
}
#endif
