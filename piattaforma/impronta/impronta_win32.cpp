#include <windows.h>
// bcrypt.h dopo windows.h: usa i suoi tipi.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "piattaforma/impronta/esadecimale.h"
#include "piattaforma/impronta/impronta.h"

namespace impronta {
namespace {

[[noreturn]] void guasto(const char* che_cosa, NTSTATUS stato) {
    char codice[16];
    std::snprintf(codice, sizeof codice, "%08lX", static_cast<unsigned long>(stato));
    throw std::runtime_error(std::string("SHA-256: BCrypt ") + che_cosa + " (stato 0x" + codice +
                             ")");
}

// Il fornitore dell'algoritmo, aperto una volta per processo e mai chiuso. Le
// intestazioni di mingw non hanno BCRYPT_SHA256_ALG_HANDLE, quindi lo si apre.
BCRYPT_ALG_HANDLE algoritmo() {
    static const BCRYPT_ALG_HANDLE h = [] {
        BCRYPT_ALG_HANDLE a = nullptr;
        NTSTATUS s = BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        if (!BCRYPT_SUCCESS(s)) guasto("non apre l'algoritmo", s);
        return a;
    }();
    return h;
}

}  // namespace

struct Sha256::Stato {
    BCRYPT_HASH_HANDLE calcolo = nullptr;

    Stato() { inizia(); }
    ~Stato() { chiudi(); }
    void inizia() {
        NTSTATUS s = BCryptCreateHash(algoritmo(), &calcolo, nullptr, 0, nullptr, 0, 0);
        if (!BCRYPT_SUCCESS(s)) guasto("non crea il calcolo", s);
    }
    void chiudi() {
        if (calcolo != nullptr) BCryptDestroyHash(calcolo);
        calcolo = nullptr;
    }
};

Sha256::Sha256() : stato_(std::make_unique<Stato>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::aggiungi(VistaByte dati) {
    // BCryptHashData conta a ULONG: i dati enormi passano a pezzi.
    constexpr std::size_t MASSIMO = ULONG{1} << 30;
    std::size_t fatto = 0;
    while (fatto < dati.size()) {
        const ULONG n = static_cast<ULONG>(std::min(dati.size() - fatto, MASSIMO));
        NTSTATUS s = BCryptHashData(stato_->calcolo, const_cast<PUCHAR>(dati.data() + fatto), n, 0);
        if (!BCRYPT_SUCCESS(s)) guasto("rifiuta i dati", s);
        fatto += n;
    }
}

std::string Sha256::fine() {
    UCHAR riassunto[LUNGHEZZA / 2];
    NTSTATUS s = BCryptFinishHash(stato_->calcolo, riassunto, sizeof riassunto, 0);
    if (!BCRYPT_SUCCESS(s)) guasto("non chiude il calcolo", s);
    // Un calcolo finito non si riusa: se ne apre uno nuovo.
    stato_->chiudi();
    stato_->inizia();
    return dettaglio::esadecimale(riassunto, sizeof riassunto);
}

}  // namespace impronta
