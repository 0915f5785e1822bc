#include <openssl/evp.h>

#include <stdexcept>

#include "piattaforma/impronta/esadecimale.h"
#include "piattaforma/impronta/impronta.h"

namespace impronta {

struct Sha256::Stato {
    EVP_MD_CTX* contesto = nullptr;

    Stato() {
        contesto = EVP_MD_CTX_new();
        if (contesto == nullptr) throw std::runtime_error("SHA-256: OpenSSL senza memoria");
        inizia();
    }
    ~Stato() { EVP_MD_CTX_free(contesto); }
    void inizia() {
        if (EVP_DigestInit_ex(contesto, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256: OpenSSL non inizia il calcolo");
    }
};

Sha256::Sha256() : stato_(std::make_unique<Stato>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::aggiungi(VistaByte dati) {
    if (dati.empty()) return;
    if (EVP_DigestUpdate(stato_->contesto, dati.data(), dati.size()) != 1)
        throw std::runtime_error("SHA-256: OpenSSL rifiuta i dati");
}

std::string Sha256::fine() {
    unsigned char riassunto[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(stato_->contesto, riassunto, &n) != 1 || n != LUNGHEZZA / 2)
        throw std::runtime_error("SHA-256: OpenSSL non chiude il calcolo");
    stato_->inizia();
    return dettaglio::esadecimale(riassunto, n);
}

}  // namespace impronta
